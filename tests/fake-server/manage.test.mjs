// The fake server's back office: the pass-phrase check, classes, the
// operation log, the figures, the calendar and the exports.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { startFakeServer } from "./server.mjs";
import { seedManageFixture, FIXTURE_CLASSES } from "./manage-fixture.mjs";
import { addDays } from "./state.mjs";

let fake;
before(async () => { fake = await startFakeServer({ port: 0 }); });
after(() => fake.close());
beforeEach(() => fake.reset());

const ADMIN = { "X-HW-Admin": "admin-pass" };
const call = async (method, p, { body, headers = ADMIN } = {}) => {
  const r = await fetch(fake.url + p, {
    method,
    headers: { ...(body ? { "Content-Type": "application/json" } : {}), ...headers },
    body: body ? JSON.stringify(body) : undefined,
  });
  const type = r.headers.get("content-type") || "";
  return { status: r.status, type, json: type.includes("json") ? await r.json() : null, text: type.includes("json") ? "" : await r.text() };
};
const logs = () => fake.state.manage.logs;

test("every back-office request needs the pass phrase; a wrong one is logged, never the phrase", async () => {
  const endpoints = [
    ["GET", "/api/manage/summary"], ["GET", "/api/manage/classes?page=1&pageSize=20"], ["PUT", "/api/manage/class", {}],
    ["DELETE", "/api/manage/class?id=e27-1"], ["PUT", "/api/manage/code", { id: "e27-1", code: "" }],
    ["PUT", "/api/manage/editpass", { id: "e27-1", pass: "" }], ["PUT", "/api/manage/ack", { id: "e27-1" }],
    ["DELETE", "/api/manage/subject?class=e27-1&date=2026-05-11&subject=数学"], ["GET", "/api/manage/logs?limit=50"],
    ["GET", "/api/manage/calendar"], ["PUT", "/api/manage/calendar", { op: "del", dates: [] }],
    ["PUT", "/api/manage/calendar/sync", { year: "2026" }], ["PUT", "/api/manage/calendar/apply", { entries: [] }],
    ["GET", "/api/manage/export.csv"], ["GET", "/api/manage/export.json"],
  ];
  for (const [method, p, body] of endpoints) {
    for (const headers of [{}, { "X-HW-Admin": "wrong" }, { "X-HW-Admin": "Admin-Pass" }]) {
      const r = await call(method, p, { body, headers });
      assert.deepEqual([r.status, r.json && r.json.error], [401, "管理员口令不正确"], `${method} ${p} ${JSON.stringify(headers)}`);
    }
  }
  assert.ok(fake.state.classes["e27-1"], "nothing was deleted");
  const refused = logs().filter((l) => l.action === "manage.auth.fail");
  assert.equal(refused.length, endpoints.length * 2, "each wrong phrase is logged; a missing one is not");
  assert.ok(refused.every((l) => l.status === 401 && l.detail === "口令错误" && !JSON.stringify(l).includes("wrong")));
  for (const [method, p, body] of endpoints.slice(0, 2)) assert.equal((await call(method, p, { body })).status, 200);
});

test("the 240-class school: pages, filters and the search", async () => {
  seedManageFixture(fake);
  assert.equal(Object.keys(fake.state.classes).length, FIXTURE_CLASSES);
  assert.equal(fake.state.classes["e27-3"].code, "246810", "seeded classes keep their codes");
  const page = async (q) => (await call("GET", `/api/manage/classes?${q}`)).json;
  const p6 = await page("page=6&pageSize=20");
  assert.deepEqual([p6.total, p6.pages, p6.page, p6.classes.length], [240, 12, 6, 20]);
  assert.deepEqual(Object.keys(p6.classes[0]).sort(), ["campus", "code", "cohort", "editPass", "id", "name", "num", "timetable"]);
  assert.deepEqual([(await page("page=99&pageSize=100")).page, (await page("page=0&pageSize=100")).page], [3, 1]);
  const first = await page("page=1&pageSize=200");
  assert.equal(first.classes.length, 200);
  assert.equal(first.classes[0].id, "e26-1");
  const west27 = await page("page=1&pageSize=100&campus=west&cohort=2027");
  assert.equal(west27.total, 40);
  assert.ok(west27.classes.every((c) => c.campus === "west" && c.cohort === 2027));
  const byCode = await page("page=1&pageSize=20&q=246810");
  assert.deepEqual(byCode.classes.map((c) => c.id), ["e27-3"]);
  const byNum = await page("page=1&pageSize=20&q=3&campus=east&cohort=2027");
  assert.ok(byNum.classes.some((c) => c.id === "e27-3"));
});

