// The committed bells and weather icons are exactly what the generators make,
// and they have the forms the pages and the page set rely on.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { REPO } from "./load-script.mjs";
import { staleBells, renderBell, RATE } from "../../../tools/gen-bells.mjs";
import { staleFiles, CODES, ICON_DIR, MODULE_FILE } from "../../../tools/gen-wxicons.mjs";

test("bells: regenerating gives the committed bytes; 16-bit mono PCM at 22,050 Hz of the right length", () => {
  assert.deepEqual(staleBells(), []);
  for (const [name, seconds] of [["brass", 1.6], ["chime", 1.8], ["wood", 0.6]]) {
    const wav = readFileSync(path.join(REPO, "web/app/assets/bells", name + ".wav"));
    assert.equal(wav.toString("ascii", 0, 4), "RIFF");
    assert.equal(wav.readUInt16LE(20), 1, "PCM");
    assert.equal(wav.readUInt16LE(22), 1, "mono");
    assert.equal(wav.readUInt32LE(24), RATE);
    assert.equal(wav.readUInt16LE(34), 16);
    assert.equal(wav.readUInt32LE(40) / 2 / RATE, seconds);
    assert.ok(renderBell(name).equals(wav));
  }
});

test("weather icons: 62 files and the module, both as generated", () => {
  assert.deepEqual(staleFiles(), []);
  assert.equal(CODES.length, 62);
  const svg = readFileSync(path.join(ICON_DIR, "101.svg"), "utf8");
  assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="16" height="16" fill="currentColor" class="qi-101" viewBox="0 0 16 16">\n/);
  assert.doesNotMatch(svg, /<path (?!d=")/, "paths carry only their outline");

  const text = readFileSync(MODULE_FILE, "utf8");
  const lines = text.trimEnd().split("\n");
  assert.equal(lines.length, 3);
  assert.ok(lines[0].startsWith("//") && lines[1].startsWith("//"));
  const window = {};
  new Function("window", text)(window);
  const keys = Object.keys(window.WX_ICONS);
  assert.deepEqual(keys, [...CODES].sort((a, b) => a - b));
  // Each value is its file with the root rewritten, inner lines unchanged.
  const want = svg.trimEnd().replace(' width="16" height="16"', "").replace('class="qi-101"', 'class="wxi"');
  assert.equal(window.WX_ICONS["101"], want);
});

test("island font: regenerating from Debian's Noto Sans CJK gives the committed font and licence", () => {
  // Debian's Python, where python3-fonttools lives. A change of the widget's
  // texts needs a regenerated font: /usr/bin/python3 tools/gen-island-font.py
  const run = spawnSync("/usr/bin/python3", [path.join(REPO, "tools/gen-island-font.py"), "--check"], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const font = readFileSync(path.join(REPO, "web/assets/qvl-island.woff2"));
  assert.equal(font.toString("ascii", 0, 4), "wOF2");
  assert.match(readFileSync(path.join(REPO, "web/assets/qvl-island-OFL.txt"), "utf8"), /SIL OPEN FONT LICENSE Version 1\.1/);
});
