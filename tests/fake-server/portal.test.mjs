// The fake server's timetable recognition and homework copy.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { startFakeServer } from "./server.mjs";
import { recognise } from "./portal-api.mjs";

let fake;
before(async () => { fake = await startFakeServer({ port: 0 }); });
after(() => fake.close());
beforeEach(() => fake.reset());

const call = async (p, body, headers = {}) => {
  const r = await fetch(fake.url + p, {
    method: "POST", headers: { "Content-Type": "application/json", "X-Class-Code": "246810", ...headers }, body: JSON.stringify(body),
  });
  return r.json();
};
const dataUrl = (type, s) => `data:${type};base64,${Buffer.from(s, "utf8").toString("base64")}`;

test("recognition: tab, comma and blank separated tables, lessons with teachers, unknown rows", () => {
  const periods = [{ name: "第1节" }, { name: "第2节" }];
  const cases = [
    ["节次\t周一\t周二\t周三\n第1节\t语文（王老师）\t数学\t\n第9节\t英语\t\t", { 1: { 第1节: { s: "语文", t: "王老师" } }, 2: { 第1节: { s: "数学", t: "" } } }, 2, ["第9节"]],
    ['节次,星期一,星期二,星期三\n第2节,"物理,实验",化学/陈老师,—', { 1: { 第2节: { s: "物理,实验", t: "" } }, 2: { 第2节: { s: "化学", t: "陈老师" } } }, 2, []],
    ["节次　　一　　二　　三\n第1节  生物 杨老师  —  地理", { 1: { 第1节: { s: "生物", t: "杨老师" } }, 3: { 第1节: { s: "地理", t: "" } } }, 2, []],
    ["没有表头的一行\n第1节\t语文", {}, 0, []],
  ];
  for (const [source, grid, cells, unmatched] of cases) {
    const out = recognise(source, periods);
    assert.deepEqual(out.grid, grid, source);
    assert.equal(out.report.cells, cells, source);
    assert.deepEqual(out.report.unmatchedRows, unmatched, source);
  }
  // A class without periods takes the rows that carry times, as detected periods.
  const out = recognise("节次\t周一\t周二\t周三\n早读 7:30-7:50\t英语\t语文\t\n第1节 08:00–08:45\t数学\t\t\n第2节\t物理\t\t", []);
  assert.deepEqual(out.report.detectedPeriods, [
    { name: "早读", start: "07:30", end: "07:50", kind: "class" },
    { name: "第1节", start: "08:00", end: "08:45", kind: "class" },
  ]);
  assert.deepEqual(Object.keys(out.grid["1"]), ["早读", "第1节"]);
  assert.deepEqual(out.report.unmatchedRows, ["第2节"]);
});

test("parse endpoint: text and files; spreadsheets and other files get a readable refusal; the class code is checked", async () => {
  const tsv = "节次\t周一\t周二\t周三\n第1节\t语文\t数学\t英语";
  const cases = [
    [{ class: "e27-3", text: tsv }, {}, 3],
    [{ class: "e27-3", name: "课表.tsv", file: dataUrl("text/tab-separated-values", "\uFEFF" + tsv) }, {}, 3],
    [{ class: "e27-3", name: "kb.CSV", file: dataUrl("text/csv", tsv.replace(/\t/g, ",")) }, {}, 3],
    [{ class: "e27-3", name: "课表.xlsx", file: dataUrl("application/octet-stream", "PK") }, {}, /Excel.*CSV/],
    [{ class: "e27-3", name: "课表.pdf", file: dataUrl("application/pdf", "%PDF") }, {}, /不支持的文件类型/],
    [{ class: "e27-3", text: "随便写的几个字" }, {}, /没识别出课表/],
    [{ class: "e27-3", text: tsv }, { "X-Class-Code": "000000" }, /班级码不正确/],
  ];
  for (const [body, headers, want] of cases) {
    const r = await call("/api/schedule/parse", body, headers);
    if (typeof want === "number") {
      assert.equal(r.ok, true, JSON.stringify(r));
      assert.equal(r.report.cells, want);
      assert.deepEqual(r.grid["2"], { 第1节: { s: "数学", t: "" } });
    } else {
      assert.equal(r.ok, false);
      assert.match(r.error, want, body.name || body.text);
    }
  }
});

test("copy: per-target results, entries a target has are skipped, the actor is recorded decoded", async () => {
  const date = fake.today();
  const e = (x) => ({ k: "", t: "", x, r: "", s: null });
  fake.addHomework("e27-3", date, "数学", [e("练习册 P12"), e("订正")]);
  fake.addHomework("e27-3", date, "语文", [e("背诵")]);
  fake.addHomework("e27-1", date, "数学", [e("订正")]);
  fake.seed({ classes: { "e27-2": { code: "802468" } } });
  const codes = { "e27-3": "246810", "e27-1": "135791", "e27-2": "999999" };
  const r = await call("/api/teacher/copy", { date, from: "e27-3", to: ["e27-1", "e27-2", "nope"], codes }, { "X-Actor": encodeURIComponent("李老师") });
  assert.equal(r.ok, true);
  assert.deepEqual(r.results, [{ class: "e27-1", added: 2 }, { class: "e27-2", error: "班级码不正确" }, { class: "nope", error: "班级不存在" }]);
  const day = fake.state.classes["e27-1"].days[date].subjects;
  assert.deepEqual(day["数学"].entries.map((x) => x.x), ["订正", "练习册 P12"]);
  assert.equal(day["数学"].actor, "李老师");
  assert.equal(day["语文"].actor, "李老师");
  // Again: nothing new.
  const again = await call("/api/teacher/copy", { date, from: "e27-3", to: ["e27-1"], codes });
  assert.deepEqual(again.results, [{ class: "e27-1", added: 0 }]);

  const refusals = [
    [{ date, from: "e27-3", to: ["e27-1"], codes: { ...codes, "e27-3": "1" } }, {}, "班级码不正确"],
    [{ date: "2026/09/01", from: "e27-3", to: ["e27-1"], codes }, {}, "日期格式不正确"],
    [{ date, from: "e27-3", to: [], codes }, {}, "请求格式不正确"],
    [{ date, from: "e27-3", to: ["e27-1"], codes }, { "X-Actor": "%E6%9D%8E%" }, "署名格式不正确"],
  ];
  for (const [body, headers, error] of refusals) {
    const x = await call("/api/teacher/copy", body, headers);
    assert.deepEqual([x.ok, x.error], [false, error]);
  }
});

test("demo data: every class's edit password is what the teacher portal's hint asks for", async () => {
  const { demoSeed, DEMO_PASS } = await import("./demo.mjs");
  const { defaultState } = await import("./state.mjs");
  const html = (await import("node:fs")).readFileSync(new URL("../../web/app/teacher.html", import.meta.url), "utf8");
  assert.match(html, /6 位数字，由班主任或课代表持有/);
  const seed = demoSeed("2026-09-21");
  const ids = Object.keys(defaultState().classes);
  assert.deepEqual(Object.keys(seed.classes).sort(), ids.sort());
  for (const id of ids) assert.match(seed.classes[id].editPass, /^\d{6}$/, id);
  assert.equal(seed.classes["e27-3"].editPass, DEMO_PASS);
});
