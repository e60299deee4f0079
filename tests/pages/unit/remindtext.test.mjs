import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const { QvlRemindText, QvlRemindFmtLeft, fillPixels, QvlBarFill } = createRequire(import.meta.url)("../../../web/app/assets/remindtext.js");

test("QvlRemindFmtLeft", () => {
  const cases = [
    [0, "0 秒"], [45, "45 秒"], [60, "1 分"], [61.4, "1 分 1 秒"], [125, "2 分 5 秒"], [-3, "0 秒"],
    [59.5, "1 分"], [undefined, "0 秒"], [null, "0 秒"], ["abc", "0 秒"], [NaN, "0 秒"], [3600, "60 分"],
  ];
  for (const [sec, want] of cases) assert.equal(QvlRemindFmtLeft(sec), want, String(sec));
});

const p3 = { name: "第3节", start: "10:10", end: "10:55" };
const p4 = { name: "第4节", start: "11:05", end: "11:50" };

test("QvlRemindText per kind, defaults", () => {
  const cases = [
    ["prepare", { period: p3, cell: { s: "数学", t: "李老师" }, leftSec: 125 }, { showTeacherName: true }, {
      mask: "即将上课", main: "距上课还剩 2 分 5 秒", sub: "下节课是：数学 10:10-10:55",
      voice: "准备上课，请回到座位并保持安静，做好上课准备。下节课是：数学，李老师。",
    }],
    ["start", { period: p3, cell: { s: "数学" } }, {}, { mask: "上课", main: "第3节 数学", sub: "10:10-10:55", voice: "上课" }],
    ["after", { afterNext: "明天 第1节 语文" }, {}, {
      mask: "放学", main: "今天的课程到此结束，请同学们整理好物品，有序放学。", sub: "明天 第1节 语文",
      voice: "放学了，请同学们整理好物品，有序离校。",
    }],
    ["end", { period: p3, cell: { s: "数学" }, breakName: "大课间", breakMin: 12.6, next: p4, nextCell: { s: "英语", t: "张老师" } },
      { showTeacherName: true }, {
        mask: "课间休息", main: "本节大课间长 13 分钟", sub: "下节课是：英语 11:05-11:50",
        voice: "本节大课间长13分钟，下节课是：英语，张老师。",
      }],
    ["end", { period: p4 }, {}, { mask: "课间休息", main: "本节课间长 0 分钟", sub: "", voice: "本节课间长0分钟，第4节结束了。" }],
    ["whatever", { period: p4, breakMin: -5 }, {}, { mask: "课间休息", main: "本节课间长 0 分钟", sub: "", voice: "本节课间长0分钟，第4节结束了。" }],
    // nextClass wins over next; without a next cell the next period's name stands in.
    ["end", { period: p3, next: { name: "X" }, nextClass: p4 }, {}, {
      mask: "课间休息", main: "本节课间长 0 分钟", sub: "下节课是：第4节 11:05-11:50", voice: "本节课间长0分钟，下节课是：第4节。",
    }],
    ["prepare", undefined, undefined, {
      mask: "即将上课", main: "距上课还剩 0 秒", sub: "下节课是： -", voice: "准备上课，请回到座位并保持安静，做好上课准备。下节课是：。",
    }],
  ];
  for (const [kind, ctx, cfg, want] of cases) assert.deepEqual(QvlRemindText(kind, ctx, cfg), want, `${kind} ${JSON.stringify(ctx)}`);
});

