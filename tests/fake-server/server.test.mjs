import { test, before, after, beforeEach, mock } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import net from "node:net";
import { startFakeServer, REPO, DEMO_PORT } from "./server.mjs";

let fake;
before(async () => { fake = await startFakeServer({ port: 0, browserMode: true }); });
after(() => fake.close());
beforeEach(() => fake.reset());

const call = async (method, p, { body, headers = {} } = {}) => {
  const r = await fetch(fake.url + p, {
    method,
    headers: { ...(body ? { "Content-Type": "application/json" } : {}), ...headers },
    body: body ? JSON.stringify(body) : undefined,
  });
  const type = r.headers.get("content-type") || "";
  return { status: r.status, headers: r.headers, json: type.includes("json") ? await r.json() : null, text: type.includes("json") ? "" : await r.text() };
};

test("cross-origin answers: local origin and loopback echoed, others not", async () => {
  for (const [origin, allowed] of [["qvl://app", true], ["http://127.0.0.1:5173", true], ["https://evil.example", false], ["http://localhost:80", false]]) {
    const pre = await call("OPTIONS", "/api/subject", { headers: { Origin: origin, "Access-Control-Request-Method": "PUT", "Access-Control-Request-Headers": "x-class-code,content-type" } });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get("access-control-allow-origin"), allowed ? origin : null, origin);
    if (allowed) {
      assert.match(pre.headers.get("access-control-allow-methods"), /PUT/);
      for (const h of ["X-Class-Code", "X-Actor", "X-Actor-Role", "X-HW-Admin", "Content-Type"]) {
        assert.match(pre.headers.get("access-control-allow-headers"), new RegExp(h));
      }
    }
    const get = await call("GET", "/api/bootstrap", { headers: { Origin: origin } });
    assert.equal(get.headers.get("access-control-allow-origin"), allowed ? origin : null);
  }
});

test("checks: unknown class, class code, edit password, admin pass phrase", async () => {
  const cases = [
    ["GET", "/api/schedule?class=nope", {}, {}, "班级不存在"],
    ["GET", "/api/schedule?class=e27-3", {}, {}, "班级码不正确"],
    ["GET", "/api/schedule?class=e27-3", {}, { "X-Class-Code": "000000" }, "班级码不正确"],
    ["GET", "/api/schedule?class=e27-3", {}, { "X-Class-Code": "246810" }, null],
    ["GET", "/api/day?class=e27-3&date=2026-05-11", {}, {}, null],
    ["GET", "/api/day?class=e27-3&date=2026-05-11", {}, { "X-Class-Code": "999" }, "班级码不正确"],
    ["POST", "/api/edit/verify", { class: "e27-3", pass: "x" }, {}, "编辑密码不正确"],
    ["POST", "/api/edit/verify", { class: "e27-3", pass: "3333" }, {}, null],
    ["PUT", "/api/periods", { class: "e27-3", pass: "bad", periods: [] }, { "X-Class-Code": "246810" }, "编辑密码不正确"],
    ["GET", "/api/reps?class=e27-3&all=1", {}, { "X-HW-Admin": "wrong" }, "管理员口令不正确"],
    ["GET", "/api/reps?class=e27-3&all=1", {}, {}, "管理员口令不正确"],
    ["GET", "/api/reps?class=e27-3&all=1", {}, { "X-HW-Admin": "admin-pass" }, null],
    ["POST", "/api/bind/verify", { campus: "east", cohort: 2027, num: 3, code: "111111" }, {}, "班级码不正确"],
    ["POST", "/api/bind/verify", { campus: "east", cohort: 2027, num: 9, code: "111111" }, {}, "班级不存在"],
  ];
  for (const [method, p, body, headers, error] of cases) {
    const r = await call(method, p, { body: method === "GET" ? undefined : body, headers });
    if (error) assert.deepEqual([r.json.ok, r.json.error], [false, error], `${method} ${p}`);
    else assert.equal(r.json.ok, true, `${method} ${p}: ${JSON.stringify(r.json)}`);
  }
});

test("bind verify by code alone (teacher portal) matches case-insensitively", async () => {
  fake.seed({ classes: { "e27-3": { code: "AB12CD" } } });
  const r = await call("POST", "/api/bind/verify", { body: { code: "ab12cd" } });
  assert.equal(r.json.class.id, "e27-3");
  assert.equal(r.json.class.campusName, "东校区");
});

