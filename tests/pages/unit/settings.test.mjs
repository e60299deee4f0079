// Pure rules of the settings page (settings.html's inline script).
import test from "node:test";
import assert from "node:assert/strict";
import { loadInlineScript } from "./load-script.mjs";

const S = loadInlineScript("web/settings.html");
const BASE = "https://school.example";

test("update check: texts, and a download address only for http(s)", () => {
  const cases = [
    [{ version: "0.1.10", url: "https://dl.example/x.exe" }, "0.1.9", "有新版本 0.1.10（当前 0.1.9）", "https://dl.example/x.exe"],
    [{ version: "0.2.0", notes: "修复提醒", url: "http://dl.example/x.exe" }, "0.1.1", "有新版本 0.2.0（当前 0.1.1）：修复提醒", "http://dl.example/x.exe"],
    [{ version: "0.2.0" }, "0.1.1", "有新版本 0.2.0（当前 0.1.1）", ""],
    [{ version: "0.2.0", notes: "\u202E修复" }, "0.1.1", "有新版本 0.2.0（当前 0.1.1）：\u2068\u202E修复\u2069", ""],
    [{ version: "0.2.0", url: "javascript:alert(1)" }, "0.1.1", "有新版本 0.2.0（当前 0.1.1）", ""],
    [{ version: "0.2.0", url: "file:///C:/x.exe" }, "0.1.1", "有新版本 0.2.0（当前 0.1.1）", ""],
    // A bare path is the school server's.
    [{ version: "0.2.0", url: "/download/x.exe" }, "0.1.1", "有新版本 0.2.0（当前 0.1.1）", BASE + "/download/x.exe"],
    [{ version: "0.1.1", url: "https://dl.example/x.exe" }, "0.1.1", "已是最新版本（0.1.1）。", ""],
    [{ notes: "n" }, "0.1.1", "已是最新版本（0.1.1）。", ""],
    [{ version: "" }, "0.1.1", "已是最新版本（0.1.1）。", ""],
    [null, "0.1.1", "已是最新版本（0.1.1）。", ""],
  ];
  for (const [reply, cur, note, url] of cases) {
    assert.deepEqual(S.updateOutcome(reply, cur, BASE), { note, url }, JSON.stringify(reply));
  }
});

test("preview voice: local choice, then the class's, then the default voice", () => {
  const cases = [
    ["__device__", "+10%", { ttsVoice: "zh-CN-YunxiNeural" }, { voice: "", rate: "" }],
    ["zh-CN-YunxiNeural", "", { ttsRate: "-20%" }, { voice: "zh-CN-YunxiNeural", rate: "+0%" }],
    ["zh-CN-YunxiNeural", "+10%", {}, { voice: "zh-CN-YunxiNeural", rate: "+10%" }],
    ["", "", {}, { voice: "zh-CN-XiaoxiaoNeural", rate: "+0%" }],
    ["", "+10%", { ttsVoice: "", ttsRate: "-20%" }, { voice: "zh-CN-XiaoxiaoNeural", rate: "-20%" }],
    ["", "+10%", { ttsVoice: "zh-CN-YunyangNeural" }, { voice: "zh-CN-YunyangNeural", rate: "+10%" }],
    ["", "", { ttsVoice: "__device__" }, { voice: "", rate: "" }],
  ];
  for (const [lv, lr, cls, want] of cases) assert.deepEqual(S.previewVoice(lv, lr, cls), want, `${lv}/${lr} ${JSON.stringify(cls)}`);
  assert.equal(S.ttsUrl(BASE, "zh-CN-XiaoxiaoNeural", "+0%", "上课，第6节，语文。"),
    BASE + "/api/tts?voice=zh-CN-XiaoxiaoNeural&rate=%2B0%25&text=%E4%B8%8A%E8%AF%BE%EF%BC%8C%E7%AC%AC6%E8%8A%82%EF%BC%8C%E8%AF%AD%E6%96%87%E3%80%82");
});

test("control values from the client state", () => {
  assert.deepEqual([0.8500000238418579, 0.3499999940395355, 1, 0, null, undefined, NaN, "0.5"].map(S.opacityPercent),
    [85, 35, 100, 100, 100, 100, 100, 100]);
  assert.deepEqual([40, 140, -5, 33.6, null, "50", undefined].map(S.volumePercent), [40, 100, 0, 34, 100, 100, 100]);
  assert.deepEqual([true, false, 1, 0, "x", "", null, undefined].map(S.overrideValue), ["1", "0", "1", "0", "1", "0", "", ""]);
  assert.deepEqual(["https://school.example", "http://127.0.0.1:47380", "school.example", "", null].map(S.serverHost),
    ["school.example", "127.0.0.1:47380", "school.example", "", ""]);
});

