import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const UI = createRequire(import.meta.url)("../../../web/app/assets/ui.js");

test("school-day rule", () => {
  const cal = { holidays: ["2026-05-13", "2026-05-09"], schoolDays: ["2026-05-09", "2026-05-16"] };
  const cases = [
    ["2026-05-11", cal, true], // Monday
    ["2026-05-13", cal, false], // Wednesday holiday
    ["2026-05-09", cal, false], // in both lists: the holiday wins
    ["2026-05-16", cal, true], // make-up Saturday
    ["2026-05-17", cal, false], // Sunday
    ["2026-05-11", undefined, true],
    ["2026-05-17", { holidays: "x", schoolDays: null }, false],
    ["2026-05-16", { schoolDays: ["2026-05-16"] }, true],
    ["nonsense", {}, false],
  ];
  for (const [iso, c, want] of cases) assert.equal(UI.isSchoolDay(iso, c), want, `${iso} ${JSON.stringify(c)}`);
  assert.equal(UI.isSchoolDay(new Date(2026, 4, 16, 23, 59), cal), true);
});

test("nextSchoolDayFrom", () => {
  const long = [];
  for (let i = 1; i <= 70; i++) long.push(UI.toIso(new Date(2026, 6, i)));
  const cases = [
    ["2026-05-15", {}, "2026-05-18"], // Friday → Monday
    ["2026-05-15", { schoolDays: ["2026-05-16"] }, "2026-05-16"],
    ["2026-05-15", { holidays: ["2026-05-18", "2026-05-19"] }, "2026-05-20"],
    ["2026-05-11", {}, "2026-05-12"],
    ["2026-12-31", {}, "2027-01-01"],
    ["2026-07-01", { holidays: long }, "2026-07-01"], // no school day within 60 days
    ["bad", {}, "bad"],
  ];
  for (const [iso, cal, want] of cases) assert.equal(UI.nextSchoolDayFrom(iso, cal), want, `${iso} ${JSON.stringify(cal).slice(0, 60)}`);
});

test("toIso and fromIso use local dates", () => {
  assert.equal(UI.toIso(new Date(2026, 0, 5, 0, 0, 1)), "2026-01-05");
  const d = UI.fromIso("2026-03-09");
  assert.deepEqual([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()], [2026, 2, 9, 0]);
  assert.ok(Number.isNaN(UI.fromIso("2026-03").getTime()));
  assert.ok(Number.isNaN(UI.fromIso(undefined).getTime()));
  assert.equal(UI.focusDate("1999-01-01"), UI.toIso(new Date()));
});
