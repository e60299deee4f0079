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