test("layout editor: the working copy, the edited row and the summary", () => {
  const def = S.workingCopy(null);
  assert.equal(def.v, 2);
  assert.equal(def.scale, 1);
  assert.deepEqual(def.rows[0].components.map((c) => c.type), ["clock", "sep", "lesson", "sep", "countdown", "sep", "next"]);
  assert.equal(S.layoutSummary(def), "当前：1 行 · 4 个组件 · 约 40px 高");
  // Older or empty layouts are replaced by the default; a valid one is copied whole.
  for (const old of [{ v: 1, rows: [{ components: [] }] }, { v: 2, rows: [] }, { rows: [{}] }, "x", []]) {
    assert.deepEqual(S.workingCopy(old), def, JSON.stringify(old));
  }
  const saved = { v: 3, scale: 1.2, extra: { k: 1 }, rows: [{ height: 56, bgColor: "#123456", islandSeparated: true, components: [{ type: "clock" }] }] };
  const w = S.workingCopy(saved);
  assert.deepEqual(w, saved);
  w.rows[0].height = 30;
  assert.equal(saved.rows[0].height, 56, "a copy, not the saved object");

  const wide = S.workingCopy(saved);
  ["date", "weather", "homework", "text"].forEach((t) => S.addComp(wide.rows[0], t));
  assert.equal(S.layoutSummary(wide), "当前：1 行 · 5 个组件 · 约 56px 高（组件多会让条变宽）");
  assert.deepEqual(wide.rows[0].components[1], { type: "date", settings: {} });

  const noRows = { v: 2, rows: [] };
  const hit = S.rowAt(noRows, 3);
  assert.equal(hit.index, 0);
  assert.deepEqual(noRows.rows, [{ align: "center", height: 40, radius: 20, bgOpacity: 0.45, opacity: 1, gap: 12, components: [] }]);
  assert.equal(S.rowAt({ rows: [{}, {}] }, 5).index, 1);
  assert.equal(S.rowLabel({ components: [{ type: "clock" }, { type: "sep" }, { type: "next" }] }, 1), "第 2 行（2 个组件）");
});

test("layout editor: ticking, unticking and settings touch one type only", () => {
  const row = S.workingCopy(null).rows[0];
  S.addComp(row, "weather");
  assert.deepEqual(row.components.at(-1), { type: "weather", settings: { showTemp: true, showText: false } });
  S.removeComp(row, "lesson");
  assert.deepEqual(row.components.map((c) => c.type), ["clock", "sep", "sep", "countdown", "sep", "next", "weather"]);
  row.components.push({ type: "schedule" }, { type: "schedule", settings: { max: 3 } });
  S.setCompSetting(row, "schedule", "max", 40);
  assert.deepEqual(row.components.filter((c) => c.type === "schedule").map((c) => c.settings), [{ max: 40 }, { max: 40 }]);
  // A newly ticked component gets its own copy of the defaults.
  S.addComp(row, "days");
  S.setCompSetting(row, "days", "name", "月考");
  assert.equal(S.ALL_COMPS.find((e) => e[0] === "days")[2].name, "高考");
});

test("schedule tab: clamps, base grid by the B-week rule, effective cells and swaps", () => {
  assert.deepEqual([["35", 0, 20], ["-3", 0, 20], ["abc", 0, 20], ["", 0, 20], ["7.8", 0, 20], ["-300", -120, 120], ["90", -120, 120]]
    .map(([v, lo, hi]) => S.intIn(v, lo, hi)), [20, 0, 0, 0, 7, -120, 90]);
  assert.deepEqual(S.periodOf({ name: "第1节", start: "08:00", end: "08:40", extra: 1 }), { name: "第1节", start: "08:00", end: "08:40", kind: "class" });

  const grid = { 1: { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "数学" } } };
  const gridB = { 1: { 第1节: { s: "英语" } } };
  const weeks = { useWeeks: true, weekAnchor: "2026-09-21" };
  const monA = new Date(2026, 8, 21), monB = new Date(2026, 8, 28);
  assert.deepEqual(S.swapBase(grid, gridB, weeks, monA), grid[1]);
  assert.deepEqual(S.swapBase(grid, gridB, weeks, monB), gridB[1]);
  assert.deepEqual(S.swapBase(grid, {}, weeks, monB), grid[1], "an empty B grid falls back to A");
  assert.deepEqual(S.swapBase(grid, gridB, {}, monB), grid[1]);

  const base = grid[1];
  assert.deepEqual(S.effectiveCell(base, {}, "第1节"), { s: "语文", t: "王老师" });
  assert.deepEqual(S.effectiveCell(base, { 第1节: null }, "第1节"), null);
  assert.deepEqual(S.effectiveCell(base, { 第3节: { s: "体育" } }, "第3节"), { s: "体育", t: "" });
  assert.equal(S.effectiveCell(base, {}, "第3节"), null);

  const ov = {};
  assert.equal(S.swapPeriods(base, ov, "第1节", "第3节"), true);
  assert.deepEqual(ov, { 第1节: null, 第3节: { s: "语文", t: "王老师" } });
  const again = { 第2节: { s: "物理", t: "" } };
  assert.equal(S.swapPeriods(base, again, "第1节", "第2节"), true);
  assert.deepEqual(again, { 第1节: { s: "物理", t: "" }, 第2节: { s: "语文", t: "王老师" } });
  const none = {};
  assert.equal(S.swapPeriods(base, none, "第3节", "第4节"), false);
  assert.deepEqual(none, {});
});
