// The static pages' generator (heading ids, contents, screenshot slots, site
// data, manifest, version tags) and the small pure helpers of manual.js and os.js.
import test from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import { appendFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { REPO, loadPageScript } from "./load-script.mjs";
import {
  headingId, uniqueIds, siteValue, fillSite, renderManual, renderPages, manifest, stampAssets,
} from "../../../tools/gen-pages.mjs";

test("heading ids: lower case, punctuation and symbols dropped, blank runs one hyphen", () => {
  const cases = [
    ["一、设备端（教室大屏）", "一设备端教室大屏"],
    ["1.1 首次绑定（四步）", "11-首次绑定四步"],
    ["附录 A · 术语表", "附录-a-术语表"],
    ["四、桌面客户端（Windows / macOS）", "四桌面客户端windows-macos"],
    ["  Log  and   --diag  ", "log-and-diag"],
    ["「课表与作息」里的 A/B 周", "课表与作息里的-ab-周"],
  ];
  for (const [text, id] of cases) assert.equal(headingId(text), id, text);
});

test("repeated heading ids get -1, -2 … and never land on an id already taken", () => {
  assert.deepEqual(uniqueIds(["常见问题", "常见问题", "常见问题"]), ["常见问题", "常见问题-1", "常见问题-2"]);
  // A later heading whose own id is "x-1" must not collide with the suffixed repeat.
  assert.deepEqual(uniqueIds(["x", "x", "x 1", "X 1"]), ["x", "x-1", "x-1-1", "x-1-2"]);
  assert.deepEqual(uniqueIds(["！！", "？"]), ["section", "section-1"]);
});

test("site data: templates fill text and attributes, marks stay, unknown keys fail", () => {
  const site = { school: "甲中学", origin: "https://a.example", campuses: ["东", "西"] };
  assert.equal(siteValue("{origin}/teacher.html", site), "https://a.example/teacher.html");
  assert.equal(siteValue("{campuses}", site), "东 · 西");
  assert.throws(() => siteValue("{nope}", site), /unknown site data: nope/);
  const html = '<p data-site="{school}">old</p><a data-site-href="{origin}/" href="x">t</a><meta data-site-content="&lt;{school}">';
  const once = fillSite(html, site);
  assert.equal(once, '<p data-site="{school}">甲中学</p><a data-site-href="{origin}/" href="https://a.example/">t</a>' +
    '<meta data-site-content="&lt;{school}" content="&lt;甲中学">');
  assert.equal(fillSite(once, site), once);
  assert.equal(fillSite('<b data-site="{school}">x</b>', { school: "<i>&" }), '<b data-site="{school}">&lt;i&gt;&amp;</b>');
});

test("manual: ids on chapters and sections, a two-level contents list, numbered slots", () => {
  const src = [
    '<ol><!-- contents -->\nstale<!-- /contents --></ol>',
    '<main class="mdoc"><h1>手册</h1><h2 class="other">不算</h2>',
    '<h2 class="ch">一、甲</h2><h3>1.1 常见问题</h3><figure class="shot" data-shot="01-a.png" data-cap="甲 &amp; 乙" data-size="S"></figure>',
    '<h3>1.2 乙</h3><h2 class="ch">附录</h2><h2 class="ch">二、丙</h2><h3 id="old">2.1 常见问题</h3><h3>1.1 常见问题</h3>',
    '<figure class="shot" data-shot="02-b.png" data-cap="丙" data-size="T"><img src="x"></figure>',
    '<table><!-- shots -->\n<!-- /shots --></table></main>',
  ].join("\n");
  const out = renderManual(src, { site: {}, haveShot: (f) => f === "02-b.png" });
  assert.deepEqual([...out.matchAll(/<h[23][^>]* id="([^"]*)"/g)].map((m) => m[1]),
    ["一甲", "11-常见问题", "12-乙", "附录", "二丙", "21-常见问题", "11-常见问题-1"]);
  assert.match(out, /<h2 class="other">不算<\/h2>/);
  const toc = out.slice(out.indexOf("<!-- contents -->"), out.indexOf("<!-- /contents -->"));
  assert.equal(toc.replace(/\s+/g, ""),
    '<!--contents--><li><ahref="#一甲">一、甲</a><ol><li><ahref="#11-常见问题">1.1常见问题</a></li>' +
    '<li><ahref="#12-乙">1.2乙</a></li></ol></li><li><ahref="#附录">附录</a></li>' +
    '<li><ahref="#二丙">二、丙</a><ol><li><ahref="#21-常见问题">2.1常见问题</a></li>' +
    '<li><ahref="#11-常见问题-1">1.1常见问题</a></li></ol></li>');
  // Without its picture a slot is a dashed placeholder; with it, the picture.
  assert.match(out, /<figure class="shot" data-shot="01-a.png"[^>]*><div class="shotph"><span class="shotn">待补截图 1<\/span><code>01-a.png<\/code><\/div><figcaption>截图 1　甲 &amp; 乙<\/figcaption><\/figure>/);
  assert.match(out, /<figure class="shot has-shot" data-shot="02-b.png"[^>]*><img src="assets\/shots\/02-b.png" alt="丙" loading="lazy"><figcaption>截图 2　丙<\/figcaption><\/figure>/);
  assert.match(out, /<tr><td>1<\/td><td><code>01-a.png<\/code><\/td><td>甲 &amp; 乙<\/td><td>S<\/td><\/tr>\n\s*<tr><td>2<\/td>/);
  assert.equal(renderManual(out, { site: {}, haveShot: (f) => f === "02-b.png" }), out);
});

test("the committed pages and manifest are what the generator writes", () => {
  for (const [rel, text] of renderPages()) {
    assert.equal(readFileSync(path.join(REPO, rel), "utf8"), text, `${rel}: run node tools/gen-pages.mjs`);
  }
  const m = JSON.parse(manifest());
  assert.deepEqual(m.icons.map((i) => [i.src, i.sizes, i.type]),
    [["../icons/logo-192.png", "192x192", "image/png"], ["../icons/logo-512.png", "512x512", "image/png"]]);
  // The icon addresses are relative to the manifest and name real files.
  for (const icon of m.icons) {
    const file = path.join(REPO, "web/app/assets", icon.src);
    const png = readFileSync(file);
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, file);
  }
});

