// The lint step holds the pages to the client's engine (Chromium 102): each
// case is a snippet that engine lacks (flagged) or has (passes), so a change
// of the configuration or of the tools' data cannot quietly loosen the floor.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";
import stylelint from "stylelint";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const eslint = new ESLint({ cwd: REPO });

async function jsProblems(code) {
  const [r] = await eslint.lintText("'use strict';\n" + code + "\n", { filePath: path.join(REPO, "web/app/assets/floor-case.js") });
  return r.messages.map((m) => m.ruleId || m.message);
}
async function cssProblems(code, file = "web/app/assets/floor-case.css") {
  const r = await stylelint.lint({ code, codeFilename: path.join(REPO, file), cwd: REPO });
  return r.results[0].warnings.map((w) => w.rule);
}

const JS = [
  // [snippet, flagged]
  ["var a = [2, 1].toSorted();", true],
  ["var g = Object.groupBy([1], function (x) { return x; });", true],
  ["var p = Promise.withResolvers();", true],
  ["var u = new Set([1]).union(new Set([2]));", true],
  ["var re = /[\\p{L}--[a-z]]/v;", true],
  ["class A { #x = 1; static { } }", false],
  ["var l = [1, 2].findLast(function (x) { return x; }); var h = Object.hasOwn({}, 'a'); var z = [1].at(-1);", false],
  ["var c = structuredClone({ a: 1 }); fetch('/api/day').then(function (r) { return r.json(); });", false],
  ["undefinedName();", true],
];
test("scripts: what Chromium 102 lacks is flagged, what it has passes", async () => {
  for (const [code, flagged] of JS) {
    const got = await jsProblems(code);
    assert.equal(got.length > 0, flagged, `${code} → ${JSON.stringify(got)}`);
  }
});

const CSS = [
  ["a { background: color-mix(in srgb, var(--bg) 86%, transparent); }", true],
  ["a:has(b) { color: red; }", true],
  ["@container (min-width: 400px) { a { color: red; } }", true],
  ["a { text-wrap: balance; }", true],
  ["a { height: 100dvh; }", true],
  ["a { color: light-dark(#000, #fff); }", true],
  ["@starting-style { a { opacity: 0; } }", true],
  ["a { inset: 0; aspect-ratio: 16 / 9; gap: 8px; accent-color: #007aff; }", false],
  [":is(a, b):focus-visible { color: rgba(0, 122, 255, .08); }", false],
  ["a { display: grid; column-gap: 4px; backdrop-filter: blur(4px); }", false],
  ["a { width: calc(100% - 2px); height: clamp(1px, 2vh, 3px); }", false],
];
test("style sheets: what Chromium 102 lacks is flagged, what it has passes", async () => {
  for (const [code, flagged] of CSS) {
    const got = await cssProblems(code);
    assert.equal(got.length > 0, flagged, `${code} → ${JSON.stringify(got)}`);
  }
});

test("inline styles of the pages are checked too", async () => {
  const html = '<!doctype html><style>a { color: color-mix(in srgb, red 5%, blue); }</style>' +
    '<p style="text-wrap: balance">x</p><p style="inset: 0">y</p>';
  assert.deepEqual(await cssProblems(html, "web/floor-case.html"), ["function-disallowed-list", "property-disallowed-list"]);
});
