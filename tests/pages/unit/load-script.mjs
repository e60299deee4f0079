// Loads a classic page script and returns what it exports through its
// guarded `module.exports` (the scripts are not ES modules). It runs in this
// realm, so its arrays and objects compare equal with the test's own.
import { readFileSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

export function loadPageScript(rel) {
  const file = path.join(REPO, rel);
  const module = { exports: {} };
  const wrapped = vm.runInThisContext(`(function (module) {${readFileSync(file, "utf8")}\n})`, { filename: file });
  wrapped.call(undefined, module);
  return module.exports;
}

// The same for the inline page script of a self-contained page (its one
// <script> element without a src).
export function loadInlineScript(rel) {
  const file = path.join(REPO, rel);
  const html = readFileSync(file, "utf8");
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  if (scripts.length !== 1) throw new Error(`${rel}: expected one inline script, found ${scripts.length}`);
  const module = { exports: {} };
  const wrapped = vm.runInThisContext(`(function (module) {${scripts[0]}\n})`, { filename: file });
  wrapped.call(undefined, module);
  return module.exports;
}
