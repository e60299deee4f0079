// The fake server's endpoints of the homework editor: timetable recognition,
// the signature book's checks, signer headers and edits that keep their time.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { startFakeServer } from "./server.mjs";
import { parseTimetable } from "./editor-rules.mjs";

let fake;
before(async () => { fake = await startFakeServer({ port: 0 }); });
after(() => fake.close());
beforeEach(() => fake.reset());

const CODE = { "X-Class-Code": "246810" };
const call = async (method, p, body, headers = CODE) => {
  const r = await fetch(fake.url + p, {
    method,
    headers: { ...(body ? { "Content-Type": "application/json" } : {}), ...headers },
    body: body ? JSON.stringify(body) : undefined,
  });
  return r.json();
};
const dataUrl = (text) => "data:text/csv;base64," + Buffer.from(text, "utf8").toString("base64");

test("recognition: text, CSV and TSV files against the class's periods; refusals", async () => {
  const csv = "\uFEFF节次,周一,周二,周三\n第1节(08:00-08:45),语文(王老师),\"数学（李老师）\",—\n第9节,物理,物理,物理\n";
  const file = await call("POST", "/api/schedule/parse", { class: "e27-3", file: dataUrl(csv), name: "课表.csv" });
  assert.equal(file.ok, true, JSON.stringify(file));
  assert.deepEqual(file.grid, { 1: { 第1节: { s: "语文", t: "王老师" } }, 2: { 第1节: { s: "数学", t: "李老师" } } });
  assert.deepEqual(file.report, {
    cells: 2, days: 2, unmatchedRows: ["第9节"],
    detectedPeriods: [{ name: "第1节", start: "08:00", end: "08:45", kind: "class" }],
  });

  const tsv = "\t周一\t周二\t周三\n第2节\t英语\t\t化学\n";
  const t = await call("POST", "/api/schedule/parse", { class: "e27-3", file: dataUrl(tsv), name: "a.TSV" });
  assert.deepEqual(t.grid, { 1: { 第2节: { s: "英语", t: "" } }, 3: { 第2节: { s: "化学", t: "" } } });

  const pasted = await call("POST", "/api/schedule/parse", { class: "e27-3", text: "节次  周一  周二  周三\n第3节  历史  地理  生物" });
  assert.equal(pasted.report.cells, 3);

  const cases = [
    [{ class: "e27-3", text: "周一 周二\n第1节 语文 数学" }, CODE, "没有识别出课表"],
    [{ class: "e27-3", file: dataUrl("x"), name: "课表.xlsx" }, CODE, "暂不能读取 Excel 文件，请另存为 CSV 后上传"],
    [{ class: "e27-3", file: "nonsense", name: "a.csv" }, CODE, "文件格式不正确"],
    [{ class: "e27-3", text: csv }, {}, "班级码不正确"],
    [{ class: "e27-3" }, CODE, "请求格式不正确"],
  ];
  for (const [body, headers, error] of cases) {
    const r = await call("POST", "/api/schedule/parse", body, headers);
    assert.deepEqual([r.ok, r.error], [false, error], JSON.stringify(body).slice(0, 60));
  }
});

test("recognition: a class without periods takes them from the rows' times", () => {
  const out = parseTimetable("\t周一\t周二\t周三\n第1节 8:00-8:40\t语文\t数学\t英语\n午休\t\t\t\n", []);
  assert.deepEqual(out.report.detectedPeriods, [{ name: "第1节", start: "08:00", end: "08:40", kind: "class" }]);
  assert.deepEqual(out.report.unmatchedRows, ["午休"]);
  assert.deepEqual(out.grid["3"], { 第1节: { s: "英语", t: "" } });
});

test("signature book: edit password, real names and the composed role", async () => {
  const add = (extra) => call("POST", "/api/reps", { class: "e27-3", role: "课代表", subject: "数学", custom: "", name: "李华", pass: "3333", ...extra });
  const cases = [
    [{ pass: "0000" }, "编辑密码不正确"],
    [{ name: "测试员" }, "请填写真实姓名（不要用测试或占位字样）"],
    [{ name: "张" }, "姓名至少 2 个字"],
    [{ role: "自定义", custom: " " }, "请填写职务名称"],
  ];
  for (const [extra, error] of cases) assert.deepEqual(Object.values(await add(extra)), [false, error], JSON.stringify(extra));
  for (const extra of [{}, { role: "老师", subject: "语文", name: "Anna·Lee" }, { role: "自定义", custom: "卫生委员", name: "王芳" }, { role: "班长", subject: "", name: "张伟" }]) {
    assert.equal((await add(extra)).ok, true, JSON.stringify(extra));
  }
  const book = await call("GET", "/api/reps?class=e27-3");
  assert.deepEqual(book.reps.map((r) => [r.role, r.name]), [["数学课代表", "李华"], ["语文老师", "Anna·Lee"], ["卫生委员", "王芳"], ["班长", "张伟"]]);
  assert.ok(book.reps.every((r) => !("pass" in r)));
});

test("writes: the signer's headers are decoded and kept; malformed ones are refused; an edit keeps its time", async () => {
  const date = "2026-05-11";
  const signer = { ...CODE, "X-Actor": encodeURIComponent("李华"), "X-Actor-Role": encodeURIComponent("数学课代表") };
  fake.setClock({ now: Date.UTC(2026, 4, 11, 0, 0) });
  const first = await call("PUT", "/api/subject", { class: "e27-3", date, subject: "数学", entries: [{ k: "作业", x: "作业 P5" }, { x: "订正" }] }, signer);
  const at = first.day.subjects.数学.entries[0].at;
  assert.deepEqual([first.day.subjects.数学.actor, first.day.subjects.数学.actorRole], ["李华", "数学课代表"]);

  fake.setClock({ now: Date.UTC(2026, 4, 11, 2, 0) });
  const edited = await call("PUT", "/api/subject", {
    class: "e27-3", date, subject: "数学",
    entries: [{ k: "作业", x: "作业 P6", src: { k: "作业", t: "", x: "作业 P5" } }, { k: "作业", x: "作业 P7", src: null }, { x: "订正", at: first.day.subjects.数学.entries[1].at }],
  }, signer);
  const e = edited.day.subjects.数学.entries;
  assert.equal(e[0].at, at, "the edited entry keeps its time");
  assert.notEqual(e[1].at, at, "an added entry gets the time of the save");
  assert.ok(e.every((x) => !("src" in x)));

  for (const [method, p, body] of [
    ["PUT", "/api/subject", { class: "e27-3", date, subject: "语文", entries: [{ x: "a" }] }],
    ["PUT", "/api/order", { class: "e27-3", date, order: ["数学"] }],
    ["DELETE", `/api/subject?confirm=1&class=e27-3&date=${date}&subject=数学`],
  ]) {
    const r = await call(method, p, body, { ...CODE, "X-Actor": "%E6%9D" });
    assert.deepEqual([r.ok, r.error], [false, "署名格式不正确"], `${method} ${p}`);
  }
  const del = await call("DELETE", `/api/subject?confirm=1&class=e27-3&date=${date}&subject=${encodeURIComponent("数学")}`, undefined, signer);
  assert.equal(del.ok, true);
  const last = fake.state.classes["e27-3"].changes.at(-1);
  assert.deepEqual([last.action, last.subject], ["del", "数学"]);
});
