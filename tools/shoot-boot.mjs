#!/usr/bin/env node
// Pictures of the boot page in the real client (the test build) on the test
// desktop (tests/e2e/rig.sh): connecting to a server that is slow to answer,
// and offline, with a server address where nothing listens:
//   cmake --build --preset test && node tools/shoot-boot.mjs
//   → docs/boot-online.png, docs/boot-offline.png (the main window, 1240 × 840)
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { startFakeServer, REPO } from "../tests/fake-server/server.mjs";
import { clientEnv } from "./shoot-env.mjs";

const EXE = process.env.TESSLY_EXE || path.join(REPO, "build/test/qvl-desktop");
const RIG = path.join(REPO, "tests/e2e/rig.sh");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Says "shoot ready" once the boot page shows the wanted state and its fonts.
const READY_SCRIPT = (offline) => `(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || location.pathname !== '/index.html' || window.__SHOOT__) return;
  window.__SHOOT__ = true;
  (function poll() {
    var status = document.getElementById('status').textContent;
    var ready = ${offline} ? document.body.classList.contains('offline') : status === '正在连接服务器…';
    if (!ready) { setTimeout(poll, 100); return; }
    // The progress bar's block held where it shows.
    var bar = document.querySelector('#bar i');
    var slide = bar && bar.getAnimations ? bar.getAnimations()[0] : null;
    if (slide) { slide.pause(); slide.currentTime = 520; }
    document.fonts.ready.then(function () {
      setTimeout(function () { api.invoke('probe_report', { data: 'shoot ready' }); }, 800);
    });
  })();
})();`;

// A local port where nothing listens: the server "cannot be reached".
async function closedPort() {
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, "127.0.0.1", r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return port;
}

async function shoot(base, rigDir, server, name, offline) {
  const script = path.join(base, `ready-${name}.js`);
  writeFileSync(script, READY_SCRIPT(offline));
  const env = clientEnv(base, name, rigDir, { TESSLY_SERVER_BASE: server, TESSLY_TEST_EVAL: script, TESSLY_TEST_PAGES: "main=index.html?to=board" });
  const client = spawn(EXE, [], { env, stdio: ["ignore", "pipe", "ignore"], detached: true });
  try {
    let stdout = "";
    client.stdout.on("data", (d) => { stdout += d; });
    const until = Date.now() + 60_000;
    while (!stdout.includes("[probe] 现场 = shoot ready")) {
      if (Date.now() > until || client.exitCode !== null) throw new Error(`the boot page did not come up; stdout:\n${stdout}`);
      await sleep(100);
    }
    const win = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(client.pid), "--name", "^Tessly$"], { env, encoding: "utf8" })
      .trim().split("\n")[0];
    const out = path.join(REPO, "docs", `boot-${name}.png`);
    execFileSync("python3", [path.join(REPO, "tools/xshot.py"), win, out], { env });
    console.log("wrote " + path.relative(REPO, out));
  } finally {
    try { process.kill(-client.pid, "SIGKILL"); } catch { /* already gone */ }
  }
}

const base = mkdtempSync(path.join(os.tmpdir(), "tessly-shoot-"));
const rigDir = path.join(base, "rig");
execFileSync(RIG, ["start", rigDir], { stdio: "inherit" });
const fake = await startFakeServer({ port: 0, browserMode: true });
try {
  // The probe image answers only after the picture is taken.
  fake.failNext({ path: "/icons/logo-192.png", mode: "delay", delayMs: 30_000, times: -1 });
  await shoot(base, rigDir, fake.url, "online", false);
  await shoot(base, rigDir, `http://127.0.0.1:${await closedPort()}`, "offline", true);
} finally {
  await fake.close();
  execFileSync(RIG, ["stop", rigDir]);
  rmSync(base, { recursive: true, force: true });
}