test("manual.js: the contents link of the largest share; a tie goes to the first recorded", () => {
  const { pickCurrent } = loadPageScript("web/app/assets/manual.js");
  const cases = [
    [[], null],
    [[["a", 0], ["b", 0]], null],
    [[["a", 0.25], ["b", 0.6]], "b"],
    [[["a", 1], ["b", 1]], "a"],
    [[["b", 0.6], ["a", 0.6], ["c", 0.25]], "b"],
  ];
  for (const [recorded, want] of cases) assert.equal(pickCurrent(recorded), want, JSON.stringify(recorded));
});

test("os.js: reveal delays, the theme at load, the current local link", () => {
  const os = loadPageScript("web/app/assets/os.js");
  assert.deepEqual([0, 1, 2, 3, 4, 9].map(os.revealDelay), [0, 70, 140, 210, 210, 210]);
  assert.deepEqual(["dark", "light", null, "", "auto"].map(os.pickTheme), ["dark", "light", "dark", "dark", "dark"]);
  assert.equal(os.currentIndex([-900, -10, 180, 181], 180), 2);
  assert.equal(os.currentIndex([null, 50, null], 180), 1);
  assert.equal(os.currentIndex([200, 400], 180), -1);
});

test("site data reaches the board's and the portal's footers and the settings page's 关于 from the one file", () => {
  const other = {
    school: "另一中学", campuses: ["南校区"], registration: "备案0001", registrationUrl: "https://reg.example/",
    origin: "https://x.example", schoolLatin: "X", motto: [], cohorts: [], classCount: "1", className: "c", operator: "o",
  };
  const pages = renderPages();
  const filled = (rel) => {
    assert.ok(pages.has(rel), `${rel} is written by the generator`);
    return fillSite(readFileSync(path.join(REPO, rel), "utf8"), other);
  };
  const reg = /<a class="regline"[^>]*href="https:\/\/reg\.example\/"[^>]*>备案0001<\/a>/;
  assert.match(filled("web/app/index.html"), reg);
  assert.match(filled("web/app/teacher.html"), reg);
  assert.match(filled("web/settings.html"), /<div class="school"[^>]*>另一中学 · 南校区<\/div>/);
});

const tagOf = (bytes) => createHash("sha256").update(bytes).digest("hex").slice(0, 10);

