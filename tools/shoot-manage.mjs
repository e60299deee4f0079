#!/usr/bin/env node
// Pictures of the back office's overview in the light and the dark theme,
// taken in the real client (the test build, with the back office in the main
// window) on the test desktop (tests/e2e/rig.sh), against the fake server's
// 240-class school with today as a school day:
//   cmake --build --preset test && node tools/shoot-manage.mjs
//   → docs/manage-overview-{light,dark}.png (figures and the 14-day chart)
//     docs/manage-charts-{light,dark}.png (the charts below), 1240 × 840
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startFakeServer, REPO } from "../tests/fake-server/server.mjs";
import { clientEnv } from "./shoot-env.mjs";
import { seedManageFixture } from "../tests/fake-server/manage-fixture.mjs";

const EXE = process.env.TESSLY_EXE || path.join(REPO, "build/test/qvl-desktop");
const RIG = path.join(REPO, "tests/e2e/rig.sh");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Logs in through this session's storage, waits for the figures and charts,
// says "top", scrolls the charts under the first one into view, says "charts".
const READY_SCRIPT = (pass, theme) => `(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || !/\\/app\\/manage\\.html$/.test(location.pathname) || window.__SHOOT__) return;
  window.__SHOOT__ = true;
  if (sessionStorage.getItem('hwAdminToken') === null) {
    sessionStorage.setItem('hwAdminToken', ${JSON.stringify(pass)});
    localStorage.setItem('hwTheme', ${JSON.stringify(theme)});
    location.reload();
    return;
  }
  var say = function (what) { api.invoke('probe_report', { data: 'shoot ' + what }); };
  (function poll() {
    var ready = document.querySelectorAll('#figures .fig').length === 6 && document.querySelector('#charts .serieschart') &&
      document.querySelectorAll('#charts .rline').length > 0;
    if (!ready) { setTimeout(poll, 100); return; }
    document.fonts.ready.then(function () {
      setTimeout(function () {
        say('top');
        setTimeout(function () {
          var second = document.querySelectorAll('#charts .chart')[1];
          window.scrollTo(0, second.getBoundingClientRect().top + window.scrollY - 76);
          setTimeout(function () { say('charts'); }, 1200);
        }, 2500);
      }, 1500);
    });
  })();
})();`;

async function shoot(base, rigDir, fake, theme, outs) {
  const script = path.join(base, `ready-${theme}.js`);
  writeFileSync(script, READY_SCRIPT(fake.state.site.adminPass, theme));
  const env = clientEnv(base, theme, rigDir, { TESSLY_SERVER_BASE: fake.url, TESSLY_TEST_EVAL: script, TESSLY_TEST_PAGES: "main=app/manage.html#overview" });
  const client = spawn(EXE, [], { env, stdio: ["ignore", "pipe", "ignore"], detached: true });
  try {
    let stdout = "";
    client.stdout.on("data", (d) => { stdout += d; });
    let win = "";
    for (const [what, out] of Object.entries(outs)) {
      const until = Date.now() + 60_000;
      while (!stdout.includes(`[probe] 现场 = shoot ${what}`)) {
        if (Date.now() > until || client.exitCode !== null) throw new Error(`the back office did not come up; stdout:\n${stdout}`);
        await sleep(100);
      }
      win ||= execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(client.pid), "--name", "^Tessly$"], { env, encoding: "utf8" })
        .trim().split("\n")[0];
      execFileSync("python3", [path.join(REPO, "tools/xshot.py"), win, out], { env });
      console.log("wrote " + path.relative(REPO, out));
    }
  } finally {
    try { process.kill(-client.pid, "SIGKILL"); } catch { /* already gone */ }
  }
}

const base = mkdtempSync(path.join(os.tmpdir(), "tessly-shoot-"));
const rigDir = path.join(base, "rig");
execFileSync(RIG, ["start", rigDir], { stdio: "inherit" });
const fake = await startFakeServer({ port: 0 });
try {
  seedManageFixture(fake, { schoolToday: true });
  for (const theme of ["light", "dark"]) {
    await shoot(base, rigDir, fake, theme, {
      top: path.join(REPO, "docs", `manage-overview-${theme}.png`),
      charts: path.join(REPO, "docs", `manage-charts-${theme}.png`),
    });
  }
} finally {
  await fake.close();
  execFileSync(RIG, ["stop", rigDir]);
  rmSync(base, { recursive: true, force: true });
}
