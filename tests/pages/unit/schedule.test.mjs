// Rules of the schedule editor (schedule.js): number readings, working
// copies, the swap rules on the B-week base grid, parse outcomes and saves.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const S = loadPageScript("web/app/assets/schedule.js");

test("reminder number fields: before as typed, offset clamped, new-homework seconds never 0", () => {
  const cases = [
    // [typed, before, offsetSec, newHwSec]
    ["30", 30, 30, 30],
    ["300", 300, 120, 300],
    ["-500", -500, -120, -500],
    ["0", 0, 0, 15],
    ["", 0, 0, 15],
    ["  ", 0, 0, 15],
    ["abc", 0, 0, 15],
    ["2.7", 2, 2, 2],
    ["-2.7", -2, -2, -2],
    ["1e2", 100, 100, 100],
    [undefined, 0, 0, 15],
  ];
  for (const [v, before, offset, sec] of cases) {
    assert.deepEqual([S.readBefore(v), S.readOffset(v), S.readNewHwSec(v)], [before, offset, sec], JSON.stringify(v));
  }
});

test("working copies: editor defaults under the saved values; display keys without a control travel along", () => {
  const r = S.remindCopy({ before: 5, ttsVoice: "zh-CN-YunxiNeural", maskStart: "上课啦" });
  assert.equal(r.before, 5);
  assert.equal(r.ttsVoice, "zh-CN-YunxiNeural");
  assert.equal(r.maskStart, "上课啦");
  assert.deepEqual([r.enabled, r.sound, r.voice, r.offsetSec, r.bellSet, r.ttsRate, r.newHwMode, r.newHwSec], [true, true, false, 0, "synth-a", "+0%", "island", 15]);
  assert.equal(S.remindCopy(null).ttsVoice, ""); // 晓晓 is the empty string
  assert.equal("maskPrepare" in S.remindCopy({}), false);
  const b = S.boardCopy({ mode: "compact", useWeeks: true, countdown: { name: "中考", date: "2027-06-13" } });
  assert.deepEqual(b, { useWeeks: true, countdown: { name: "中考", date: "2027-06-13" }, classShow: "none", hideFrom: "", hideTo: "", weekAnchor: "", mode: "compact" });
});