test("version tags: each local script and style sheet gets its content's tag, whatever it had", () => {
  const files = { "web/app/assets/a.js": "a();", "web/app/assets/s.css": "b{}", "web/widget.js": "w();" };
  const read = (rel) => {
    if (!(rel in files)) throw new Error(`no file ${rel}`);
    return Buffer.from(files[rel]);
  };
  const stamp = (lines) => stampAssets(lines.join("\n"), "web/app/p.html", read).split("\n");
  // [as written, as stamped]
  const cases = () => [
    ['<link rel="stylesheet" href="assets/s.css?v=79">', `<link rel="stylesheet" href="assets/s.css?v=${tagOf("b{}")}">`],
    ['<link rel="icon" href="icons/logo-192.png">', '<link rel="icon" href="icons/logo-192.png">'],
    ['<link rel="stylesheet" href="https://cdn.example/x.css">', '<link rel="stylesheet" href="https://cdn.example/x.css">'],
    ['<script src="assets/a.js"></script>', `<script src="assets/a.js?v=${tagOf(files["web/app/assets/a.js"])}"></script>`],
    ['<script src="//cdn.example/y.js"></script>', '<script src="//cdn.example/y.js"></script>'],
    ['<script src="/root.js"></script>', '<script src="/root.js"></script>'],
    ['<script src="../widget.js?v=2#x"></script>', `<script src="../widget.js?v=${tagOf("w();")}"></script>`],
    ["<script>inline();</script>", "<script>inline();</script>"],
  ];
  const once = stamp(cases().map((c) => c[0]));
  assert.deepEqual(once, cases().map((c) => c[1]));
  assert.deepEqual(stamp(once), once);
  // A changed file changes its own tag alone.
  files["web/app/assets/a.js"] = "a(1);";
  const again = stamp(once);
  assert.deepEqual(again, cases().map((c) => c[1]));
  assert.deepEqual(again.map((line, i) => line !== once[i]), [false, false, false, true, false, false, false, false]);
  assert.throws(() => stamp(['<script src="assets/gone.js"></script>']), /no file web\/app\/assets\/gone.js/);
});

test("version tags: every local script and style sheet of every page carries its file's tag", () => {
  const pages = readdirSync(path.join(REPO, "web"), { recursive: true }).filter((f) => f.endsWith(".html")).map((f) => `web/${f}`);
  const checked = new Set();
  for (const rel of pages) {
    const html = readFileSync(path.join(REPO, rel), "utf8");
    const refs = [...html.matchAll(/<script\b[^>]*\ssrc="([^"]*)"/g), ...html.matchAll(/<link\b(?=[^>]*\srel="stylesheet")[^>]*\shref="([^"]*)"/g)];
    for (const [, addr] of refs) {
      if (/^([a-z][a-z0-9+.-]*:|\/)/i.test(addr)) continue;
      const [, file, tag] = /^([^?#]*)(?:\?v=([^#&]*))?$/.exec(addr) || [];
      const target = path.posix.join(path.posix.dirname(rel), file);
      assert.equal(tag, tagOf(readFileSync(path.join(REPO, target))), `${rel}: ${addr}`);
      checked.add(target);
    }
  }
  for (const f of ["web/app/assets/apibase.js", "web/app/assets/manage.js", "web/app/assets/app.css", "web/app/assets/remindtext.js"]) {
    assert.ok(checked.has(f), f);
  }
});

test("the check fails when a page's tag is stale, and writing the pages mends it", () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "tessly-gen-"));
  try {
    for (const d of ["tools", "web"]) cpSync(path.join(REPO, d), path.join(dir, d), { recursive: true });
    const run = (...args) => spawnSync(process.execPath, ["tools/gen-pages.mjs", ...args], { cwd: dir, encoding: "utf8" });
    assert.equal(run("--check").status, 0);
    appendFileSync(path.join(dir, "web/app/assets/remindtext.js"), "\n");
    const stale = run("--check");
    assert.equal(stale.status, 1);
    assert.deepEqual(stale.stderr.trim().split("\n").sort(), [
      "differs: web/app/index.html (run node tools/gen-pages.mjs)",
      "differs: web/widget.html (run node tools/gen-pages.mjs)",
    ]);
    assert.equal(run().status, 0);
    assert.equal(run("--check").status, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