test("classes: create, codes and passwords, acknowledgement, delete; the log keeps no secret", async () => {
  const cases = [
    [{ campus: "east", cohort: "2028", num: 0 }, "班号须为 1-60 的整数"],
    [{ campus: "east", cohort: "2028", num: 61 }, "班号须为 1-60 的整数"],
    [{ campus: "east", cohort: "2028", num: 1.5 }, "班号须为 1-60 的整数"],
    [{ campus: "east", cohort: "2028", num: "5" }, "班号须为 1-60 的整数"],
    [{ campus: "north", cohort: "2028", num: 5 }, "校区不存在"],
    [{ campus: "east", cohort: "1999", num: 5 }, "届别不存在"],
    [{ campus: "east", cohort: "2027", num: 3 }, "该班级已存在"],
  ];
  for (const [body, error] of cases) assert.equal((await call("PUT", "/api/manage/class", { body })).json.error, error, JSON.stringify(body));
  const made = (await call("PUT", "/api/manage/class", { body: { campus: "east", cohort: "2028", num: 5 } })).json;
  assert.equal(made.class.name, "高一（5）班");
  assert.match(made.class.code, /^\d{6}$/);
  const id = made.class.id;
  assert.equal(fake.state.classes[id].cohort, 2028);

  const code = (c) => call("PUT", "/api/manage/code", { body: { id, code: c } });
  assert.equal((await code("abc")).json.error, "班级码须为 4-12 位数字或字母");
  assert.equal((await code("246810")).json.error, "班级码已被其他班级使用");
  assert.equal((await code(" Ab12cd ")).json.class.code, "Ab12cd");
  assert.match((await code("")).json.class.code, /^\d{6}$/);
  const pass = (p) => call("PUT", "/api/manage/editpass", { body: { id, pass: p } });
  assert.equal((await pass("12ab")).json.error, "布置密码须为 4-12 位数字");
  assert.equal((await pass("24680")).json.class.editPass, "24680");
  assert.match((await pass("")).json.class.editPass, /^\d{6}$/);

  fake.state.classes["e27-3"].ackId = 9;
  assert.equal((await call("PUT", "/api/manage/ack", { body: { id: "e27-3" } })).json.ok, true);
  assert.equal(fake.state.classes["e27-3"].ackId, 0);
  assert.deepEqual((await call("DELETE", `/api/manage/class?id=${id}`)).json, { ok: true, removed: true });
  assert.equal(fake.state.classes[id], undefined);
  assert.equal((await call("DELETE", `/api/manage/class?id=${id}`)).json.error, "班级不存在");

  const written = logs().filter((l) => l.status === 200).map((l) => [l.action, l.classId, l.actor]);
  assert.deepEqual(written, [
    ["manage.class.add", id, "管理员"],
    ["manage.code", id, "管理员"], ["manage.code", id, "管理员"],
    ["manage.editpass", id, "管理员"], ["manage.editpass", id, "管理员"],
    ["manage.ack.reset", "e27-3", "管理员"],
    ["manage.class.del", id, "管理员"],
  ]);
  const secrets = ["Ab12cd", "24680", fake.state.classes["e27-3"].code];
  assert.ok(logs().every((l) => secrets.every((s) => !JSON.stringify(l).includes(s))));
});

