import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { renderAll } from "../../../tools/images/gen-images.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

test("committed images are what the generator draws, at their sizes", () => {
  const sizes = {
    "web/app/assets/logo.png": [880, 179], "web/app/assets/motto.png": [466, 62],
    "web/app/icons/apple-touch-icon.png": [180, 180], "web/app/icons/logo-192.png": [192, 192],
    "web/app/icons/logo-512.png": [512, 512], "web/app/icons/og-intro.png": [1200, 630],
    "web/crest.png": [423, 306],
    "src/app/icons/icon.ico": [16, 24, 32, 48, 64, 128, 256],
  };
  const drawn = renderAll();
  assert.deepEqual([...drawn.keys()].sort(), Object.keys(sizes).sort());
  for (const [rel, data] of drawn) {
    const committed = fs.readFileSync(path.join(REPO, rel));
    assert.ok(committed.equals(data), `${rel} differs from the generator's output: run node tools/images/gen-images.mjs`);
    if (rel.endsWith(".ico")) {
      // The directory: seven square images, the largest as PNG.
      const count = committed.readUInt16LE(4);
      const entries = Array.from({ length: count }, (_, i) => 6 + 16 * i);
      assert.deepEqual(entries.map((e) => committed[e] || 256), sizes[rel], rel);
      const last = committed.readUInt32LE(entries[count - 1] + 12);
      assert.equal(committed.toString("latin1", last + 1, last + 4), "PNG", rel);
    } else {
      assert.deepEqual([committed.readUInt32BE(16), committed.readUInt32BE(20)], sizes[rel], rel);
    }
  }
});
