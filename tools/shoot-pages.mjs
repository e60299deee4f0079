#!/usr/bin/env node
// Pictures of the schedule editor, the teacher portal, the manual and the
// product page, taken in the real client (the test build: its web engine is
// the one users get) on the test desktop (tests/e2e/rig.sh), against the fake
// server with the demo data set:
//   cmake --build --preset test && node tools/shoot-pages.mjs [NAME…]
//   → docs/schedule-1240.png, docs/teacher-1240.png, docs/manual-1240.png,
//     docs/intro-dark.png, docs/intro-light.png (the main window, 1240 × 840)
//     docs/schedule-390.png, docs/teacher-390.png, docs/manual-390.png (the page
//     in a frame 390 px wide, tests/e2e/pages/narrow.html: the client's windows
//     do not get that narrow)
//     docs/manual-print.png (the first page of the PDF that the manual's
//     "打印 / 存为 PDF" saves through the client's save dialog, by pdftoppm)
// NAME picks pictures by their file name without ".png" (default: all).
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startFakeServer, REPO } from "../tests/fake-server/server.mjs";
import { clientEnv } from "./shoot-env.mjs";
import { demoSeed, DEMO_CLASS, DEMO_CODE, DEMO_PASS } from "../tests/fake-server/demo.mjs";

const EXE = process.env.TESSLY_EXE || path.join(REPO, "build/test/qvl-desktop");
const RIG = path.join(REPO, "tests/e2e/rig.sh");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs in the main frame of every local page: fills the device's storage
// (then reloads once), walks the page to the state to show, in the page
// itself or in the narrow frame, and says when it is there.
const READY_SCRIPT = (kind, local, session) => `(function () {
  'use strict';
  var api = window.__TESSLY__, local = ${JSON.stringify(local)}, session = ${JSON.stringify(session)};
  if (!api || window.__SHOOT__) return;
  window.__SHOOT__ = true;
  if (localStorage.getItem('hwShootSeeded') === null) {
    Object.keys(local).forEach(function (k) { localStorage.setItem(k, local[k]); });
    Object.keys(session).forEach(function (k) { sessionStorage.setItem(k, session[k]); });
    localStorage.setItem('hwShootSeeded', '1');
    location.reload();
    return;
  }
  var frame = document.getElementById('narrow');
  var doc = frame ? frame.contentDocument : document;
  function until(test, then) {
    (function poll() { var v = null; try { v = test(); } catch (e) { v = null; } if (v) then(v); else setTimeout(poll, 100); })();
  }
  function ready() {
    doc.fonts.ready.then(function () {
      setTimeout(function () { api.invoke('probe_report', { data: 'shoot ready' }); }, 1200);
    });
  }
  if (${JSON.stringify(kind)} === 'page') {
    // The print button's place, for a click on it.
    var btn = doc.getElementById('btnPrint'), r = btn ? btn.getBoundingClientRect() : null;
    doc.fonts.ready.then(function () {
      setTimeout(function () {
        api.invoke('probe_report', { data: 'shoot ready' + (r ? ' ' + Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2) : '') });
      }, 1500);
    });
  } else if (${JSON.stringify(kind)} === 'schedule') {
    until(function () { return doc.getElementById('gatePass'); }, function (pass) {
      pass.value = ${JSON.stringify(DEMO_PASS)};
      doc.getElementById('gateGo').click();
      until(function () { return doc.querySelector('.scgrid'); }, ready);
    });
  } else {
    until(function () { return doc.querySelectorAll('.trow .tdot').length === 3; }, ready);
  }
})();`;

async function shoot(base, rigDir, fake, shot) {
  const script = path.join(base, `ready-${shot.out}.js`);
  writeFileSync(script, READY_SCRIPT(shot.kind, shot.local, shot.session));
  const page = shot.narrow ? `_test/narrow.html?src=${encodeURIComponent(shot.page)}` : shot.page;
  const env = clientEnv(base, shot.out, rigDir, { TESSLY_SERVER_BASE: fake.url, TESSLY_TEST_EVAL: script, TESSLY_TEST_PAGES: `main=${page}` });
  const client = spawn(EXE, [], { env, stdio: ["ignore", "pipe", "ignore"], detached: true });
  try {
    let stdout = "";
    client.stdout.on("data", (d) => { stdout += d; });
    const until = Date.now() + 60_000;
    while (!stdout.includes("[probe] 现场 = shoot ready")) {
      if (Date.now() > until || client.exitCode !== null) throw new Error(`${shot.out}: the page did not come up; stdout:\n${stdout}`);
      await sleep(100);
    }
    const win = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(client.pid), "--name", "^Tessly$"], { env, encoding: "utf8" })
      .trim().split("\n")[0];
    const out = path.join(REPO, "docs", `${shot.out}.png`);
    if (shot.print) await printFirstPage(env, win, stdout, () => stdout, path.join(base, `${shot.out}.pdf`), out);
    else execFileSync("python3", [path.join(REPO, "tools/xshot.py"), win, out, ...(shot.narrow ? ["0", "0", "390", "840"] : [])], { env });
    console.log("wrote " + path.relative(REPO, out));
  } finally {
    try { process.kill(-client.pid, "SIGKILL"); } catch { /* already gone */ }
  }
}