const periods = ["第1节", "第2节", "第3节", "第4节"].map((name) => ({ name, start: "08:00", end: "08:45" }));
const A = { 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学", t: "" }, 第3节: { s: "", t: "" } } };
const B = { 1: { 第1节: { s: "英语", t: "张老师" } } };

test("swap base grid: grid B in a B week when it holds anything; the display copy decides the week", () => {
  const sched = { periods, grid: A, gridB: B, board: { useWeeks: true, weekAnchor: "2026-09-21" } };
  const cases = [
    [sched, null, "2026-09-21", "语文"], // the anchor's week: A
    [sched, null, "2026-09-28", "英语"], // the next: B
    [{ ...sched, gridB: {} }, null, "2026-09-28", "语文"], // B week, empty grid B
    [sched, { useWeeks: false }, "2026-09-28", "语文"], // unsaved display copy: no rotation
    [{ ...sched, board: {} }, { useWeeks: true }, "2026-09-28", "英语"], // ISO week 40 is B
    [sched, null, "2026-09-22", undefined], // Tuesday: nothing in either grid
    [sched, null, "bad", undefined],
  ];
  for (const [s, buf, date, want] of cases) {
    const col = S.swapBaseGrid(s, buf, date);
    assert.equal(col["第1节"] && col["第1节"].s, want, `${date} ${JSON.stringify(buf)}`);
  }
});

test("swaps: lessons exchange; a lesson with an empty period leaves 当天停上; two empty ones are refused", () => {
  const base = A["1"];
  const cases = [
    [{}, "第1节", "第2节", { 第1节: { s: "数学", t: "" }, 第2节: { s: "语文", t: "王老师" } }],
    [{}, "第1节", "第4节", { 第1节: null, 第4节: { s: "语文", t: "王老师" } }], // no cell at all
    [{}, "第3节", "第2节", { 第3节: { s: "数学", t: "" }, 第2节: null }], // a cell without a subject counts as empty
    [{ 第2节: { s: "物理", t: "刘老师" } }, "第1节", "第2节", { 第1节: { s: "物理", t: "刘老师" }, 第2节: { s: "语文", t: "王老师" } }],
    [{ 第1节: null }, "第1节", "第3节", "两节当天都没有内容，没有可换的"], // an override of null is empty too
    [{}, "第3节", "第4节", "两节当天都没有内容，没有可换的"],
  ];
  for (const [ov, a, b, want] of cases) {
    const before = JSON.stringify(ov);
    const out = S.swapPeriods(ov, base, a, b);
    if (typeof want === "string") assert.equal(out.error, want);
    else assert.deepEqual(out.day, want, `${a}↔${b}`);
    assert.equal(JSON.stringify(ov), before, "the working copy changes only when the page takes the result");
  }
  assert.deepEqual(S.effectiveCell({ 第1节: null }, base, "第1节"), null);
  assert.deepEqual(S.effectiveCell({}, base, "第2节"), { s: "数学", t: "" });
});

test("grid cells: set, clear, and an emptied weekday goes", () => {
  const g = {};
  S.setCell(g, "3", "第1节", { s: "化学", t: "" });
  S.setCell(g, "3", "第2节", { s: "生物", t: "杨老师" });
  S.setCell(g, "3", "第1节", null);
  assert.deepEqual(g, { 3: { 第2节: { s: "生物", t: "杨老师" } } });
  S.setCell(g, "3", "第2节", null);
  S.setCell(g, "5", "第2节", null);
  assert.deepEqual(g, {});
});

test("periods: new rows get the first unused name; empty and duplicate names are refused", () => {
  const rows = (...names) => names.map((name) => ({ name }));
  assert.equal(S.newPeriodName([]), "第1节");
  assert.equal(S.newPeriodName(rows("第1节", "课间", "第2节")), "第3节");
  assert.equal(S.newPeriodName(rows("第1节", "第3节")), "第2节");
  const cases = [
    [rows("第1节", "第2节"), ""],
    [rows("第1节", " 第1节 "), "节次名称重复：第1节"],
    [rows("第1节", ""), "第 2 行没有名称，请先填写"],
    [[{ name: "第1节" }, null], "第 2 行没有名称，请先填写"],
    [[], ""],
  ];
  for (const [list, want] of cases) assert.equal(S.periodsProblem(list), want, JSON.stringify(list));
});

test("parse replies: report lines, and detected periods only for a class without periods", () => {
  const det = [{ name: "第1节", start: "08:00", end: "08:45" }, { name: "早读", start: "07:30", end: "07:50", kind: "break" }];
  const cases = [
    [{ ok: false, error: "暂时读不了 Excel 表格" }, true, "暂时读不了 Excel 表格", false],
    [{ ok: false }, true, "没识别出课表", false],
    [{}, true, "没识别出课表", false],
    [{ ok: true, grid: {}, report: { cells: 12 } }, true, "识别到 12 格", false],
    [{ ok: true, grid: {}, report: { cells: 12, unmatchedRows: ["x", "y"] } }, true, "识别到 12 格，2 行没对上节次", false],
    [{ ok: true, grid: {}, report: { cells: 12, detectedPeriods: det } }, true, "识别到 12 格", false],
    [{ ok: true, grid: {}, report: { detectedPeriods: det } }, false, "识别到 0 格、2 个节次（已填入作息，保存课表后到「上下课时间」核对）", true],
  ];
  for (const [reply, hasPeriods, line, fills] of cases) {
    const out = S.parseOutcome(reply, hasPeriods);
    assert.equal(out.line, line);
    assert.equal(!!out.periods, fills);
  }
  assert.deepEqual(S.parseOutcome({ ok: true, report: { detectedPeriods: det } }, false).periods.map((p) => p.kind), ["class", "break"]);
});

test("the class: the address's class and code win over the binding", () => {
  const bound = { id: "e27-1", code: "135791", name: "高二（1）班", campusName: "东校区" };
  assert.deepEqual(S.classFrom("?class=e27-3&code=246810&embed=1", bound), { id: "e27-3", code: "246810", name: "", campusName: "", fromQuery: true });
  assert.equal(S.classFrom("?class=e27-3", bound).id, "e27-1");
  assert.equal(S.classFrom("", null), null);
  assert.equal(S.classFrom("?code=1", { name: "x" }), null);
});

test("saves: each panel sends its own members and takes only those back", () => {
  const st = () => ({
    class: { id: "e27-3" }, pass: "3333",
    sched: { grid: A, gridB: B, periods, overrides: {}, board: { mode: "full" }, remind: { before: 2 } },
    perBuf: periods.slice(0, 2), remBuf: { before: 30 }, ovBuf: { "2026-09-28": { 第1节: null } }, boardBuf: { useWeeks: true },
  });
  const s = st();
  assert.deepEqual(Object.keys(S.saveBody("kb", s)), ["class", "grid", "gridB", "pass"]);
  const sent = S.saveBody("per", s);
  S.adoptSave("per", s, { ok: true, periods: sent.periods }, sent);
  assert.equal(s.sched.grid, A, "a periods save leaves the grids alone");
  assert.deepEqual(s.sched.periods.map((p) => p.name), ["第1节", "第2节"]);
  const s2 = st();
  const body = S.saveBody("rem", s2);
  S.adoptSave("rem", s2, { ok: true }, body); // a reply without the member: the sent copy
  assert.deepEqual(s2.sched.remind, { before: 30 });
  const s3 = st();
  const b3 = S.saveBody("show", s3);
  S.adoptSave("show", s3, { ok: true, board: { useWeeks: true, mode: "full" } }, b3);
  assert.deepEqual([s3.sched.board, s3.boardBuf], [{ useWeeks: true, mode: "full" }, null]);
  const s4 = st();
  const b4 = S.saveBody("swap", s4);
  S.adoptSave("swap", s4, { ok: true, overrides: { "2026-09-28": { 第1节: null } } }, b4);
  assert.notEqual(s4.ovBuf, s4.sched.overrides, "the working copy is a copy");
});

test("返回布置作业: the editor the page came from, embedded only in a frame", () => {
  const bound = { id: "e27-3", code: "246810" };
  const q = "?class=e27-3&code=246810&embed=1";
  const cases = [
    // [search, in a frame, device binding, target]
    [q, true, null, "admin.html" + q],
    [q, true, bound, "admin.html" + q],
    // a board's editor sent the bound class: the board's own editor
    [q, false, bound, "admin.html"],
    ["", false, bound, "admin.html"],
    // another class in a window: the full teacher editor, never embedded
    [q, false, null, "admin.html?class=e27-3&code=246810"],
    ["?class=e27-1&code=13%2679&embed=1", false, bound, "admin.html?class=e27-1&code=13%2679"],
    ["", false, null, "admin.html"],
  ];
  for (const [search, inFrame, binding, target] of cases) {
    assert.equal(S.backTarget(search, inFrame, binding), target, `${search} ${inFrame} ${binding && binding.id}`);
  }
});
