// Rules of the board script (display.js): timetable derivation, band texts,
// reminder timing, day cards, change feed and weather helpers.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const B = loadPageScript("web/app/assets/display.js");
const D = (iso) => B.parseIso(iso);

const periods = [
  { name: "第1节", start: "08:00", end: "08:40", kind: "class" },
  { name: "课间", start: "08:40", end: "08:50", kind: "break" },
  { name: "第2节", start: "8:50", end: "09:30" },
  { name: "午休", start: "11:50", end: "14:00", kind: "lunch" },
  { name: "课后服务", start: "16:00", end: "16:40", kind: "service" },
];
function sched(extra = {}) {
  return B.normSchedule({
    ok: true, periods,
    grid: { 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" } } },
    gridB: { 1: { 第1节: { s: "英语", t: "张老师" } } },
    overrides: {}, board: {}, ...extra,
  });
}

test("dates: only real calendar dates parse; ISO weeks", () => {
  for (const [text, ok] of [["2026-05-11", true], ["2026-02-30", false], ["2026-5-11", false], ["", false], [null, false]]) {
    assert.equal(!!B.parseIso(text), ok, String(text));
  }
  assert.equal(B.isoWeek(D("2026-09-28")), 40);
  assert.equal(B.isoWeek(D("2027-01-01")), 53);
  assert.equal(B.weekdayKey(D("2026-05-17")), "7");
  assert.equal(B.ckdateText(new Date(2026, 4, 9, 8)), "2026 年 5 月 09 日");
});

test("B weeks: anchor rule, ISO-week rule and the A grid fallback", () => {
  const anchored = { useWeeks: true, weekAnchor: "2026-09-01" };
  const cases = [
    [anchored, "2026-09-03", false],
    [anchored, "2026-08-31", false],
    [anchored, "2026-09-07", true],
    [anchored, "2026-08-30", true],
    [anchored, "2026-08-24", true],
    [{ useWeeks: true }, "2026-09-28", true], // ISO week 40
    [{ useWeeks: true }, "2026-10-05", false], // week 41
    [{ useWeeks: false, weekAnchor: "2026-09-01" }, "2026-09-07", false],
    [{}, "2026-09-28", false],
  ];
  for (const [board, date, want] of cases) assert.equal(B.isBWeek(board, D(date)), want, `${JSON.stringify(board)} ${date}`);

  const monB = D("2026-09-28"); // a Monday in an even ISO week
  assert.equal(B.effectiveCells(sched({ board: { useWeeks: true } }), monB)["第1节"].s, "英语");
  assert.equal(B.effectiveCells(sched({ board: { useWeeks: true }, gridB: {} }), monB)["第1节"].s, "语文");
});

test("effective timetable: overrides of the day, cancellations and the hidden mode", () => {
  const mon = D("2026-09-21");
  const s = sched({ overrides: { "2026-09-21": { 第1节: null, 第2节: { s: "物理", t: "刘老师" } }, "2026-09-22": { 第1节: null } } });
  const cells = B.effectiveCells(s, mon);
  assert.equal(cells["第1节"], undefined);
  assert.deepEqual({ ...cells["第2节"] }, { s: "物理", t: "刘老师" });
  assert.equal(B.effectiveCells(s, D("2026-09-28"))["第1节"].s, "语文");
  assert.deepEqual({ ...B.effectiveCells(sched({ board: { mode: "hidden" } }), mon) }, {});
  assert.deepEqual({ ...B.effectiveCells(null, mon) }, {});
});

test("schedule replies: bad members count as empty, unreadable periods are skipped", () => {
  const s = B.normSchedule({ periods: [{ name: "x", start: "zz", end: "09:00" }, null, { name: "第1节", start: "8:00", end: "8:45" }], grid: [], board: "x" });
  assert.deepEqual(s.periods.map((p) => [p.name, p.start, p.st]), [["第1节", "08:00", 480]]);
  assert.deepEqual({ ...s.grid }, {});
  assert.deepEqual({ ...s.board }, {});
  assert.equal(B.currentNext(B.normSchedule({ periods }), 500), null, "no weekday column → no band");
});

test("band: current and next period, time-left and minute formats", () => {
  const s = sched();
  const at = (min) => B.currentNext(s, min);
  assert.equal(at(490).cur.name, "第1节");
  assert.equal(at(490).next.name, "课间");
  assert.equal(at(525).cur.name, "课间");
  assert.equal(at(470).cur, null);
  assert.equal(at(470).next.name, "第1节");
  assert.equal(at(1010).next, null);
  const left = [[45, "距离下课还有 00:45"], [60, "距离下课还有 01:00"], [61, "距离下课还有 1 分钟"],
    [300, "距离下课还有 5 分钟"], [1800, "距离下课还有 30 分钟"], [-3, "距离下课还有 00:00"]];
  for (const [sec, want] of left) assert.equal(B.restText(sec), want);
  for (const [m, want] of [[59, "59 分钟"], [90, "1.5 小时"], [600, "10 小时"], [120, "2 小时"], [-1, "0 分钟"]]) {
    assert.equal(B.fmtMinutes(m), want);
  }
  assert.equal(B.countdownDays("2026-05-10", new Date(2026, 4, 11, 9)), -1);
  assert.equal(B.countdownDays("2026-06-07", new Date(2026, 4, 11, 23, 59)), 27);
});

test("next school day: calendar rule and its first lesson", () => {
  const s = sched();
  const fri = new Date(2026, 8, 25, 17).getTime(); // Friday
  assert.deepEqual({ ...B.nextSchoolDayFirst(s, {}, fri) }, { date: "2026-09-28", day: "周一", text: "第1节 08:00 · 语文" });
  const hol = { holidays: ["2026-09-28"], schoolDays: ["2026-09-27"] };
  assert.deepEqual({ ...B.nextSchoolDayFirst(s, hol, fri) }, { date: "2026-09-27", day: "周日", text: "暂无课表" });
  assert.equal(B.isSchoolDay(D("2026-09-23"), { holidays: ["2026-09-23"], schoolDays: ["2026-09-23"] }), false);
});

test("reminder check: windows of 120 s, one reminder per tick, lessons only", () => {
  const s = sched();
  const cfg = { before: 2 };
  const due = (t, fired = new Set(), c = cfg) => B.dueReminder({ periods: s.periods, cfg: c, t, date: "2026-09-21", fired });
  const hms = (h, m, sec = 0) => h * 3600 + m * 60 + sec;
  assert.equal(due(hms(7, 57, 59)), null);
  assert.equal(due(hms(7, 58)).key, "2026-09-21|prepare|第1节");
  assert.equal(due(hms(7, 59, 59)).kind, "prepare");
  assert.equal(due(hms(8, 0, 30)).kind, "start", "opened 30 s into the start window");
  assert.equal(due(hms(8, 2)), null, "opened 2 min later");
  assert.equal(due(hms(8, 0, 30), new Set(["2026-09-21|start|第1节"])), null);
  assert.equal(due(hms(8, 40, 5)).kind, "end");
  assert.equal(due(hms(8, 48, 30)).key, "2026-09-21|prepare|第2节", "a break never gets its own reminders");
  assert.equal(due(hms(7, 58), new Set(), { before: 0 }), null, "before 0: no prepare");
  assert.equal(due(hms(7, 58), new Set(), { before: 2, prepare: false }), null);
  // The last period ends the day: its end card first, the after card on the next tick.
  const endKey = "2026-09-21|end|课后服务";
  assert.equal(due(hms(16, 40)).key, endKey);
  assert.equal(due(hms(16, 40, 1), new Set([endKey])).key, "2026-09-21|after|课后服务");
  assert.equal(due(hms(16, 40, 1), new Set([endKey]), { after: false }), null);
});

test("reminder settings: merge, offset, volume and the pre-class bar", () => {
  assert.deepEqual({ ...B.effectiveRemind({ sound: true, before: 2 }, { sound: false, before: null }) }, { sound: false, before: 2 });
  for (const [v, want] of [[30, 30], [500, 120], [-500, -120], ["x", 0], [null, 0], ["15", 15]]) assert.equal(B.offsetSec({ offsetSec: v }), want);
  for (const [v, want] of [[undefined, 1], [80, 0.8], [150, 1], [-5, 0], ["50", 1]]) assert.equal(B.localVolume({ volume: v }), want);
  const s = sched();
  const hit = B.prebarTargetOf(s.periods, 7 * 3600 + 58 * 60, 2);
  assert.equal(hit.period.name, "第1节");
  assert.equal(B.prebarCount(hit.left), "2 分 00 秒");
  assert.equal(B.prebarTargetOf(s.periods, 8 * 3600, 2), null);
  assert.equal(B.prebarTargetOf(s.periods, 8 * 3600 + 48 * 60, 2).period.name, "第2节");
  for (const [sec, want] of [[120, "2 分 00 秒"], [65, "1 分 05 秒"], [59, "59 秒"], [1, "1 秒"]]) assert.equal(B.prebarCount(sec), want);
});

test("clearing keeps only the keys of windows still open", () => {
  const s = sched();
  const keys = B.openWindowKeys(s.periods, { before: 2 }, "d", 8 * 3600 + 30);
  assert.deepEqual([...keys], ["d|start|第1节"]);
  assert.deepEqual([...B.openWindowKeys(s.periods, {}, "d", 16 * 3600 + 40 * 60 + 5)], ["d|end|课后服务", "d|after|课后服务"]);
});

test("end texts: the break after a lesson and the next period", () => {
  const s = sched();
  const cells = B.effectiveCells(s, D("2026-09-21"));
  const br = B.breakAfter(s.periods, s.periods[0], cells);
  assert.equal(br.breakName, "课间");
  assert.equal(br.breakMin, 10);
  assert.equal(br.next.name, "第2节");
  assert.equal(br.nextCell.s, "数学");
  assert.deepEqual({ ...B.breakAfter(s.periods, s.periods[4], cells) }, { breakName: "课间", breakMin: 0, next: null, nextCell: null });
  assert.equal(B.periodAfter(s.periods, s.periods[0]).name, "第2节");
  const n = B.cardNotice("end", s.periods[0], cells["第1节"], {}, { next: s.periods[2], nextCell: cells["第2节"] });
  assert.deepEqual({ ...n }, { title: "下课 · 08:00", body: "第1节 结束，下一节 08:50 数学" });
  assert.deepEqual({ ...B.prepareNotice(s.periods[0], cells["第1节"], { before: 2 }) },
    { title: "预备铃 · 08:00", body: "第1节 · 语文（王老师），距上课还有 2 分钟" });
  assert.deepEqual({ ...B.cardNotice("after", s.periods[4], null, {}, { nextDay: { day: "周二", text: "第1节 08:00 · 语文" } }) },
    { title: "放学 · 16:40", body: "今天的课程到此结束。 下一个上课日 周二 第1节 08:00 · 语文" });
});

test("notification bodies isolate server texts, so an override cannot turn the page's own text", () => {
  const RLO = "\u202e";
  const iso = (t) => `\u2068${t}\u2069`;
  const p = { name: `${RLO}第1节`, start: "08:00", end: "08:40" };
  const cell = { s: `${RLO}语文`, t: `王${RLO}` };
  assert.equal(B.prepareNotice(p, cell, { before: 2 }).body, `${iso(p.name)} · ${iso(cell.s)}（${iso(cell.t)}），距上课还有 2 分钟`);
  assert.equal(B.cardNotice("start", p, cell, {}).body, `${iso(p.name)} · ${iso(cell.s)}（${iso(cell.t)}）`);
  assert.equal(B.cardNotice("end", p, null, {}, { next: { name: "第2节", start: "08:50" }, nextCell: cell }).body,
    `${iso(p.name)} 结束，下一节 08:50 ${iso(cell.s)}`);
  assert.equal(B.cardNotice("after", p, null, { afterText: `${RLO}放学` }).body, iso(`${RLO}放学`));
});

test("sound: voice choice, speech address and bell plans", () => {
  const cases = [["", {}, "zh-CN-XiaoxiaoNeural"], ["", { ttsVoice: "__device__" }, ""], ["__device__", { ttsVoice: "x" }, ""],
    ["zh-CN-YunxiNeural", { ttsVoice: "__device__" }, "zh-CN-YunxiNeural"], ["", { ttsVoice: "zh-CN-YunyangNeural" }, "zh-CN-YunyangNeural"]];
  for (const [local, cfg, want] of cases) assert.equal(B.voiceOf(local, cfg), want);
  assert.equal(B.ttsUrl("http://s//", "zh-CN-XiaoxiaoNeural", "+10%", "上课 & 放学"),
    "http://s/api/tts?voice=zh-CN-XiaoxiaoNeural&rate=%2B10%25&text=%E4%B8%8A%E8%AF%BE%20%26%20%E6%94%BE%E5%AD%A6");
  assert.deepEqual({ ...B.bellPlan("bell-brass", "end") }, { file: "assets/bells/brass.wav", rate: 0.85 });
  assert.deepEqual({ ...B.bellPlan("bell-wood", "prepare") }, { file: "assets/bells/wood.wav", rate: 1.12 });
  assert.deepEqual(JSON.parse(JSON.stringify(B.bellPlan("synth-b", "after"))), { tones: [[880, 0], [660, 0.22], [440, 0.44]] });
  assert.deepEqual(JSON.parse(JSON.stringify(B.bellPlan("nonsense", "other"))), { tones: [[880, 0], [660, 0.22]] });
});

test("day cards: subject order, time labels, merged captions", () => {
  const day = {
    order: ["英语", "音乐"],
    subjects: { 数学: { entries: [{ x: "a" }] }, 英语: { entries: [{ x: "b" }] }, 音乐: { entries: [{ x: "c" }] },
      语文: { entries: [] }, 美术: { entries: [{ x: "d" }] }, 化学: { entries: "bad" } },
  };
  assert.deepEqual([...B.dayOrder(day, { subjects: ["语文", "数学", "美术", "化学"] })], ["英语", "音乐", "数学", "美术"]);
  assert.deepEqual([...B.dayOrder(null, null)], []);
  const at = new Date(2026, 4, 11, 8, 5).toISOString();
  const old = new Date(2025, 11, 30, 19, 0).toISOString();
  assert.equal(B.timeLabel(at, "2026-05-11", "2026-05-12", 2026), "08:05");
  assert.equal(B.timeLabel(at, "2026-05-10", "2026-05-12", 2026), "5月11日 08:05");
  assert.equal(B.timeLabel(old, "2026-05-10", "2026-05-12", 2026), "2025年12月30日 19:00");
  assert.equal(B.timeLabel("garbage", "2026-05-10", "2026-05-12", 2026), "");
  const runs = B.runsOf([{ at: "1" }, { at: "1" }, { at: "2" }, { at: "1" }], (e) => e.at);
  assert.deepEqual(runs.map((r) => [r.key, r.items.length]), [["1", 2], ["2", 1], ["1", 1]]);
  const e = { on: "2026-05-16", at: new Date(2026, 4, 16, 9, 30).toISOString(), actor: "李华", actorRole: "数学课代表" };
  assert.equal(B.mergedCaption(e, false, "2026-05-17"), "5月16日 周六 · 数学课代表 李华 · 09:30 布置");
  assert.equal(B.mergedCaption({ ...e, actorRole: "" }, true, "2026-05-16"), "李华 · 09:30 布置");
  assert.equal(B.mergedCaption({ on: "2026-05-16" }, true, "2026-05-16"), "");
  const sorted = B.sortMerged([{ on: "2026-05-17", at: "b" }, { on: "2026-05-16", at: "c" }, { on: "2026-05-16" }]);
  assert.deepEqual(sorted.map((x) => x.on + (x.at || "")), ["2026-05-16", "2026-05-16c", "2026-05-17b"]);
});

test("memory cache: 20 s freshness, the 41st entry drops the first inserted", () => {
  const c = new B.MemCache(40, 20000);
  for (let i = 0; i < 40; i++) c.set("k" + i, { i }, 1000);
  c.set("k0", { i: "again" }, 1000); // a rewrite does not make it younger
  c.set("k40", { i: 40 }, 1000);
  assert.equal(c.get("k0", 1000), null);
  assert.equal(c.get("k1", 1000).i, 1);
  assert.equal(c.get("k1", 20999).i, 1);
  assert.equal(c.get("k1", 21000), null);
});

test("change feed: candidates, baselines and the stored mark", () => {
  const now = new Date(2026, 4, 11, 10).getTime();
  const hourAgo = new Date(now - 3600e3).toISOString();
  const feed = (ids, extra = {}) => ({ ok: true, maxId: 60, ackId: 57, changes: ids.map((id) => ({ id, at: hourAgo, date: "2026-05-11", subject: "数学", action: "set", items: [] })), ...extra });
  const ids = Array.from({ length: 11 }, (_, i) => 50 + i);
  const fresh = B.planChanges(0, feed(ids), now, "2026-05-11", false);
  assert.deepEqual(fresh.candidates.map((c) => c.id), [58, 59, 60]);
  assert.equal(fresh.store, 60);
  assert.equal(fresh.ack, 60);
  const old = { ok: true, maxId: 61, ackId: 0, changes: [{ id: 61, at: new Date(now - 30 * 3600e3).toISOString(), date: "2026-05-12" }] };
  assert.deepEqual({ ...B.planChanges(60, old, now, "2026-05-11", false), candidates: [] }, { store: 61, ack: 61, candidates: [] });
  assert.equal(B.planChanges(900, { ok: true, maxId: 12, ackId: 9, changes: [] }, now, "2026-05-11", false).store, 9);
  assert.equal(B.planChanges(5, { ok: true, maxId: 12, ackId: 9, changes: [] }, now, "2026-05-11", false).store, null);
  const busy = B.planChanges(0, feed(ids), now, "2026-05-11", true);
  assert.equal(busy.store, null);
  assert.equal(busy.wait, true);
  const many = B.planChanges(0, feed(ids, { ackId: 0 }), now, "2026-05-11", false);
  assert.deepEqual(many.candidates.map((c) => c.id), ids.slice(-10));
});

test("change panel: blocks, deletion first, and the title", () => {
  const ch = [
    { id: 1, date: "2026-05-11", subject: "数学", action: "set", at: "a", items: [{ x: "1" }] },
    { id: 2, date: "2026-05-11", subject: "数学", action: "set", at: "b", items: [{ x: "2" }] },
    { id: 3, date: "2026-05-11", subject: "数学", action: "del", at: "c" },
  ];
  const blocks = B.changeBlocks(ch);
  assert.deepEqual(blocks.map((b) => [b.subject, b.del, b.records.length]), [["数学", true, 1], ["数学", false, 2]]);
  assert.equal(B.panelTitle(ch), "刚刚布置了新作业");
  assert.equal(B.panelTitle([ch[2]]), "作业刚刚有更新");
  assert.equal(B.panelTitle([...ch, { subject: "语文", action: "set", items: [] }]), "刚刚布置了 2 个科目的作业");
  assert.equal(B.subjectColor("数学", ["语文", "数学"]), "#ff9500");
  assert.equal(B.subjectColor("音乐", ["语文"]), "#8e8e93");
  const now = new Date(2026, 4, 11, 10);
  assert.equal(B.feedTimeLabel(new Date(2026, 4, 10, 21, 5).toISOString(), now), "昨天 21:05");
  assert.equal(B.feedTimeLabel(new Date(2026, 4, 11, 9, 5).toISOString(), now), "09:05");
  assert.equal(B.feedTimeLabel(undefined, now), "");
});

test("weather: categories, icon codes, humidity notes and warnings", () => {
  const cat = [[100, "clear"], ["901", "clear"], [150, "clear-night"], [102, "partly"], [153, "partly-night"], [154, "cloudy"],
    [303, "thunder"], [310, "heavy-rain"], [309, "rain"], [399, "rain"], [457, "snow"], [514, "fog"], ["abc", "cloudy"], [700, "cloudy"]];
  for (const [code, want] of cat) assert.equal(B.wxCategory(code), want, String(code));
  for (const [code, want] of [["100", 100], [100, 100], ["abc", 999], [undefined, 999], [0, 999]]) assert.equal(B.wxCode(code), want);
  assert.equal(B.humidityNote(100, 19), "空气接近饱和，露点 19°，体感舒服，容易起雾或下小雨，衣物不易干");
  assert.equal(B.humidityNote(70), "湿度适中");
  assert.equal(B.humidityNote(50), "空气干爽");
  assert.equal(B.humidityNote(30, 25), "空气干燥，露点 25°，体感闷热，注意补水");
  assert.equal(B.humidityNote(undefined, undefined), "");
  const known = new Set();
  assert.equal(B.newWarnings(known, [{ title: "大风蓝色预警" }]).length, 1);
  assert.equal(B.newWarnings(known, [{ title: "大风蓝色预警" }]).length, 0);
  assert.equal(B.newWarnings(known, []).length, 0);
  assert.equal(B.newWarnings(known, [{ title: "大风蓝色预警" }]).length, 1, "a lifted warning that returns is new");
  assert.equal(B.newWarnings(known, "bad").length, 0);
});

test("pictures from the server and widget heights", () => {
  assert.equal(B.pictureUrl("/uploads/e27-3/t.jpg", 77, "http://s/", 5), "http://s/uploads/e27-3/t.jpg?v=77");
  assert.equal(B.pictureUrl("https://cdn/x.jpg?sig=1", 77, "http://s", 5), "https://cdn/x.jpg?sig=1&v=77");
  assert.equal(B.pictureUrl("/x.jpg", undefined, "", 5), "/x.jpg?v=5");
  for (const [h, want] of [[10, 96], [200.2, 203], [1000, 420]]) assert.equal(B.widgetHeight(h), want);
});
