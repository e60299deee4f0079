#!/usr/bin/env node
// A picture of the widget over a desktop, taken in the real client (the test
// build) on the test desktop (tests/e2e/rig.sh) with a painted desktop picture
// (tools/xwallpaper.py), against the fake server with the demo data set and
// its clock at 08:22 of a school day, during the first lesson:
//   cmake --build --preset test && node tools/shoot-widget.mjs
//   → docs/widget.png (the top of the 1920 × 1080 screen, 1280 × 120)
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startFakeServer, REPO } from "../tests/fake-server/server.mjs";
import { clientEnv } from "./shoot-env.mjs";
import { demoSeed, DEMO_CLASS, DEMO_CODE } from "../tests/fake-server/demo.mjs";
import { isoOf } from "../tests/fake-server/state.mjs";

const EXE = process.env.TESSLY_EXE || path.join(REPO, "build/test/qvl-desktop");
const RIG = path.join(REPO, "tests/e2e/rig.sh");
const OUT = path.join(REPO, "docs/widget.png");
const CROP = ["320", "0", "1280", "120"];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Binds the widget page, waits for its island with the lesson and its font,
// then says so.
const READY_SCRIPT = (binding) => `(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || location.pathname !== '/widget.html' || window.__SHOOT__) return;
  window.__SHOOT__ = true;
  if (localStorage.getItem('hwBindV2') === null) {
    localStorage.setItem('hwBindV2', ${JSON.stringify(binding)});
    location.reload();
    return;
  }
  (function poll() {
    var name = document.querySelector('.c-lesson .ls-name');
    if (!name || name.textContent.indexOf('·') < 0 || !document.fonts.check('16px "QVL Island"')) { setTimeout(poll, 100); return; }
    setTimeout(function () { api.invoke('probe_report', { data: 'shoot ready' }); }, 1500);
  })();
})();`;

const base = mkdtempSync(path.join(os.tmpdir(), "tessly-shoot-"));
const rigDir = path.join(base, "rig");
execFileSync(RIG, ["start", rigDir], { stdio: "inherit" });
const fake = await startFakeServer({ port: 0 });
let client = null;
try {
  const now = new Date();
  const today = isoOf(now);
  fake.seed(demoSeed(today));
  // Today is a school day with Monday's lessons, whatever day it really is.
  const grid = fake.state.classes[DEMO_CLASS].schedule.grid;
  fake.seed({
    site: { calendar: { holidays: [], schoolDays: [today] } },
    classes: { [DEMO_CLASS]: { schedule: { grid: { [String(now.getDay() || 7)]: grid["1"] } } } },
  });
  fake.setClock({ now: new Date(now.getFullYear(), now.getMonth(), now.getDate(), 8, 22, 17).getTime() });

  const cls = fake.state.classes[DEMO_CLASS];
  const binding = { id: DEMO_CLASS, name: cls.name, campus: cls.campus, campusName: "东校区", cohort: cls.cohort, num: cls.num, code: DEMO_CODE, ts: Date.now() };
  const script = path.join(base, "ready.js");
  writeFileSync(script, READY_SCRIPT(JSON.stringify(binding)));
  const env = clientEnv(base, "", rigDir, { TESSLY_SERVER_BASE: fake.url, TESSLY_TEST_EVAL: script, TESSLY_TEST_PAGES: "main=blank.html" });
  execFileSync("python3", [path.join(REPO, "tools/xwallpaper.py")], { env });

  client = spawn(EXE, ["--widget"], { env, stdio: ["ignore", "pipe", "ignore"], detached: true });
  let stdout = "";
  client.stdout.on("data", (d) => { stdout += d; });
  const until = Date.now() + 60_000;
  while (!stdout.includes("[probe] 现场 = shoot ready")) {
    if (Date.now() > until || client.exitCode !== null) throw new Error(`the widget did not come up; stdout:\n${stdout}`);
    await sleep(100);
  }
  // Only the desktop and the widget: the main window goes out of the way.
  for (const win of execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(client.pid), "--name", "^Tessly$"], { env, encoding: "utf8" }).trim().split("\n")) {
    if (win) execFileSync("xdotool", ["windowminimize", "--sync", win], { env });
  }
  await sleep(500);
  const root = /Window id: (0x[0-9a-f]+)/.exec(execFileSync("xwininfo", ["-root"], { env, encoding: "utf8" }))[1];
  execFileSync("python3", [path.join(REPO, "tools/xshot.py"), root, OUT, ...CROP], { env });
  console.log("wrote " + path.relative(REPO, OUT));
} finally {
  if (client) try { process.kill(-client.pid, "SIGKILL"); } catch { /* already gone */ }
  await fake.close();
  execFileSync(RIG, ["stop", rigDir]);
  rmSync(base, { recursive: true, force: true });
}
