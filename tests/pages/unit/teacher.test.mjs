// Rules of the teacher portal (teacher.js): the stored list, statuses and
// figures, the menu placement, the copy message and the actor header.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const T = loadPageScript("web/app/assets/teacher.js");

test("figures: coverage rounded to a whole percent, pending never negative", () => {
  const cls = (n) => Array.from({ length: n }, (_, i) => ({ id: "c" + i }));
  const st = (...items) => Object.fromEntries(items.map((n, i) => [`c${i}`, n === null ? undefined : { ok: true, subjects: n ? 1 : 0, items: n }]));
  const cases = [
    [cls(3), st(2, 0, 0), { n: 3, d: 1, pending: 2, coverage: 33, total: 2 }],
    [cls(3), st(1, 4, 0), { n: 3, d: 2, pending: 1, coverage: 67, total: 5 }],
    [cls(3), st(1, 1, 1), { n: 3, d: 3, pending: 0, coverage: 100, total: 3 }],
    [cls(2), st(null, null), { n: 2, d: 0, pending: 2, coverage: 0, total: 0 }],
    [[], {}, { n: 0, d: 0, pending: 0, coverage: 0, total: 0 }],
  ];
  for (const [c, s, want] of cases) assert.deepEqual(T.figures(c, s), want);
});

test("statuses: subjects with entries count, empty lists do not; a refusal is a failed read", () => {
  const day = { ok: true, day: { subjects: { 数学: { entries: [{}, {}] }, 语文: { entries: [] }, 英语: { entries: [{}] }, 物理: {} } } };
  const cases = [
    [day, { ok: true, subjects: 2, items: 3 }, { state: "done", text: "今日已布置 2 科 / 3 项" }],
    [{ ok: true, day: { subjects: { 语文: { entries: [] } } } }, { ok: true, subjects: 0, items: 0 }, { state: "todo", text: "今日尚未布置" }],
    [{ ok: false, error: "班级不存在", day: day.day }, { ok: false, subjects: 0, items: 0 }, { state: "fail", text: "状态读取失败" }],
    [{ ok: true, day: "x" }, { ok: true, subjects: 0, items: 0 }, { state: "todo", text: "今日尚未布置" }],
  ];
  for (const [reply, status, text] of cases) {
    assert.deepEqual(T.statusOf(reply), status);
    assert.deepEqual(T.statusText(T.statusOf(reply)), text);
  }
  assert.deepEqual(T.statusText(undefined), { state: "wait", text: "" });
});

test("menu placement: right-aligned under the anchor, inside 8 px of the window, above when it would run off", () => {
  const a = (left, top, w = 36, h = 36) => ({ left, top, right: left + w, bottom: top + h });
  const cases = [
    [a(500, 100), 200, 150, 1240, 840, { left: 336, top: 142 }],
    [a(10, 100), 200, 150, 1240, 840, { left: 8, top: 142 }], // not past the left edge
    [a(1230, 100, 40), 200, 150, 1240, 840, { left: 1032, top: 142 }], // not past the right edge
    [a(500, 700), 200, 150, 1240, 840, { left: 336, top: 544 }], // above the anchor
    [a(500, 60, 36, 30), 200, 150, 1240, 200, { left: 336, top: 8 }], // no room either way
    [a(500, 640), 200, 150, 1240, 840, { left: 336, top: 682 }], // ends exactly at 832: stays below
  ];
  for (const [anchor, w, h, ww, wh, want] of cases) assert.deepEqual(T.menuPosition(anchor, w, h, ww, wh), want, JSON.stringify(anchor));
});

test("the stored class list is read defensively", () => {
  const cases = [
    ['[{"id":"e27-3","code":" ab12 ","name":"高二（3）班","campusName":"东校区"}]', [{ id: "e27-3", code: "AB12", name: "高二（3）班", campusName: "东校区" }]],
    ["not json", []],
    [null, []],
    ['{"id":"e27-3"}', []],
    ['[null, 3, "x", {"name":"no id"}, {"id":""}, {"id":"a","code":7}, {"id":"a","code":"dup"}]', [{ id: "a", code: "7", name: "", campusName: "" }]],
    ['[{"id":"b","name":{"x":1}}]', [{ id: "b", code: "", name: "", campusName: "" }]],
  ];
  for (const [raw, want] of cases) assert.deepEqual(T.parseClasses(raw), want, String(raw));
  assert.equal(T.label({ name: "高二（3）班", campusName: "东校区" }), "东校区 · 高二（3）班");
  assert.equal(T.label({ name: "高二（3）班" }), "高二（3）班");
});

test("copy message: added entries summed, failed classes counted", () => {
  const cases = [
    [[{ added: 2 }, { added: 3 }], "复制完成：新增 5 条", 0],
    [[{ added: 2 }, { error: "班级码不正确" }, { error: "班级不存在" }], "复制完成：新增 2 条，2 个班失败", 2],
    [[{ added: 0 }], "复制完成：新增 0 条", 0],
    ["x", "复制完成：新增 0 条", 0],
    [[{ added: "3" }, null], "复制完成：新增 0 条", 0],
  ];
  for (const [results, text, failed] of cases) assert.deepEqual(T.copyMessage(results), { text, failed });
});

test("actor header and editor address: percent-encoded, never a broken header", () => {
  assert.equal(T.actorHeader("李老师"), "%E6%9D%8E%E8%80%81%E5%B8%88");
  assert.equal(T.actorHeader(""), "");
  assert.equal(T.actorHeader("\ud800"), "");
  assert.equal(T.editorQuery({ id: "e27 3&x", code: "A/1" }), "embed=1&class=e27%203%26x&code=A%2F1");
});

test("signature line: one 老师, never two; no name is 未署名老师", () => {
  const cases = [["李明", "李明 老师"], ["张老师", "张老师"], [" 王老师 ", "王老师"], ["老师", "老师"], ["", "未署名老师"], ["  ", "未署名老师"], [undefined, "未署名老师"]];
  for (const [name, line] of cases) assert.equal(T.signLabel(name), line, JSON.stringify(name));
});
