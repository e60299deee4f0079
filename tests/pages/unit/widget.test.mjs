// Rules of the widget page (widget.js): layout model, component texts,
// lesson context, reminders, the new-homework note and size reports.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const W = loadPageScript("web/widget.js");
const at = (h, m, s = 0) => new Date(2026, 8, 21, h, m, s); // a Monday

const PERIODS = [
  { name: "第1节", start: "08:00", end: "08:40", kind: "class" },
  { name: "第2节", start: "8:50", end: "09:30" },
  { name: "眼保健操", start: "09:30", end: "09:40", kind: "break" },
  { name: "第3节", start: "09:40", end: "10:20", kind: "class" },
  { name: "大课间", start: "10:20", end: "10:50", kind: "break" },
];
const GRID = { 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" }, 第3节: null } };
const data = (extra = {}, day = { ok: true }) => ({ day, schedule: { ok: true, periods: PERIODS, grid: GRID, ...extra } });

test("hexA: three and six digits, junk after the digits, unreadable colours", () => {
  for (const [hex, alpha, want] of [
    ["#fff", 0, "rgba(255,255,255,0)"],
    ["#000000", 0.5, "rgba(0,0,0,0.5)"],
    ["#1a2b3c", 0.45, "rgba(26,43,60,0.45)"],
    ["1a2b3c", 1, "rgba(26,43,60,1)"],
    ["#12zz", 0.3, "rgba(0,0,18,0.3)"],
    ["#zzz", 0.3, "rgba(0,0,0,0.3)"],
    ["red", 0.2, "rgba(0,0,0,0.2)"],
    ["", 1, "rgba(0,0,0,1)"],
  ]) assert.equal(W.hexA(hex, alpha), want, hex);
});

test("layout: version rule, rows that are not a list, settings merge, scale", () => {
  for (const [layout, accepted] of [
    [{ v: 2, rows: [] }, true], [{ v: 3, rows: [{}] }, true], [{ v: 1, rows: [] }, false],
    [{ rows: [] }, false], [{ v: 2 }, false], [{ v: 2, rows: {} }, false], [null, false], ["x", false],
  ]) assert.equal(W.acceptedLayout(layout) !== null, accepted, JSON.stringify(layout));
  assert.deepEqual(W.mergeSettings({ showSeconds: true, max: 6 }, { showSeconds: null, max: 3, extra: 1 }), { showSeconds: true, max: 3, extra: 1 });
  assert.deepEqual(W.mergeSettings({ a: 1 }, "x"), { a: 1 });
  for (const [g, layout, want] of [[1, { scale: 2 }, 1], [0, { scale: 2 }, 2], ["x", {}, 1], [undefined, { scale: -1 }, 1]]) {
    assert.equal(W.scaleOf(g, layout), want);
  }
});

test("compute: last containing period wins, breaks are skipped for next, cells of today", () => {
  let c = W.compute(data(), at(10, 0));
  assert.equal(c.cur.p.name, "第3节");
  assert.equal(c.cur.left, 1200);
  assert.equal(c.cur.pct, 0.5);
  assert.equal(c.next, null, "the break after it is no next lesson");
  assert.equal(c.curCell, null, "a null cell is left out");
  assert.equal(c.nowSec, 36000);

  c = W.compute(data(), at(8, 45));
  assert.equal(c.cur, null);
  assert.equal(c.next.p.name, "第2节");
  assert.equal(c.next.left, 300);
  assert.deepEqual(c.nextCell, { s: "数学", t: "" });

  const overlap = [{ name: "A", start: "08:00", end: "09:00" }, { name: "B", start: "08:30", end: "08:50" }];
  assert.equal(W.compute({ schedule: { periods: overlap } }, at(8, 40)).cur.p.name, "B");

  c = W.compute(data({}, { ok: true, schoolToday: false }), at(7, 0));
  assert.equal(c.schoolToday, false);
  assert.equal(c.next.p.name, "第1节", "not a school day: the lessons are still worked out");
  assert.deepEqual(W.compute({ day: null, schedule: null }, at(8, 0)), {
    periods: [], cur: null, next: null, col: {}, curCell: null, nextCell: null, schoolToday: true,
  });
  c = W.compute({ schedule: { periods: [null, "x", { name: "第1节", start: "8:xx", end: "9:00" }] } }, at(8, 30));
  assert.equal(c.cur.st, 28800, "unreadable minutes count as 0");
});

test("today's cells: overrides of the day, cancellations, hidden mode, no grid", () => {
  const s = { periods: PERIODS, grid: GRID, overrides: { "2026-09-21": { 第1节: null, 第3节: { s: "物理", t: "刘老师" } }, "2026-09-22": { 第2节: null } } };
  assert.deepEqual(W.todayCol(s, at(9, 0)), { 第2节: { s: "数学", t: "" }, 第3节: { s: "物理", t: "刘老师" } });
  assert.deepEqual(W.todayCol({ ...s, board: { mode: "hidden" } }, at(9, 0)), {});
  assert.deepEqual(W.todayCol({ periods: PERIODS }, at(9, 0)), {});
  const c = W.compute({ schedule: { periods: PERIODS } }, at(8, 10));
  assert.equal(W.lessonView(c, { showProgress: false }).name, "第1节", "without a grid the period shows without subject");
});

test("lesson, next and countdown texts", () => {
  const ctx = (t, d) => W.compute(data({}, d), t);
  const lesson = (t, set = { showProgress: true, progressMode: "left" }, d) => W.lessonView(ctx(t, d), set);
  assert.deepEqual(lesson(at(8, 10)), { name: "第1节 · 语文", bar: true, fill: 0.75, left: "剩 30 分 00 秒" });
  const end = lesson(at(8, 39, 15));
  assert.deepEqual({ ...end, fill: end.fill.toFixed(5) }, { name: "第1节 · 语文", bar: true, fill: (45 / 2400).toFixed(5), left: "剩 45 秒" });
  assert.equal(lesson(at(8, 10), { showProgress: true, progressMode: "elapsed" }).fill, 0.25);
  assert.deepEqual(lesson(at(8, 10), { showProgress: false }), { name: "第1节 · 语文", bar: false, fill: 0.25, left: "" });
  assert.equal(lesson(at(9, 35)).name, "眼保健操", "a break is a running period");
  assert.equal(lesson(at(7, 30)).name, "即将 第1节");
  assert.equal(lesson(at(11, 0)).name, "今日课程已结束");
  assert.equal(lesson(at(8, 10), undefined, { schoolToday: false }).name, "今日不上课");

  assert.deepEqual(W.nextView(ctx(at(8, 10)), { showTime: true }), { hidden: false, text: "第2节 · 数学  8:50" });
  assert.deepEqual(W.nextView(ctx(at(9, 0)), { showTime: false }), { hidden: false, text: "第3节" });
  assert.equal(W.nextView(ctx(at(10, 30)), {}).hidden, true);
  assert.equal(W.nextView(ctx(at(7, 0), { schoolToday: false }), {}).hidden, true);

  const cd = (t, set = {}, d) => W.countdownView(ctx(t, d), set);
  assert.deepEqual(cd(at(7, 58, 30)), { hidden: false, caption: "距 第1节", time: "1:30" });
  assert.deepEqual(cd(at(5, 55)), { hidden: false, caption: "距 第1节", time: "2:05:00" });
  assert.deepEqual(cd(at(8, 10), { caption: "下课还有" }), { hidden: false, caption: "下课还有", time: "30:00" });
  assert.deepEqual(cd(at(9, 32)), { hidden: false, caption: "距 第3节", time: "8:00" }, "during a break: the next lesson");
  assert.equal(cd(at(7, 0), {}, { schoolToday: false }).time, "1:00:00", "the school-day flag is not consulted");
  assert.equal(cd(at(10, 30)).hidden, true);
  assert.equal(W.fmtCountdown(-5), "0:00");
});

test("schedule chips: range, limits, labels, the current chip's extras and the break chip", () => {
  const defaults = { range: "rest", max: 6, short: true, showProgress: true, onlySubject: true, onlyCurrent: false, hideFinished: false, fadeFinished: true, countdown: false };
  const view = (t, set = {}, rec, d) => W.scheduleView(W.compute(rec === undefined ? data({}, d) : { schedule: rec, day: d }, t), { ...defaults, ...set }, rec);
  const labels = (v) => v.chips.map((c) => c.label);

  let v = view(at(8, 10), { range: "all", short: false, countdown: true });
  assert.deepEqual(labels(v), ["语文", "数学", "眼保健操", "第3节", "大课间"]);
  assert.deepEqual(v.chips[0], { label: "语文", title: "第1节 语文", cur: true, done: false, faded: true, extra: "剩30分", line: 0.25 });
  assert.equal(v.brk, null);
  v = view(at(8, 10), { range: "all", short: false, onlySubject: false });
  assert.deepEqual(labels(v).slice(0, 2), ["第1节 语文", "第2节 数学"]);
  assert.deepEqual(labels(view(at(8, 10), { range: "all" })), ["语", "数", "眼", "第", "大"]);
  assert.deepEqual(labels(view(at(8, 10), { range: "all", max: 2 })), ["语", "数"]);
  assert.equal(view(at(8, 10), { range: "all", max: 0 }).chips.length, 5, "max 0 means 12");
  assert.deepEqual(labels(view(at(9, 0), { range: "all", onlyCurrent: true })), ["数"]);

  v = view(at(8, 45), { range: "all", fadeFinished: false });
  assert.deepEqual(v.chips[0], { label: "语", title: "第1节 语文", cur: false, done: true, faded: false, extra: "", line: null });
  assert.deepEqual(v.brk, { label: "课间休息", extra: "5 分" });
  assert.deepEqual(labels(view(at(8, 45))), ["数", "眼", "第", "大"], "rest: only what has not ended");
  assert.equal(view(at(8, 49, 30)).brk, null, "less than a minute to the next lesson: no break chip");
  assert.equal(view(at(8, 20), { countdown: true }).chips[0].extra, "剩20分");

  assert.deepEqual(view(at(11, 0)), { text: "今日课程已结束" });
  assert.deepEqual(view(at(9, 0), {}, undefined, { schoolToday: false }), { text: "今日不上课" });
  assert.deepEqual(view(at(9, 0), {}, null), { text: "课表未加载" });
  assert.deepEqual(view(at(9, 0), {}, { ok: true, periods: [] }), { text: "本班未配置作息" });
  assert.deepEqual(view(at(9, 0), {}, { ok: false, error: "班级码不正确" }), { text: "班级码不正确" });
});

test("weather, day countdown and homework texts", () => {
  const base = "https://school.example";
  assert.deepEqual(W.weatherView({ ok: true, now: { icon: "101", temp: 23, text: "多云" } }, { showText: true }, base),
    { hidden: false, icon: base + "/api/wxicon/101.svg", text: "23° 多云" });
  assert.equal(W.weatherView({ ok: true, now: { temp: 0 } }, {}, base).icon, base + "/api/wxicon/999.svg");
  assert.equal(W.weatherView({ ok: true, now: { icon: "a/b" } }, {}, base).icon, base + "/api/wxicon/a%2Fb.svg");
  assert.equal(W.weatherView({ ok: true, now: { icon: "100", text: "晴" } }, { showText: false }, base).text, "");
  for (const w of [null, { ok: false, now: {} }, { ok: true }]) assert.equal(W.weatherView(w, {}, base).hidden, true);

  const today = at(15, 30);
  for (const [date, text, deg] of [
    ["2026-09-21", "就是今天", 360], ["2026-09-20", "已过 1 天", 360], ["2026-09-22", "1 天", 359],
    ["2027-06-07", "259 天", 105], ["2027-09-21", "365 天", 0], ["2028-01-01", "467 天", 0],
  ]) assert.deepEqual(W.daysView({ name: "高考", date }, today), { hidden: false, name: "高考", text, deg }, date);
  for (const date of ["", "2026-13-01", "明年", undefined]) assert.equal(W.daysView({ date }, today).hidden, true, String(date));

  // Across a change to summer time the day count still comes out whole.
  const tz = process.env.TZ;
  process.env.TZ = "Europe/Berlin";
  try {
    assert.equal(W.daysView({ date: "2026-04-01" }, new Date(2026, 2, 20, 23, 30)).text, "12 天");
    assert.equal(W.daysView({ date: "2026-03-20" }, new Date(2026, 3, 1, 0, 10)).text, "已过 12 天");
  } finally {
    if (tz === undefined) delete process.env.TZ; else process.env.TZ = tz;
  }

  const subjects = Object.fromEntries(["a", "b", "c", "d", "e", "f", "g"].map((k) => [k, { entries: [{ x: 1 }] }]));
  const day = { day: { subjects: { ...subjects, empty: { entries: [] }, bad: { entries: "x" } } } };
  assert.deepEqual(W.homeworkView(day, { max: 4 }), { hidden: false, text: "a、b、c、d 等 7 科" });
  assert.deepEqual(W.homeworkView(day, { max: 0 }), { hidden: false, text: "a、b、c、d 等 7 科" });
  assert.deepEqual(W.homeworkView(day, { max: 7 }), { hidden: false, text: "a、b、c、d、e、f、g" });
  assert.equal(W.homeworkView({ day: { subjects: { x: { entries: [] } } } }, {}).hidden, true);
});

test("reminders due in a tick: prepare, start window, end and after", () => {
  const due = (t, cfg = { before: 2 }, d) => W.dueReminders(W.compute(data({}, d), t), cfg, "2026-09-21").map((i) => [i.kind, i.key, i.total, i.left]);
  assert.deepEqual(due(at(7, 58)), [["prepare", "2026-09-21|pre|第1节", 120, 120]]);
  assert.deepEqual(due(at(7, 59, 30)), [["prepare", "2026-09-21|pre|第1节", 120, 30]]);
  assert.deepEqual(due(at(7, 57, 59)), []);
  assert.deepEqual(due(at(8, 0, 15)), [["start", "2026-09-21|start|第1节", 10, 2385]]);
  assert.deepEqual(due(at(8, 0, 20)).length, 1);
  assert.deepEqual(due(at(8, 0, 21)), []);
  assert.deepEqual(due(at(9, 33), {}), [], "a break is no lesson to start");
  assert.deepEqual(due(at(7, 58), { before: "x" }), []);
  assert.deepEqual(due(at(7, 58), { before: 2, prepare: false }), []);

  // A ten-minute gap and a ten-minute lead: prepare and end in one tick, end last.
  assert.deepEqual(due(at(8, 40, 5), { before: 10 }).map((x) => x[0]), ["prepare", "end"]);
  assert.deepEqual(due(at(8, 40, 5), { before: 10, end: false }).map((x) => x[0]), ["prepare"]);
  // The day's last lesson gets the after reminder, else an end reminder, else nothing.
  assert.deepEqual(due(at(10, 20, 0)), [["after", "2026-09-21|after|第3节", 30, 30]]);
  assert.deepEqual(due(at(10, 20, 20), { after: false }), [["end", "2026-09-21|end|第3节", 10, 10]]);
  assert.deepEqual(due(at(10, 20, 10), { after: false, end: false }), []);
  assert.deepEqual(due(at(10, 20, 21)), []);

  assert.deepEqual(W.effectiveRemind({ enabled: false, before: 2, end: true }, { enabled: true, before: null, end: undefined }),
    { enabled: true, before: 2, end: true });
});

test("break after a period: named break, plain gap, last period", () => {
  const col = W.todayCol({ grid: GRID }, at(9, 0));
  const b = W.breakInfoAfter(PERIODS, "第2节", col);
  assert.deepEqual({ ...b, next: b.next.name }, { name: "眼保健操", minutes: 10, next: "第3节", nextCell: null });
  const g = W.breakInfoAfter(PERIODS, "第1节", col);
  assert.deepEqual({ ...g, next: g.next.name }, { name: "课间", minutes: 10, next: "第2节", nextCell: { s: "数学", t: "" } });
  assert.deepEqual(W.breakInfoAfter(PERIODS, "第3节", col), { name: "大课间", minutes: 30, next: null, nextCell: null });
  for (const name of ["大课间", "第9节"]) {
    assert.deepEqual(W.breakInfoAfter(PERIODS, name, col), { name: "课间", minutes: 0, next: null, nextCell: null }, name);
  }
});

test("next school day preview: holidays, make-up days, first subject, two-week limit", () => {
  const sched = { periods: PERIODS, grid: { 1: { 第2节: { s: "数学" } }, 2: {}, 6: { 第1节: { s: "语文" } } } };
  const fri = new Date(2026, 8, 25, 17, 0);
  const pv = (cal, now = fri, s = sched) => W.nextSchoolDayPreview({ config: { calendar: cal } }, s, now);
  assert.equal(pv({}), "下一个上课日 · 周一 · 第2节 8:50 · 数学");
  assert.equal(pv({ schoolDays: ["2026-09-26"] }), "下一个上课日 · 周六 · 第1节 08:00 · 语文");
  assert.equal(pv({ holidays: ["2026-09-28"] }), "下一个上课日 · 周二 · 暂无课表");
  const all = Array.from({ length: 14 }, (_, i) => W.isoDate(new Date(2026, 8, 26 + i)));
  assert.equal(pv({ holidays: all }), "");
  assert.equal(W.nextSchoolDayPreview(null, null, fri), "下一个上课日 · 周一 · 暂无课表");
});

test("new homework: changed subjects, the note's text and how long it stays", () => {
  const rec = (subjects) => ({ day: { subjects } });
  const prev = rec({ 语文: { entries: [{ x: "背诵" }] }, 数学: { entries: [{ x: "P1" }] }, 英语: { entries: [{ x: "U3" }] } });
  const next = rec({ 语文: { entries: [{ x: "背诵" }] }, 数学: { entries: [{ x: "P2" }] }, 英语: { entries: [] }, 物理: { entries: [{ x: "卷" }] } });
  assert.deepEqual(W.changedSubjects(prev, next), ["数学", "物理"]);
  assert.deepEqual(W.changedSubjects(null, next), ["语文", "数学", "物理"]);
  assert.equal(W.newHwText(["a", "b", "c", "d", "e", "f", "g"]), "新作业：a、b、c、d、e、f 等 7 科");
  assert.equal(W.newHwText(["数学"]), "新作业：数学");
  for (const [sec, ms] of [[3, 5000], [0, 15000], ["x", 15000], [20, 20000], [undefined, 15000]]) assert.equal(W.newHwMs({ newHwSec: sec }), ms);
});

test("size reports: minimums, width hint, 2 px dead band, 200 ms gap", () => {
  const send = (m, hint = 0, memo = "", last = null, now = 10_000) => W.sizeToSend(m, 1, hint, memo, last, now);
  assert.deepEqual(send({ width: 500.2, height: 40 }), { w: 501, h: 40 });
  assert.deepEqual(send({ width: 10, height: 3 }), { w: 80, h: 24 });
  assert.deepEqual(send({ width: 500, height: 40 }, 1920), { w: 1920, h: 40 });
  assert.equal(send({ width: 500, height: 42 }, 1920, "1920x40"), null);
  assert.deepEqual(send({ width: 500, height: 43 }, 1920, "1920x40"), { w: 1920, h: 43 });
  assert.equal(send({ width: 500, height: 43 }, 1920, "1920x40", 9_850), null);
  assert.deepEqual(send({ width: 500, height: 43 }, 1920, "1920x40", 9_800), { w: 1920, h: 43 });
  assert.deepEqual(W.sizeToSend({ width: 100, height: 40 }, 1.5, 0, "", null, 0), { w: 150, h: 60 });
});
