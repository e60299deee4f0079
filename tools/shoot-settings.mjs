#!/usr/bin/env node
// Pictures of the settings window's five tabs in the light theme, taken in the
// real client (the test build) on the test desktop (tests/e2e/rig.sh), opened
// with --settings, bound to the demo class of the fake server's demo data set:
//   cmake --build --preset test && node tools/shoot-settings.mjs
//   → docs/settings-general.png … docs/settings-about.png (900 × 640)
import { execFileSync, spawn } from "node:child_process";
import http from "node:http";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startFakeServer, REPO } from "../tests/fake-server/server.mjs";
import { clientEnv } from "./shoot-env.mjs";
import { demoSeed, DEMO_CLASS, DEMO_CODE } from "../tests/fake-server/demo.mjs";

const EXE = process.env.TESSLY_EXE || path.join(REPO, "build/test/qvl-desktop");
const RIG = path.join(REPO, "tests/e2e/rig.sh");
const TABS = ["general", "widget", "remind", "sched", "about"];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// In the settings window: asks the tool which tab to show, shows it, says when
// it is drawn, and waits for the next one.
const SCRIPT = (tool, binding) => `(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || api.window.label !== 'settings' || window.__SHOOT__) return;
  window.__SHOOT__ = true;
  localStorage.setItem('hwBindV2', ${JSON.stringify(JSON.stringify(binding))});
  function call(path, cb) {
    var x = new XMLHttpRequest();
    x.open('GET', ${JSON.stringify(tool)} + path);
    x.onload = function () { cb(x.responseText); };
    x.onerror = function () { setTimeout(function () { call(path, cb); }, 300); };
    x.send();
  }
  function ready(tab) {
    var sched = tab !== 'sched' || !document.getElementById('schedBody').hidden;
    var state = document.getElementById('ver').textContent !== 'Tessly';
    if (!sched || !state) { setTimeout(function () { ready(tab); }, 100); return; }
    document.fonts.ready.then(function () {
      setTimeout(function () { call('/shot?tab=' + tab, next); }, 800);
    });
  }
  function next(tab) {
    if (!tab) return;
    document.querySelector('#nav button[data-tab=' + tab + ']').click();
    document.querySelector('main').scrollTop = 0;
    ready(tab);
  }
  call('/first', next);
})();`;

const base = mkdtempSync(path.join(os.tmpdir(), "tessly-shoot-"));
const rigDir = path.join(base, "rig");
execFileSync(RIG, ["start", rigDir], { stdio: "inherit" });
const fake = await startFakeServer({ port: 0 });
let client = null;
const tool = http.createServer();
try {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  fake.seed(demoSeed(`${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`));
  const cls = fake.state.classes[DEMO_CLASS];
  const binding = { id: DEMO_CLASS, name: cls.name, campus: cls.campus, campusName: "东校区", cohort: cls.cohort, num: cls.num, code: DEMO_CODE, ts: Date.now() };

  const env = clientEnv(base, "", rigDir, { TESSLY_SERVER_BASE: fake.url });
  delete env.TESSLY_TEST_PAGES;

  let done;
  const finished = new Promise((resolve, reject) => { done = { resolve, reject }; });
  const queue = [...TABS];
  tool.on("request", (req, res) => {
    const u = new URL(req.url, "http://x");
    const reply = (text) => { res.writeHead(200, { "Access-Control-Allow-Origin": "*" }); res.end(text); };
    if (u.pathname === "/first") return reply(queue.shift());
    if (u.pathname !== "/shot") return reply("");
    const tab = u.searchParams.get("tab");
    try {
      const win = execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(client.pid), "--name", "^Tessly · 设置$"], { env, encoding: "utf8" })
        .trim().split("\n")[0];
      const out = path.join(REPO, "docs", `settings-${tab}.png`);
      execFileSync("python3", [path.join(REPO, "tools/xshot.py"), win, out], { env });
      console.log("wrote " + path.relative(REPO, out));
    } catch (e) {
      done.reject(e);
    }
    const nextTab = queue.shift();
    reply(nextTab || "");
    if (!nextTab) done.resolve();
  });
  await new Promise((resolve) => tool.listen(0, "127.0.0.1", resolve));
  const script = path.join(base, "shoot.js");
  writeFileSync(script, SCRIPT(`http://127.0.0.1:${tool.address().port}`, binding));
  env.TESSLY_TEST_EVAL = script;

  client = spawn(EXE, ["--settings"], { env, stdio: "ignore", detached: true });
  await Promise.race([finished, sleep(90_000).then(() => { throw new Error("the settings window did not come up"); })]);
} finally {
  if (client) { try { process.kill(-client.pid, "SIGKILL"); } catch { /* already gone */ } }
  tool.close();
  await fake.close();
  execFileSync(RIG, ["stop", rigDir]);
  rmSync(base, { recursive: true, force: true });
}