test("the operation log: writes of every page, refusals, the cursor, groups and search", async () => {
  const code = { "X-Class-Code": "246810", "X-Actor": encodeURIComponent("李华"), "X-Actor-Role": encodeURIComponent("数学课代表") };
  await call("PUT", "/api/subject", { body: { class: "e27-3", date: "2026-05-11", subject: "数学", entries: [{ x: "P1" }, { x: "P2" }] }, headers: code });
  await call("POST", "/api/edit/verify", { body: { class: "e27-3", pass: "bad" }, headers: {} });
  await call("POST", "/api/edit/verify", { body: { class: "e27-3", pass: "3333" }, headers: {} });
  await call("POST", "/api/bind/verify", { body: { campus: "east", cohort: 2027, num: 3, code: "246810" }, headers: {} });
  await call("GET", "/api/schedule?class=e27-3", { headers: { "X-Class-Code": "246810" } });
  const rows = logs().map((l) => [l.action, l.classId, l.status, l.actor, l.role, l.detail]);
  assert.deepEqual(rows, [
    ["homework.set", "e27-3", 200, "李华", "数学课代表", "数学 2026-05-11 · 2 条"],
    ["edit.fail", "e27-3", 403, "", "", "编辑密码不正确"],
    ["edit.ok", "e27-3", 200, "", "", ""],
    ["bind.ok", "e27-3", 200, "", "", ""],
  ]);
  assert.match(logs()[0].at, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$/);
  assert.equal(logs()[0].ip, "127.0.0.1");

  fake.seed({ manage: { logs: Array.from({ length: 120 }, (_, i) => ({ id: i + 1, action: i % 3 ? "homework.set" : "bind.ok", classId: "e27-3", status: 200, at: "2026-05-11T08:00:00", ip: `10.0.0.${i}`, actor: "", role: "", detail: "" })) } });
  const get = async (q) => (await call("GET", `/api/manage/logs?${q}`)).json;
  const p1 = await get("limit=50");
  assert.deepEqual([p1.logs.length, p1.logs[0].id, p1.logs[49].id, p1.hasMore], [50, 120, 71, true]);
  const p3 = await get("limit=50&before=21");
  assert.deepEqual([p3.logs.length, p3.logs[0].id, p3.hasMore], [20, 20, false]);
  const binds = await get("action=bind&limit=50");
  assert.ok(binds.logs.every((l) => l.action === "bind.ok") && binds.logs.length === 40);
  assert.deepEqual((await get("q=10.0.0.119&limit=50")).logs.map((l) => l.id), [120]);
  assert.equal((await get("action=bin&limit=50")).logs.length, 0, "a group is a whole prefix");
});

test("summary figures from the classes, their homework and the log", async () => {
  const today = fake.today();
  fake.seed({ classes: { "w27-2": { timetable: "/t.jpg" }, "e27-1": { ackId: 3 } } });
  const at = (d, h) => { const [y, m, dd] = d.split("-").map(Number); return new Date(y, m - 1, dd, h, 5).toISOString(); };
  const put = (id, date, subject, n, hour) => {
    fake.state.classes[id].days[date] = { order: [], subjects: { ...(fake.state.classes[id].days[date] || {}).subjects, [subject]: { updatedAt: at(date, hour), actor: "", actorRole: "", entries: Array.from({ length: n }, () => ({ x: "x", at: at(date, hour) })) } } };
  };
  put("e27-3", today, "数学", 2, 17);
  put("e27-3", addDays(today, -1), "语文", 1, 9);
  put("e27-1", addDays(today, -3), "数学", 3, 17);
  put("w27-1", addDays(today, -10), "英语", 4, 12);
  put("w27-1", addDays(today, -40), "英语", 5, 12);
  put("w27-1", addDays(today, 2), "物理", 1, 12);
  fake.seed({ manage: { logs: [
    { id: 1, action: "homework.set", classId: "e27-3", status: 200, at: `${today}T08:00:00`, actor: "李华", detail: "数学" },
    { id: 2, action: "bind.fail", classId: "", status: 403, at: `${addDays(today, -2)}T08:00:00`, actor: "" },
    { id: 3, action: "homework.set", classId: "e27-1", status: 200, at: `${addDays(today, -9)}T08:00:00`, actor: "王老师" },
  ] } });
  const s = (await call("GET", "/api/manage/summary")).json;
  assert.deepEqual(
    [s.total, s.byCampus, s.byCohort, s.todayActive, s.entriesToday, s.active7, s.silent7, s.entries30, s.entriesTotal, s.subjectsTotal, s.withTimetable, s.bound, s.acts7, s.actors7],
    [6, { east: 4, west: 2 }, { 2027: 5, 2028: 1 }, 1, 2, 2, 4, 10, 16, 4, 1, 1, 2, 1],
  );
  assert.deepEqual(s.silentList, ["东校区 高二（2）班", "东校区 高一（1）班", "西校区 高二（1）班", "西校区 高二（2）班"]);
  assert.equal(s.series.length, 14);
  assert.deepEqual(s.series.at(-1), { date: today, entries: 2, classes: 1 });
  assert.deepEqual(s.series.find((d) => d.date === addDays(today, -10)), { date: addDays(today, -10), entries: 4, classes: 1 });
  assert.deepEqual([s.hours[17], s.hours[9], s.hours[12]], [5, 1, 4]);
  assert.deepEqual(s.subjects.map((x) => [x.subject, x.entries, x.classes]), [["数学", 5, 2], ["英语", 4, 1], ["语文", 1, 1]]);
  assert.deepEqual(s.topClasses, [{ name: "西校区 高二（1）班", entries: 4 }, { name: "东校区 高二（1）班", entries: 3 }, { name: "东校区 高二（3）班", entries: 3 }]);
  assert.deepEqual(s.recent.map((r) => [r.action, r.class, r.status]), [["homework.set", "东校区 高二（1）班", 200], ["bind.fail", "", 403], ["homework.set", "东校区 高二（3）班", 200]]);
});

