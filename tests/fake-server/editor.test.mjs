// The fake server as the homework editor uses it: timetable recognition, the
// signature book's checks, signer headers and edits that keep their time.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { startFakeServer } from "./server.mjs";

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

test("recognition as the homework editor reads it: cells, days, periods from the rows' times", async () => {
  fake.state.classes["e27-3"].schedule.periods = [];
  const csv = "节次,周一,周二,周三\n第1节 08:00-08:40,语文（王老师）,数学,英语\n第2节 08:50-09:30,物理,—,化学\n";
  const r = await call("POST", "/api/schedule/parse", { class: "e27-3", file: dataUrl(csv), name: "双周.csv" });
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.deepEqual([r.report.cells, r.report.days, r.report.unmatchedRows], [5, 3, []]);
  assert.deepEqual(r.report.detectedPeriods.map((p) => [p.name, p.start, p.end]), [["第1节", "08:00", "08:40"], ["第2节", "08:50", "09:30"]]);
  assert.deepEqual(r.grid["1"], { 第1节: { s: "语文", t: "王老师" }, 第2节: { s: "物理", t: "" } });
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