test("QvlRemindText templates and placeholders", () => {
  const ctx = { period: p3, cell: { s: "数学", t: "" }, leftSec: 0 };
  const cases = [
    // [kind, cfg, field, want]
    ["start", { maskStart: "" }, "mask", "上课"],
    ["start", { voiceStart: null }, "voice", "上课"],
    ["start", { voiceStart: 42 }, "voice", "上课"],
    ["start", { maskStart: "{left}" }, "mask", "0 秒"],
    ["start", { voiceStart: "{subject}{subject} {other} {Subject}" }, "voice", "数学数学 {other} {Subject}"],
    ["start", { voiceStart: "{name}/{start}/{end}/{mask}/{break}/{last}" }, "voice", "第3节/10:10/10:55//课间/0"],
    ["start", { voiceStart: "{subject}{teacher}", showTeacherName: true }, "voice", "数学"],
    ["end", { overlayEndText: "{mask}" }, "main", "本节课间长 0 分钟"],
    ["end", { overlayEndText: "下课了，{name}" }, "main", "下课了，第3节"],
    ["after", { afterText: "再见 {end}" }, "main", "再见 10:55"],
    ["prepare", { voicePrepare: "$& $1 {subject}" }, "voice", "$& $1 数学"],
  ];
  for (const [kind, cfg, field, want] of cases) assert.equal(QvlRemindText(kind, ctx, cfg)[field], want, JSON.stringify(cfg));
  const withTeacher = { ...ctx, cell: { s: "数学", t: "李老师" } };
  assert.equal(QvlRemindText("start", withTeacher, { voiceStart: "{teacher}", showTeacherName: false }).voice, "");
  assert.equal(QvlRemindText("start", withTeacher, { voiceStart: "{teacher}", showTeacherName: "yes" }).voice, "");
  assert.equal(QvlRemindText("start", withTeacher, { voiceStart: "{teacher}", showTeacherName: true }).voice, "，李老师");
});

test("bar fills in whole device pixels: the track at the window's zoom and scale, rounded", () => {
  const cases = [
    // [fraction, track in CSS px, devicePixelRatio, device px]
    [0.5, 400, 1, 200],
    [0.5, 400, 1.25, 250], // 125 % zoom or scale
    [0.5, 400, 2, 400],
    [1 / 3, 400, 1, 133],
    [0.00124, 400, 1, 0], // 0.496 px: not yet one
    [0.00126, 400, 1, 1], // 0.504 px
    [0.00126, 400, 0.5, 0], // zoomed out: still under half a pixel
    [1, 381.5, 1.5, 572], // 572.25
    [1.2, 400, 1, 400], // past the end: full
    [-0.1, 400, 1, 0],
    [NaN, 400, 1, 0],
    [0.5, 0, 1, 0], // a track not laid out
    [0.5, 400, 0, 200], // no ratio reported: 1
    [0.5, 400, undefined, 200],
  ];
  for (const [f, track, ratio, want] of cases) assert.equal(fillPixels(f, track, ratio), want, `${f} of ${track} at ${ratio}`);
});

test("a bar's fill is set again only when its device pixels or its track change", () => {
  const bar = QvlBarFill();
  assert.equal(bar.fresh(), true);
  // [fraction, track in CSS px, devicePixelRatio, share to set or null, fresh after]
  const steps = [
    [0.5, 0, 1, 0.5, true], // not laid out: the plain share, measured again next time
    [2, NaN, 1, 1, true],
    [0.5, 400, 1, 0.5, false],
    [0.5012, 400, 1, null, false], // 200.48 px: still 200
    [0.5013, 400, 1, 201 / 400, false], // 200.52 px: 201
    [0.5025, 400, 1, null, false], // 201.0 px
    [0.5025, 400, 1.25, 251 / 500, false], // zoomed in: the same share is other device pixels
    [0.5025, 500, 1, null, false], // 251 of 500 device pixels again, however laid out
    [0.6, 0, 1, 0.6, true], // hidden: forgets what it showed
    [0.5025, 500, 1, 251 / 500, false],
  ];
  steps.forEach(([f, track, ratio, want, fresh], i) => {
    assert.equal(bar.next(f, track, ratio), want, `step ${i}: ${f} of ${track} at ${ratio}`);
    assert.equal(bar.fresh(), fresh, `step ${i}: fresh`);
  });
  // Each bar keeps its own memo.
  assert.equal(QvlBarFill().next(0.5, 400, 1), 0.5);
});