// Presses the page's print button, saves the PDF through the client's save
// dialog as a user would, and turns its first page into a picture.
async function printFirstPage(env, win, ready, output, pdf, out) {
  const [x, y] = /shoot ready (\d+),(\d+)/.exec(ready).slice(1).map(Number);
  const geo = execFileSync("xwininfo", ["-id", win], { env, encoding: "utf8" });
  const at = (key) => Number(new RegExp(key + ":\\s+(-?\\d+)").exec(geo)[1]);
  const x11 = (...args) => execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();
  x11("mousemove", String(at("Absolute upper-left X") + x), String(at("Absolute upper-left Y") + y), "click", "1");
  let dialog = "";
  for (const until = Date.now() + 20_000; !dialog && Date.now() < until; await sleep(200)) {
    try { dialog = x11("search", "--onlyvisible", "--name", "^存为 PDF$").split("\n")[0]; } catch { /* not yet */ }
  }
  if (!dialog) throw new Error("the save dialog did not open");
  x11("windowactivate", "--sync", dialog, "key", "ctrl+a", "type", "--delay", "5", pdf);
  x11("key", "Return");
  for (const until = Date.now() + 60_000; !output().includes(`[trace] pdf main ok ${pdf}`); await sleep(200)) {
    if (Date.now() > until) throw new Error(`no PDF; stdout:\n${output()}`);
  }
  execFileSync("pdftoppm", ["-png", "-r", "110", "-f", "1", "-l", "1", "-singlefile", pdf, out.replace(/\.png$/, "")]);
}

const only = process.argv.slice(2);
const base = mkdtempSync(path.join(os.tmpdir(), "tessly-shoot-"));
const rigDir = path.join(base, "rig");
execFileSync(RIG, ["start", rigDir], { stdio: "inherit" });
const fake = await startFakeServer({ port: 0 });
try {
  const today = fake.today();
  fake.seed(demoSeed(today));
  const e = (x, k = "") => ({ k, t: "", x, r: "", s: null });
  fake.addHomework("w27-1", today, "语文", [e("《赤壁赋》全文注释", "预习")], { actor: "王芳" });
  fake.addHomework("w27-1", today, "数学", [e("P20–P21 第 1–8 题", "练习册"), e("订正周测卷")], { actor: "王芳" });
  const cls = (id) => {
    const c = fake.state.classes[id];
    return { id, code: c.code, name: c.name, campusName: c.campus === "west" ? "西校区" : "东校区" };
  };
  const binding = { ...cls(DEMO_CLASS), campus: "east", cohort: 2027, num: 3, code: DEMO_CODE, ts: Date.now() };
  const schedule = { kind: "schedule", page: "app/schedule.html", local: { hwBindV2: JSON.stringify(binding) }, session: {} };
  const teacher = {
    kind: "teacher", page: "app/teacher.html",
    local: { hwTeacherClasses: JSON.stringify([cls(DEMO_CLASS), cls("e27-1"), cls("w27-1")]), hwTeacherName: "王芳" },
    session: { hwTeacherOk: "1" },
  };
  const manual = { kind: "page", page: "app/manual.html", local: {}, session: {} };
  const intro = { kind: "page", page: "app/intro.html", local: {}, session: {} };
  for (const shot of [
    { ...schedule, out: "schedule-1240" }, { ...schedule, out: "schedule-390", narrow: true },
    { ...teacher, out: "teacher-1240" }, { ...teacher, out: "teacher-390", narrow: true },
    { ...manual, out: "manual-1240" }, { ...manual, out: "manual-390", narrow: true },
    { ...manual, out: "manual-print", print: true },
    { ...intro, out: "intro-dark" }, { ...intro, out: "intro-light", local: { hwTheme: "light" } },
  ]) if (!only.length || only.includes(shot.out)) await shoot(base, rigDir, fake, shot);
} finally {
  await fake.close();
  execFileSync(RIG, ["stop", rigDir]);
  rmSync(base, { recursive: true, force: true });
}
