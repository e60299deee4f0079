#!/usr/bin/env node
// Pictures of the board in the light and the dark theme, taken in the real
// client (the test build: its web engine is the one users get) on the test
// desktop (tests/e2e/rig.sh), against the fake server with the demo data set
// and its clock at 08:22 of a school day, during the first lesson:
//   cmake --build --preset test && node tools/shoot-board.mjs
//   → docs/board-light.png, docs/board-dark.png (the main window, 1240 × 840)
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
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for the board to show cards, the band and the weather, then says so.
const READY_SCRIPT = (items) => `(function () {
  'use strict';
  var api = window.__TESSLY__, items = ${JSON.stringify(items)};
  if (!api || !/\\/app\\/index\\.html$/.test(location.pathname) || window.__SHOOT__) return;
  window.__SHOOT__ = true;
  if (localStorage.getItem('hwBindV2') === null) {
    Object.keys(items).forEach(function (k) { localStorage.setItem(k, items[k]); });
    location.reload();
    return;
  }
  (function poll() {
    var ready = document.querySelector('#subgrid .card') && document.querySelector('#island .isl') &&
      !document.getElementById('wxbtn').hidden;
    if (!ready) { setTimeout(poll, 100); return; }
    document.fonts.ready.then(function () {
      setTimeout(function () { api.invoke('probe_report', { data: 'shoot ready' }); }, 1500);
    });
  })();
})();`;

async function shoot(base, rigDir, fake, theme, out) {
  const cls = fake.state.classes[DEMO_CLASS];
  const binding = { id: DEMO_CLASS, name: cls.name, campus: cls.campus, campusName: "东校区", cohort: cls.cohort, num: cls.num, code: DEMO_CODE, ts: Date.now() };
  const script = path.join(base, `ready-${theme}.js`);
  writeFileSync(script, READY_SCRIPT({ hwBindV2: JSON.stringify(binding), hwTheme: theme }));
  const env = clientEnv(base, theme, rigDir, { TESSLY_SERVER_BASE: fake.url, TESSLY_TEST_EVAL: script });
  delete env.TESSLY_TEST_PAGES;
  const client = spawn(EXE, [], { env, stdio: ["ignore", "pipe", "ignore"], detached: true });
  try {
    let stdout = "";
    client.stdout.on("data", (d) => { stdout += d; });
    const until = Date.now() + 60_000;
    while (!stdout.includes("[probe] 现场 = shoot ready")) {
      if (Date.now() > until || client.exitCode !== null) throw new Error(`the board did not come up; stdout:\n${stdout}`);
      await sleep(100);
    }
    const win = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(client.pid), "--name", "^Tessly$"], { env, encoding: "utf8" })
      .trim().split("\n")[0];
    execFileSync("python3", [path.join(REPO, "tools/xshot.py"), win, out], { env });
  } finally {
    try { process.kill(-client.pid, "SIGKILL"); } catch { /* already gone */ }
  }
}

const base = mkdtempSync(path.join(os.tmpdir(), "tessly-shoot-"));
const rigDir = path.join(base, "rig");
execFileSync(RIG, ["start", rigDir], { stdio: "inherit" });
const fake = await startFakeServer({ port: 0 });
try {
  const now = new Date();
  const today = isoOf(now);
  const at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 8, 22, 17).getTime();
  fake.seed(demoSeed(today));
  // Today is a school day with Monday's lessons, whatever day it really is.
  const grid = fake.state.classes[DEMO_CLASS].schedule.grid;
  fake.seed({
    site: { calendar: { holidays: [], schoolDays: [today] } },
    classes: { [DEMO_CLASS]: { schedule: { grid: { [String(now.getDay() || 7)]: grid["1"] } } } },
  });
  fake.setClock({ now: at });
  for (const theme of ["light", "dark"]) {
    const out = path.join(REPO, "docs", `board-${theme}.png`);
    await shoot(base, rigDir, fake, theme, out);
    console.log("wrote " + path.relative(REPO, out));
  }
} finally {
  await fake.close();
  execFileSync(RIG, ["stop", rigDir]);
  rmSync(base, { recursive: true, force: true });
}
