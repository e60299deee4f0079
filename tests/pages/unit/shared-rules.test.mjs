// Rules that several page scripts keep their own copy of by design (local
// dates, the school-day rule, the B-week rule): one table of cases, run
// against every copy, so that the copies cannot drift apart. A page with a
// new copy adds it to the list of its rule.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const UI = loadPageScript("web/app/assets/ui.js");
const BOARD = loadPageScript("web/app/assets/display.js");
const TIMETABLE = loadPageScript("web/app/assets/timetable.js");
const EDITOR = loadPageScript("web/app/assets/admin.js");

// Date → YYYY-MM-DD from the local calendar.
const TO_ISO = [["ui.js", UI.toIso], ["display.js", BOARD.isoDate], ["admin.js", EDITOR.toIso]];
// YYYY-MM-DD → local midnight; the strict readers also refuse dates that do not exist.
const READ = [["ui.js", UI.fromIso], ["display.js", BOARD.parseIso], ["admin.js", EDITOR.parseIso]];
const READ_STRICT = [["display.js", BOARD.parseIso], ["admin.js", EDITOR.parseIso]];
// (YYYY-MM-DD, calendar) → school day?
const SCHOOL_DAY = [["ui.js", (iso, cal) => UI.isSchoolDay(iso, cal)], ["display.js", (iso, cal) => BOARD.isSchoolDay(BOARD.parseIso(iso), cal)]];
// (board settings, YYYY-MM-DD) → B week?
const B_WEEK = [["display.js", (b, iso) => BOARD.isBWeek(b, BOARD.parseIso(iso))], ["timetable.js", (b, iso) => TIMETABLE.isBWeek(b, BOARD.parseIso(iso))]];

const invalid = (d) => d === null || (d instanceof Date && Number.isNaN(d.getTime()));

test("local dates are written from the local calendar", () => {
  const cases = [
    [new Date(2026, 0, 5, 0, 0, 1), "2026-01-05"],
    [new Date(2026, 11, 31, 23, 59, 59), "2026-12-31"],
    [new Date(2028, 1, 29, 12), "2028-02-29"],
  ];
  for (const [name, fn] of TO_ISO) for (const [d, want] of cases) assert.equal(fn(d), want, `${name} ${d}`);
});

test("dates are read as local midnight; malformed ones are refused", () => {
  for (const [name, fn] of READ) {
    for (const iso of ["2026-03-09", "2028-02-29", "2026-12-31"]) {
      const d = fn(iso);
      const [y, m, day] = iso.split("-").map(Number);
      assert.deepEqual([d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()], [y, m, day, 0, 0], `${name} ${iso}`);
    }
    for (const bad of ["", "2026-03", "20260309", "2026/03/09", "x", undefined, null]) assert.ok(invalid(fn(bad)), `${name} ${bad}`);
  }
  for (const [name, fn] of READ_STRICT) {
    for (const bad of ["2026-02-30", "2026-13-01", "2027-02-29", "2026-3-9"]) assert.ok(invalid(fn(bad)), `${name} ${bad}`);
  }
});

test("school-day rule: holidays first, then make-up days, then Monday to Friday", () => {
  const cal = { holidays: ["2026-05-13", "2026-05-09"], schoolDays: ["2026-05-09", "2026-05-16"] };
  const cases = [
    ["2026-05-11", cal, true],
    ["2026-05-13", cal, false],
    ["2026-05-09", cal, false],
    ["2026-05-16", cal, true],
    ["2026-05-17", cal, false],
    ["2026-05-15", undefined, true],
    ["2026-05-17", { holidays: "x", schoolDays: null }, false],
  ];
  for (const [name, fn] of SCHOOL_DAY) for (const [iso, c, want] of cases) assert.equal(fn(iso, c), want, `${name} ${iso}`);
});

test("B weeks: anchored weeks alternate; without an anchor even ISO weeks are B", () => {
  const anchored = { useWeeks: true, weekAnchor: "2026-09-01" };
  const cases = [
    [anchored, "2026-09-03", false],
    [anchored, "2026-09-07", true],
    [anchored, "2026-08-30", true],
    [anchored, "2026-08-24", true],
    [anchored, "2026-08-17", false],
    [{ useWeeks: true }, "2026-09-28", true],
    [{ useWeeks: true }, "2026-10-05", false],
    [{ useWeeks: true, weekAnchor: "bad" }, "2026-09-28", true],
    [{ useWeeks: false, weekAnchor: "2026-09-01" }, "2026-09-07", false],
    [{}, "2026-09-28", false],
  ];
  for (const [name, fn] of B_WEEK) for (const [board, iso, want] of cases) assert.equal(fn(board, iso), want, `${name} ${JSON.stringify(board)} ${iso}`);
});