test("day record: server clock, school calendar, next homework and a merged weekend", async () => {
  // Friday 2026-05-15 12:00 local, weekend 16–17, Monday 18 is a holiday.
  fake.setClock({ now: new Date(2026, 4, 15, 12, 0).getTime() });
  fake.seed({ site: { calendar: { holidays: ["2026-05-18"], schoolDays: [] }, holidayNames: { "2026-05-18": "校庆" } } });
  fake.addHomework("e27-3", "2026-05-16", "数学", [{ x: "卷一" }], { actor: "李", actorRole: "数学课代表" });
  fake.addHomework("e27-3", "2026-05-17", "语文", [{ x: "背诵" }]);
  const r = (await call("GET", "/api/day?class=e27-3&date=2026-05-17")).json;
  assert.equal(r.focus, "2026-05-15");
  assert.equal(r.schoolToday, true);
  assert.ok(Math.abs(r.serverNow - new Date(2026, 4, 15, 12, 0).getTime()) < 5000);
  assert.equal(r.nextWithHomework, "2026-05-16");
  assert.deepEqual(r.period.dates, ["2026-05-16", "2026-05-17", "2026-05-18"]);
  assert.equal(r.period.anchor, "2026-05-16");
  assert.equal(r.period.title, "校庆");
  assert.equal(r.period.kind, "holiday");
  assert.deepEqual(r.period.merged["数学"].map((e) => [e.x, e.on, e.actor, e.actorRole]), [["卷一", "2026-05-16", "李", "数学课代表"]]);
  assert.deepEqual(r.day.subjects["语文"].entries.map((e) => e.x), ["背诵"]);
  const school = (await call("GET", "/api/day?class=e27-3&date=2026-05-15")).json;
  assert.equal(school.period, null);
  fake.setClock({ focus: "2026-05-16" });
  assert.equal((await call("GET", "/api/day?class=e27-3&date=2026-05-15")).json.focus, "2026-05-16");
});

test("writes leave change records; ack keeps the highest id", async () => {
  const h = { "X-Class-Code": "246810", "X-Actor": encodeURIComponent("王老师") };
  await call("PUT", "/api/subject", { body: { class: "e27-3", date: "2026-05-11", subject: "数学", entries: [{ x: "a", src: { x: "old" } }] }, headers: h });
  await call("DELETE", "/api/subject?confirm=1&class=e27-3&date=2026-05-11&subject=%E6%95%B0%E5%AD%A6", { headers: h });
  const feed = (await call("GET", "/api/changes?class=e27-3&since=0")).json;
  assert.deepEqual(feed.changes.map((c) => [c.id, c.action, c.subject, c.items.length]), [[1, "set", "数学", 1], [2, "del", "数学", 0]]);
  assert.equal(feed.changes[0].items[0].src, undefined);
  assert.equal(feed.maxId, 2);
  await call("POST", "/api/changes/ack", { body: { class: "e27-3", id: 2 }, headers: h });
  await call("POST", "/api/changes/ack", { body: { class: "e27-3", id: 1 }, headers: h });
  const after = (await call("GET", "/api/changes?class=e27-3&since=1")).json;
  assert.deepEqual([after.ackId, after.changes.map((c) => c.id)], [2, [2]]);
});

test("a write's change record has the write's own time, as its new entries do", async () => {
  // A clock that moves on at every reading: the write spans several milliseconds.
  let t = Date.parse("2026-05-11T08:05:00.000Z");
  mock.method(Date, "now", () => t++);
  try {
    fake.addHomework("e27-3", "2026-05-11", "数学", [{ x: "a" }, { x: "b" }]);
  } finally {
    mock.restoreAll();
  }
  const cls = fake.state.classes["e27-3"];
  const rec = cls.days["2026-05-11"].subjects["数学"];
  const change = cls.changes.at(-1);
  assert.deepEqual([change.at, ...rec.entries.map((e) => e.at)], [rec.updatedAt, rec.updatedAt, rec.updatedAt]);
});

test("fault injection: drop, non-JSON, HTTP error, scripted reply, counted", async () => {
  fake.failNext({ path: "/api/bootstrap", mode: "drop" });
  await assert.rejects(fetch(fake.url + "/api/bootstrap"));
  fake.failNext({ path: "/api/bootstrap", mode: "nonjson" });
  assert.match((await call("GET", "/api/bootstrap")).text, /502/);
  fake.failNext({ path: "/api/*", mode: "status", status: 503, times: 2 });
  assert.equal((await call("GET", "/api/bootstrap")).status, 503);
  assert.equal((await call("GET", "/api/client/version")).status, 503);
  fake.failNext({ path: "/api/client/version", mode: "reply", body: { ok: true, version: 7 } });
  assert.deepEqual((await call("GET", "/api/client/version")).json, { ok: true, version: 7 });
  assert.equal((await call("GET", "/api/bootstrap")).json.ok, true);
  assert.equal(fake.requests({ path: "/api/bootstrap" }).length, 4);
});

