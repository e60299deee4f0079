// Loads a classic page script and returns what it exports through its
// guarded `module.exports` (the scripts are not ES modules). It runs in this
// realm, so its arrays and objects compare equal with the test's own.
import { readFileSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

function runScript(file, text, shared) {
  const module = { exports: {} };
  const wrapped = vm.runInThisContext(`(function (module, QvlPage) {${text}\n})`, { filename: file });
  wrapped.call(undefined, module, shared);
  return module.exports;
}

// Every page loads apibase.js first; its shared rules (window.QvlPage in a
// page) reach a script here under the same global name.
let pageRules;
function sharedRules() {
  const file = path.join(REPO, "web/app/assets/apibase.js");
  pageRules ??= runScript(file, readFileSync(file, "utf8")).QvlPage;
  return pageRules;
}

export function loadPageScript(rel) {
  const file = path.join(REPO, rel);
  return runScript(file, readFileSync(file, "utf8"), sharedRules());
}

// The same for the inline page script of a self-contained page (its one
// <script> element without a src).
export function loadInlineScript(rel) {
  const file = path.join(REPO, rel);
  const html = readFileSync(file, "utf8");
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  if (scripts.length !== 1) throw new Error(`${rel}: expected one inline script, found ${scripts.length}`);
  return runScript(file, scripts[0]);
}
