// Rules that several pages keep their own copy of, by design (one
// self-contained script per page): each copy runs through the same table, so
// the copies cannot drift apart. A page that copies one of these rules adds
// itself to the table's list.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const board = loadPageScript("web/app/assets/display.js");
const sheet = loadPageScript("web/app/assets/timetable.js");
const widget = loadPageScript("web/widget.js");
const ui = loadPageScript("web/app/assets/ui.js");
const { QvlRemindText } = loadPageScript("web/app/assets/remindtext.js");

const D = (iso) => { const [y, m, d] = iso.split("-").map(Number); return new Date(y, m - 1, d); };

test("dates: real calendar dates only, and back to text", () => {
  const copies = { board, widget };
  const cases = [
    ["2026-05-11", "2026-05-11"], ["2028-02-29", "2028-02-29"], ["2026-02-29", null], ["2026-02-30", null],
    ["2026-13-01", null], ["2026-5-11", null], ["2026-05-11T00:00", null], ["0099-01-01", null], ["", null], [null, null], [20260511, null],
  ];
  for (const [name, page] of Object.entries(copies)) {
    for (const [text, want] of cases) {
      const d = page.parseIso(text);
      assert.equal(d ? page.isoDate(d) : null, want, `${name} ${text}`);
    }
  }
});

test("B weeks: anchor week is A, odd distances are B, ISO weeks without an anchor", () => {
  const copies = { board, sheet, widget };
  const anchored = { useWeeks: true, weekAnchor: "2026-09-01" }; // a Tuesday
  const cases = [
    [anchored, "2026-08-31", false], [anchored, "2026-09-06", false], [anchored, "2026-09-07", true],
    [anchored, "2026-08-30", true], [anchored, "2026-08-24", true], [anchored, "2026-08-17", false], [anchored, "2027-01-04", false],
    [{ useWeeks: true, weekAnchor: "2026-02-30" }, "2026-09-28", true], // unreadable anchor: ISO week 40
    [{ useWeeks: true }, "2026-09-28", true], [{ useWeeks: true }, "2026-10-05", false],
    [{ useWeeks: true }, "2027-01-01", false], // ISO week 53 of 2026
    [{ useWeeks: true }, "2027-01-04", false], // ISO week 1
    [{ useWeeks: false, weekAnchor: "2026-09-01" }, "2026-09-07", false], [{}, "2026-09-28", false], [null, "2026-09-28", false],
  ];
  for (const [name, page] of Object.entries(copies)) {
    for (const [b, date, want] of cases) assert.equal(page.isBWeek(b, D(date)), want, `${name} ${JSON.stringify(b)} ${date}`);
  }
});

test("effective timetable of a day: A or B grid, the date's overrides, hidden mode", () => {
  const copies = {
    board: (s, d) => board.effectiveCells(s ? board.normSchedule(s) : null, d),
    widget: (s, d) => widget.todayCol(s, d),
  };
  const grid = { 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学" } }, 2: { 第1节: { s: "物理" } } };
  const gridB = { 1: { 第1节: { s: "英语", t: "张老师" } } };
  const mon = "2026-09-28"; // ISO week 40: a B week without anchor
  const cases = [
    [{ grid }, mon, { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" } }],
    [{ grid, gridB, board: { useWeeks: true } }, mon, { 第1节: { s: "英语", t: "张老师" } }],
    [{ grid, gridB: {}, board: { useWeeks: true } }, mon, { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" } }],
    [{ grid, gridB, board: { useWeeks: true } }, "2026-10-05", { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" } }],
    [{ grid, overrides: { [mon]: { 第1节: null, 第3节: { s: "化学", t: "陈老师" } } } }, mon, { 第2节: { s: "数学", t: "" }, 第3节: { s: "化学", t: "陈老师" } }],
    [{ grid, overrides: { "2026-09-29": { 第1节: null } } }, mon, { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" } }],
    [{ grid, board: { mode: "hidden" } }, mon, {}],
    [{ grid }, "2026-10-04", {}],
    [null, mon, {}],
  ];
  for (const [name, cellsOf] of Object.entries(copies)) {
    for (const [s, date, want] of cases) assert.deepEqual({ ...cellsOf(s, D(date)) }, want, `${name} ${JSON.stringify(s)} ${date}`);
  }
});

test("school days: holidays first, then make-up days, then Monday to Friday", () => {
  const copies = { board, ui, widget };
  const cal = { holidays: ["2026-05-13", "2026-05-09"], schoolDays: ["2026-05-09", "2026-05-16"] };
  const cases = [
    ["2026-05-11", cal, true], ["2026-05-13", cal, false], ["2026-05-09", cal, false], ["2026-05-16", cal, true],
    ["2026-05-17", cal, false], ["2026-05-11", undefined, true], ["2026-05-17", { holidays: "x", schoolDays: null }, false],
  ];
  for (const [name, page] of Object.entries(copies)) {
    for (const [date, c, want] of cases) assert.equal(page.isSchoolDay(D(date), c), want, `${name} ${date} ${JSON.stringify(c)}`);
  }
});

test("lessons: every kind but the five rest kinds", () => {
  const copies = { board, widget };
  const cases = [["class", true], ["service", true], [undefined, true], ["", true], ["自习", true],
    ["break", false], ["lunch", false], ["dinner", false], ["rest", false], ["activity", false]];
  for (const [name, page] of Object.entries(copies)) {
    for (const [kind, want] of cases) assert.equal(page.isLesson({ name: "x", kind }), want, `${name} ${kind}`);
  }
});

test("next school day line of the after reminder: board and widget word it alike", () => {
  const periods = [
    { name: "第1节", start: "08:00", end: "08:40", kind: "class" },
    { name: "第2节", start: "08:50", end: "09:30", kind: "class" },
  ];
  const grid = { 1: { 第2节: { s: "数学" } }, 2: {}, 6: { 第1节: { s: "عربي" } } };
  const fri = new Date(2026, 8, 25, 17, 0);
  const copies = {
    board: (cal) => {
      const nd = board.nextSchoolDayFirst(board.normSchedule({ periods, grid }), cal, fri.getTime());
      return nd ? "下一个上课日 · " + nd.day + " · " + nd.text : "";
    },
    widget: (cal) => widget.nextSchoolDayPreview({ config: { calendar: cal } }, { periods, grid }, fri),
  };
  const all = Array.from({ length: 14 }, (_, i) => widget.isoDate(new Date(2026, 8, 26 + i)));
  const cases = [
    [{}, "下一个上课日 · 周一 · 第2节 08:50 · 数学"],
    [{ schoolDays: ["2026-09-26"] }, "下一个上课日 · 周六 · 第1节 08:00 · \u2068عربي\u2069"],
    [{ holidays: ["2026-09-28"] }, "下一个上课日 · 周二 · 暂无课表"],
    [{ holidays: all }, ""],
  ];
  for (const [name, line] of Object.entries(copies)) {
    for (const [cal, want] of cases) assert.equal(line(cal), want, `${name} ${JSON.stringify(cal)}`);
  }
});

test("reminder texts: the widget's fallback mask words are the module's defaults", () => {
  for (const kind of ["prepare", "start", "end", "after"]) {
    assert.equal(widget.MASK_DEFAULT[kind], QvlRemindText(kind, {}, {}).mask, kind);
  }
});