test("calendar: ranges, deletions, the sync preview and apply", async () => {
  const put = (body) => call("PUT", "/api/manage/calendar", { body });
  assert.equal((await put({ op: "range", from: "2026-07-11", to: "", name: " 暑假 ", off: true })).json.written, 1);
  assert.equal((await put({ op: "range", from: "2026-07-13", to: "2026-07-15", name: "", off: false })).json.written, 3);
  assert.equal((await put({ op: "range", from: "2026-07-15", to: "2026-07-13", name: "", off: true })).json.error, "结束日期早于开始日期");
  assert.equal((await put({ op: "range", from: "2026-02-30", off: true })).json.error, "日期格式不正确");
  assert.equal((await put({ op: "range", from: "2026-07-01", off: "yes" })).json.error, "请求格式不正确");
  let cal = (await call("GET", "/api/manage/calendar")).json;
  assert.deepEqual(cal.entries.map((e) => [e.date, e.name, e.off, e.source]), [
    ["2026-07-11", "暑假", true, "手工录入"], ["2026-07-13", "", false, "手工录入"], ["2026-07-14", "", false, "手工录入"], ["2026-07-15", "", false, "手工录入"],
  ]);
  assert.deepEqual([cal.years, cal.stat], [[2026], { 2026: { off: 1, work: 3 } }]);
  assert.deepEqual(fake.state.site.calendar, { holidays: ["2026-07-11"], schoolDays: ["2026-07-13", "2026-07-14", "2026-07-15"] });
  assert.equal((await put({ op: "del", dates: ["2026-07-14", "2026-07-15", "2026-01-01"] })).json.deleted, 2);

  // The source says 2026-07-13 is a day off and knows nothing of 2026-07-11.
  fake.seed({ manage: { statutory: { 2026: [{ date: "2026-07-12", name: "A", off: true }, { date: "2026-07-13", name: "A", off: true }] } } });
  const sync = (await call("PUT", "/api/manage/calendar/sync", { body: { year: "2026" } })).json;
  assert.deepEqual([sync.remoteCount, sync.add, sync.update, sync.keep], [2,
    [{ date: "2026-07-12", name: "A", off: true }],
    [{ date: "2026-07-13", name: "A", off: true, oldOff: false }],
    [{ date: "2026-07-11", name: "暑假", off: true }]]);
  assert.equal((await call("PUT", "/api/manage/calendar/sync", { body: { year: "1990" } })).json.error, "数据源暂无 1990 年的安排");
  const applied = (await call("PUT", "/api/manage/calendar/apply", { body: { entries: [...sync.add, ...sync.update] } })).json;
  assert.equal(applied.written, 2);
  cal = (await call("GET", "/api/manage/calendar")).json;
  assert.deepEqual(cal.entries.map((e) => [e.date, e.off, e.source]), [["2026-07-11", true, "手工录入"], ["2026-07-12", true, "国务院办公厅"], ["2026-07-13", true, "国务院办公厅"]]);
  const again = (await call("PUT", "/api/manage/calendar/sync", { body: { year: "2026" } })).json;
  assert.deepEqual([again.add.length, again.update.length], [0, 0]);
  // The built-in table knows this year's holidays.
  fake.reset();
  const builtin = (await call("PUT", "/api/manage/calendar/sync", { body: { year: "2026" } })).json;
  assert.ok(builtin.add.some((e) => e.date === "2026-10-01" && e.name === "国庆节" && e.off));
  assert.ok(builtin.add.some((e) => e.date === "2026-10-10" && !e.off));
});

test("exports: a CSV of the class codes and a JSON backup", async () => {
  const csv = await call("GET", "/api/manage/export.csv");
  assert.equal(csv.status, 200);
  assert.match(csv.type, /^text\/csv/);
  const lines = csv.text.replace(/^\uFEFF/, "").trim().split("\r\n");
  assert.equal(lines[0], "校区,届,班级,班级码,布置密码,课程表状态");
  assert.ok(lines.includes("东校区,2027届,高二（3）班,246810,3333,未上传"));
  assert.equal(lines.length, 7);
  const json = (await call("GET", "/api/manage/export.json")).json;
  assert.equal(json.classes.length, 6);
});
