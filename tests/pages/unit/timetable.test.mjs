// Rules of the standalone timetable page (timetable.js).
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const T = loadPageScript("web/app/assets/timetable.js");
const periods = [{ name: "第1节", start: "08:00", end: "08:45", kind: "class" }, { name: "第2节", start: "08:55", end: "09:40" }];
const grid = { 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "英语" } }, 2: { 第2节: { s: "物理" } } };

test("head: week number and week kind, changes of today, sub line", () => {
  const mon = new Date(2026, 8, 28); // ISO week 40 (even)
  const cases = [
    [{ useWeeks: true, weekAnchor: "2026-09-21" }, { 1: { 第1节: { s: "B" } } }, "第 40 周 · 双周"],
    [{ useWeeks: true, weekAnchor: "2026-09-28" }, { 1: { 第1节: { s: "B" } } }, "第 40 周 · 单周"],
    [{ useWeeks: true }, {}, "第 40 周 · 单周"],
    [{ useWeeks: true }, { 1: {} }, "第 40 周 · 双周"],
  ];
  for (const [board, gridB, want] of cases) {
    assert.equal(T.sheetOf(T.normSchedule({ periods, grid, gridB, board }), true, mon).week, want, JSON.stringify(board));
  }
  const s = T.normSchedule({ periods, grid, overrides: { "2026-09-28": { 第1节: null, 第2节: { s: "数学" } } } });
  const sheet = T.sheetOf(s, false, mon);
  assert.equal(sheet.today, "9 月 28 日 周一");
  assert.equal(sheet.sub, "今天不上课　·　今天有 2 处临时换课");
  assert.equal(T.sheetOf(null, true, mon).sub, "本班还没有录入课表");
});

test("cells: today's overrides only in today's column; columns with cells plus today", () => {
  const mon = new Date(2026, 8, 28);
  const s = T.normSchedule({ periods, grid: { ...grid, 8: {} }, overrides: { "2026-09-28": { 第1节: null, 第2节: { s: "数学", t: "李老师" } } } });
  const sheet = T.sheetOf(s, true, mon);
  assert.deepEqual(T.shownCell(sheet, "1", "1", "第1节"), { removed: true });
  assert.deepEqual(T.shownCell(sheet, "1", "1", "第2节"), { s: "数学", t: "李老师", swapped: true });
  assert.deepEqual(T.shownCell(sheet, "2", "1", "第2节"), { s: "物理", t: "" });
  assert.deepEqual(T.columnsOf(sheet.grid, "1"), ["1", "2"]);
  assert.deepEqual(T.columnsOf(sheet.grid, "6"), ["1", "2", "6"]);
});
