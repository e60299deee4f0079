// Rules several pages carry by design, each in its own copy: one table of
// cases runs against every copy, so the copies cannot drift apart. A page
// with a new copy adds it to the list of its rule.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript, loadInlineScript } from "./load-script.mjs";

const display = loadPageScript("web/app/assets/display.js");
const timetable = loadPageScript("web/app/assets/timetable.js");
const schedule = loadPageScript("web/app/assets/schedule.js");
const apibase = loadPageScript("web/app/assets/apibase.js");
const settings = loadInlineScript("web/settings.html");
const ui = loadPageScript("web/app/assets/ui.js");
const admin = loadPageScript("web/app/assets/admin.js");

const D = (iso) => { const [y, m, d] = iso.split("-").map(Number); return new Date(y, m - 1, d); };

// [copy name, module] for every page that carries the rule.
const COPIES = {
  isBWeek: [["board", display], ["timetable page", timetable], ["schedule editor", schedule], ["settings page", settings]],
  isoWeek: [["board", display], ["timetable page", timetable], ["schedule editor", schedule], ["settings page", settings]],
  dates: [["board", display], ["schedule editor", schedule], ["settings page", settings]],
  newerThan: [["desktop adapter", apibase], ["settings page", settings]],
  // Date → YYYY-MM-DD and back, where a page has only these two.
  isoText: [["board", display.isoDate], ["schedule editor", schedule.isoDate], ["ui module", ui.toIso], ["homework editor", admin.toIso]],
  isoRead: [["board", display.parseIso], ["schedule editor", schedule.parseIso], ["homework editor", admin.parseIso]],
  // (YYYY-MM-DD, calendar) → school day?
  schoolDay: [["ui module", (iso, cal) => ui.isSchoolDay(iso, cal)], ["board", (iso, cal) => display.isSchoolDay(D(iso), cal)]],
};

test("B weeks: the anchor's week is A, odd week distances are B, ISO weeks without an anchor", () => {
  const anchored = { useWeeks: true, weekAnchor: "2026-09-01" }; // a Tuesday
  const cases = [
    [anchored, "2026-09-03", false], // same week
    [anchored, "2026-08-31", false], // that week's Monday
    [anchored, "2026-09-07", true],
    [anchored, "2026-09-14", false],
    [anchored, "2026-08-30", true], // the Sunday before: one week back
    [anchored, "2026-08-24", true],
    [anchored, "2026-08-17", false],
    [{ useWeeks: true, weekAnchor: "2026-03-30" }, "2026-11-02", true], // 31 weeks, across a summer-time change
    [{ useWeeks: true, weekAnchor: "2026-03-30" }, "2026-11-09", false],
    [{ useWeeks: true }, "2026-09-28", true], // ISO week 40
    [{ useWeeks: true }, "2026-10-05", false], // week 41
    [{ useWeeks: true }, "2027-01-01", false], // week 53 of 2026
    [{ useWeeks: true, weekAnchor: "2026-02-30" }, "2026-09-28", true], // no such anchor: ISO rule
    [{ useWeeks: false, weekAnchor: "2026-09-01" }, "2026-09-07", false],
    [{}, "2026-09-28", false],
    [null, "2026-09-28", false],
  ];
  for (const [name, m] of COPIES.isBWeek) {
    for (const [board, date, want] of cases) assert.equal(m.isBWeek(board, D(date)), want, `${name}: ${JSON.stringify(board)} ${date}`);
  }
});

test("ISO week numbers", () => {
  const cases = [["2026-09-28", 40], ["2027-01-01", 53], ["2026-01-01", 1], ["2024-12-30", 1], ["2026-12-31", 53]];
  for (const [name, m] of COPIES.isoWeek) {
    for (const [date, want] of cases) assert.equal(m.isoWeek(D(date)), want, `${name}: ${date}`);
  }
});

test("local dates: ISO text, parsing only real dates, weekday keys Monday 1 … Sunday 7", () => {
  const late = new Date(2026, 8, 21, 23, 59);
  for (const [name, m] of COPIES.dates) {
    assert.equal(m.isoDate(new Date(2026, 0, 5, 0, 30)), "2026-01-05", name);
    assert.equal(m.isoDate(late), "2026-09-21", name);
    for (const bad of ["2026-02-30", "2026-13-01", "2026-9-1", " 2026-09-01", "", null, 20260901]) {
      assert.equal(m.parseIso(bad), null, `${name}: ${JSON.stringify(bad)}`);
    }
    assert.equal(m.isoDate(m.parseIso("2028-02-29")), "2028-02-29", name);
    assert.deepEqual(["2026-09-21", "2026-09-26", "2026-09-27"].map((d) => m.weekdayKey(D(d))), ["1", "6", "7"], name);
  }
});

test("dotted versions: leading integers, missing parts count 0, equal is not newer", () => {
  const cases = [
    ["0.2", "0.1.1", true], ["0.1.1", "0.1.1.0", false], ["0.1.10", "0.1.9", true], ["0.1.9", "0.1.10", false],
    ["0.2.0", "0.1.1", true], ["0.1.1", "0.1.1", false], ["1.0-beta", "0.9", true], ["1.0", "1.0-beta", false],
    ["0.1.2rc1", "0.1.1", true], ["v2", "1", false], ["", "0", false], [undefined, "0.1", false],
    ["0.0.1", undefined, true], ["1..2", "1.0.1", true],
  ];
  for (const [name, m] of COPIES.newerThan) {
    for (const [a, b, want] of cases) assert.equal(m.newerThan(a, b), want, `${name}: ${a} vs ${b}`);
  }
});

test("local dates written and read back; only real dates are read", () => {
  for (const [name, toIso] of COPIES.isoText) {
    for (const [d, want] of [[new Date(2026, 0, 5, 0, 0, 1), "2026-01-05"], [new Date(2026, 11, 31, 23, 59, 59), "2026-12-31"], [new Date(2028, 1, 29, 12), "2028-02-29"]]) {
      assert.equal(toIso(d), want, `${name}: ${d}`);
    }
  }
  for (const [name, read] of COPIES.isoRead) {
    const d = read("2026-03-09");
    assert.deepEqual([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()], [2026, 2, 9, 0], name);
    for (const bad of ["2026-02-30", "2026-13-01", "2026-3-9", "2026/03/09", "", null, undefined]) {
      assert.equal(read(bad), null, `${name}: ${JSON.stringify(bad)}`);
    }
  }
});

test("school-day rule: holidays first, then make-up days, then Monday to Friday", () => {
  const cal = { holidays: ["2026-05-13", "2026-05-09"], schoolDays: ["2026-05-09", "2026-05-16"] };
  const cases = [
    ["2026-05-11", cal, true],
    ["2026-05-13", cal, false], // a Wednesday holiday
    ["2026-05-09", cal, false], // in both lists: the holiday wins
    ["2026-05-16", cal, true], // a make-up Saturday
    ["2026-05-17", cal, false],
    ["2026-05-15", undefined, true],
    ["2026-05-17", { holidays: "x", schoolDays: null }, false],
  ];
  for (const [name, isSchoolDay] of COPIES.schoolDay) {
    for (const [iso, c, want] of cases) assert.equal(isSchoolDay(iso, c), want, `${name}: ${iso}`);
  }
});