test("HTTP control interface: seed, clock, fail and log", async () => {
  const post = (p, body) => call("POST", p, { body });
  await post("/__test/seed", { version: { version: "0.2.0" }, site: { school: "测试学校" } });
  assert.equal((await call("GET", "/api/client/version")).json.version, "0.2.0");
  await post("/__test/clock", { offsetMs: 86_400_000 });
  assert.ok((await call("GET", "/api/day?class=e27-3&date=2026-05-11")).json.serverNow > Date.now() + 86_000_000);
  await post("/__test/fail", { path: "/api/weather", mode: "status", status: 500 });
  assert.equal((await call("GET", "/api/weather?class=&geo=1")).status, 500);
  const log = (await call("GET", "/__test/log?path=/api/weather")).json;
  assert.deepEqual(log.map((r) => [r.method, r.query.geo]), [["GET", "1"]]);
  await post("/__test/reset");
  assert.equal((await call("GET", "/__test/state")).json.site.school, "示例中学");
});

test("timetable upload stores the JPEG and answers a full address", async () => {
  // 1×1 baseline JPEG.
  const jpeg = "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=";
  const r = (await call("PUT", "/api/timetable", { body: { class: "e27-3", image: "data:image/jpeg;base64," + jpeg }, headers: { "X-Class-Code": "246810" } })).json;
  assert.equal(r.ok, true);
  assert.ok(r.timetable.startsWith(fake.url + "/uploads/"));
  assert.deepEqual([fake.uploads[0].width, fake.uploads[0].height], [1, 1]);
  assert.equal((await fetch(r.timetable)).headers.get("content-type"), "image/jpeg");
  const bad = (await call("PUT", "/api/timetable", { body: { class: "e27-3", image: "data:image/png;base64,AAAA" }, headers: { "X-Class-Code": "246810" } })).json;
  assert.equal(bad.ok, false);
});

test("speech audio is a WAV; weather icons fall back for unknown codes", async () => {
  const tts = await fetch(fake.url + "/api/tts?voice=zh-CN-XiaoxiaoNeural&rate=%2B0%25&text=%E4%B8%8A%E8%AF%BE");
  assert.equal(tts.headers.get("content-type"), "audio/wav");
  assert.equal(Buffer.from(await tts.arrayBuffer()).subarray(0, 4).toString(), "RIFF");
  assert.deepEqual(fake.requests({ path: "/api/tts" })[0].query, { voice: "zh-CN-XiaoxiaoNeural", rate: "+0%", text: "上课" });
  for (const p of ["/api/wxicon/101.svg", "/api/wxicon/..%2F..%2Fsecret.svg"]) {
    const r = await fetch(fake.url + p);
    assert.equal(r.headers.get("content-type"), "image/svg+xml");
    assert.match(await r.text(), /<svg/);
  }
});

test("CLI starts on the given port and answers", async () => {
  const port = 40000 + Math.floor(Math.random() * 20000);
  const child = spawn(process.execPath, [path.join(REPO, "tests/fake-server/server.mjs"), "--port", String(port)], { stdio: ["ignore", "pipe", "inherit"] });
  try {
    await new Promise((resolve, reject) => {
      child.stdout.on("data", (d) => (String(d).includes("listening") ? resolve() : null));
      child.on("exit", (c) => reject(new Error(`exited ${c}`)));
    });
    const r = await fetch(`http://127.0.0.1:${port}/api/bootstrap`);
    assert.equal((await r.json()).ok, true);
  } finally {
    child.kill("SIGTERM");
  }
});

// Starts the CLI and gives its port once it listens.
function startCli(args) {
  const child = spawn(process.execPath, [path.join(REPO, "tests/fake-server/server.mjs"), ...args], { stdio: ["ignore", "pipe", "inherit"] });
  const port = new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (c) => reject(new Error(`exited ${c}`)));
  });
  return { child, port };
}

const portFree = (port) => new Promise((resolve) => {
  const probe = net.createServer().once("error", () => resolve(false));
  probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
});

test("the demo keeps one port while it is free and takes any other when it is not; a given port is kept or refused", async () => {
  const first = await startFakeServer({ port: 0 });
  try {
    const moved = await startFakeServer({ port: first.port, anyPortIfTaken: true });
    assert.notEqual(moved.port, first.port);
    assert.ok(moved.port > 0);
    await moved.close();
    await assert.rejects(startFakeServer({ port: first.port }), { code: "EADDRINUSE" });
  } finally {
    await first.close();
  }

  const a = startCli(["--demo"]);
  const b = { child: null };
  try {
    const aPort = await a.port;
    // Another port only when something else holds the demo's (a demo of run.sh, say).
    if (aPort !== DEMO_PORT) assert.equal(await portFree(DEMO_PORT), false, `on ${aPort} with ${DEMO_PORT} free`);
    // A second demo while the first runs: another port, and it answers.
    Object.assign(b, startCli(["--demo"]));
    const bPort = await b.port;
    assert.notEqual(bPort, aPort);
    for (const p of [aPort, bPort]) assert.equal((await (await fetch(`http://127.0.0.1:${p}/api/bootstrap`)).json()).ok, true);
  } finally {
    a.child.kill("SIGTERM");
    b.child?.kill("SIGTERM");
  }
});
