// Inline scripts of the self-contained pages pass the same lint as the
// script files (eslint itself reads only .js files): the engine floor and the
// fault rules hold for them too.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

function pages(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return pages(p);
    return e.name.endsWith(".html") ? [p] : [];
  });
}

test("inline scripts of web/ pass eslint", async () => {
  const eslint = new ESLint({ cwd: REPO });
  let checked = 0;
  for (const file of pages(path.join(REPO, "web"))) {
    const html = fs.readFileSync(file, "utf8");
    for (const m of html.matchAll(/<script>([\s\S]*?)<\/script>/g)) {
      const line = html.slice(0, m.index).split("\n").length;
      // Linted as a script file beside the page, so the web/ rules apply.
      const [r] = await eslint.lintText(m[1], { filePath: file.replace(/\.html$/, ".inline.js") });
      const problems = r.messages.map((x) => `${path.relative(REPO, file)}:${line + x.line - 1} ${x.ruleId || ""} ${x.message}`);
      assert.deepEqual(problems, []);
      checked++;
    }
  }
  assert.ok(checked > 0, "no inline scripts found");
});
