// Writes the generated parts of the static pages, so the committed files are
// plain HTML that needs no script to be complete (print, phones, no JS):
//   - site data (tools/site-data.mjs) into the elements marked data-site…,
//     in the manual, the product and download pages, the boot page, the
//     board's and the teacher portal's footers and the settings page;
//   - the manual's heading ids, its contents list, its screenshot slots and
//     the screenshot list of its appendix C;
//   - the web-app manifest;
//   - the version tag ("?v=" and a short hash of the file's content) of every
//     local script and style sheet a page loads, so a browser holding cached
//     copies never pairs a changed file with an old one.
//
//   node tools/gen-pages.mjs          write the files
//   node tools/gen-pages.mjs --check  exit 1 when a committed file differs
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { SITE } from "./site-data.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const APP = "web/app";
const SHOTS = "assets/shots"; // relative to the pages

/* ---------- text helpers ---------- */

export function escapeHtml(s) {
  return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function decodeHtml(s) {
  return s.replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (_, e) =>
    ({ amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'", nbsp: " " })[e]);
}

// The text of an element's inner markup.
function textOf(inner) {
  return decodeHtml(inner.replace(/<[^>]*>/g, "")).replace(/\s+/g, " ").trim();
}

/* ---------- heading ids ---------- */

// Id of a heading's text: lower-cased, punctuation and symbols dropped, each
// run of blanks one hyphen.
export function headingId(text) {
  return String(text)
    .toLowerCase()
    .replace(/[\p{P}\p{S}]/gu, "")
    .trim()
    .replace(/\s+/gu, "-");
}

// Ids for headings in document order. A repeated id gets "-1", "-2", …;
// the first keeps it bare, and no suffix lands on an id already taken.
export function uniqueIds(texts) {
  const taken = new Set();
  const out = [];
  for (const t of texts) {
    const base = headingId(t) || "section";
    let id = base;
    for (let n = 1; taken.has(id); n++) id = `${base}-${n}`;
    taken.add(id);
    out.push(id);
  }
  return out;
}

/* ---------- site data ---------- */

// A site-data template: each "{key}" is that value of SITE (lists joined by
// " · "); an unknown key is an error, so a typo never reaches a page.
export function siteValue(template, site = SITE) {
  return String(template).replace(/\{(\w+)\}/g, (_, key) => {
    if (!Object.prototype.hasOwnProperty.call(site, key)) throw new Error(`unknown site data: ${key}`);
    const v = site[key];
    return Array.isArray(v) ? v.join(" · ") : String(v);
  });
}

// data-site="template" sets an element's text; data-site-<attr>="template"
// sets that attribute. The marks stay, so the pages can be written again.
export function fillSite(html, site = SITE) {
  let out = html.replace(/<([a-z][a-z0-9]*)\b([^>]*)>/gi, (tag, name, attrs) => {
    if (!/\sdata-site-[a-z]+=/.test(attrs)) return tag;
    let a = attrs;
    for (const [, attr, key] of attrs.matchAll(/\sdata-site-([a-z]+)="([^"]*)"/g)) {
      const value = escapeHtml(siteValue(decodeHtml(key), site));
      const re = new RegExp(`(\\s${attr}=)"[^"]*"`);
      a = re.test(a) ? a.replace(re, `$1"${value}"`) : `${a} ${attr}="${value}"`;
    }
    return `<${name}${a}>`;
  });
  out = out.replace(/(<([a-z][a-z0-9]*)\b[^>]*\sdata-site="([^"]*)"[^>]*>)([^<]*)(<\/\2>)/gi,
    (_, open, name, key, _text, close) => open + escapeHtml(siteValue(decodeHtml(key), site)) + close);
  return out;
}

/* ---------- the manual ---------- */

function between(html, begin, end, body) {
  const i = html.indexOf(begin);
  const j = html.indexOf(end);
  if (i < 0 || j < i) throw new Error(`markers ${begin} … ${end} missing`);
  return html.slice(0, i + begin.length) + "\n" + body + html.slice(j);
}

function setAttr(attrs, name, value) {
  const re = new RegExp(`\\s${name}="[^"]*"`);
  const pair = ` ${name}="${escapeHtml(value)}"`;
  return re.test(attrs) ? attrs.replace(re, pair) : attrs + pair;
}

// Chapters (h2 class="ch") and their sections (h3) in the document column get
// ids; the contents list links to them.
function manualContents(html) {
  const start = html.indexOf('<main class="mdoc">');
  if (start < 0) throw new Error("manual: no document column");
  const head = html.slice(0, start);
  let body = html.slice(start);
  const found = [];
  for (const m of body.matchAll(/<(h2|h3)\b([^>]*)>([\s\S]*?)<\/\1>/g)) {
    const level = m[1];
    if (level === "h2" && !/\bclass="[^"]*\bch\b/.test(m[2])) continue;
    found.push({ level, text: textOf(m[3]) });
  }
  const ids = uniqueIds(found.map((h) => h.text));
  let k = 0;
  body = body.replace(/<(h2|h3)\b([^>]*)>([\s\S]*?)<\/\1>/g, (whole, level, attrs, inner) => {
    if (level === "h2" && !/\bclass="[^"]*\bch\b/.test(attrs)) return whole;
    return `<${level}${setAttr(attrs, "id", ids[k++])}>${inner}</${level}>`;
  });

  const lines = [];
  let open = false;
  found.forEach((h, i) => {
    const link = `<a href="#${ids[i]}">${escapeHtml(h.text)}</a>`;
    if (h.level === "h2") {
      if (open) lines.push("  </ol></li>");
      const hasSections = found[i + 1] && found[i + 1].level === "h3";
      lines.push(hasSections ? `<li>${link}<ol>` : `<li>${link}</li>`);
      open = hasSections;
    } else {
      lines.push(`  <li>${link}</li>`);
    }
  });
  if (open) lines.push("  </ol></li>");
  return between(head + body, "<!-- contents -->", "<!-- /contents -->", lines.join("\n"));
}

// Screenshot slots: <figure class="shot" data-shot="file" data-cap="…"
// data-size="…">. With its picture under assets/shots/ a slot shows it;
// without, a dashed placeholder with its number and file name.
function manualShots(html, haveShot) {
  const shots = [];
  html = html.replace(/<figure\b([^>]*\bdata-shot="[^"]*"[^>]*)>[\s\S]*?<\/figure>/g, (_, attrs) => {
    const file = /data-shot="([^"]*)"/.exec(attrs)[1];
    const cap = decodeHtml(/data-cap="([^"]*)"/.exec(attrs)?.[1] || "");
    const size = decodeHtml(/data-size="([^"]*)"/.exec(attrs)?.[1] || "");
    const n = shots.push({ file, cap, size });
    const has = haveShot(file);
    const cls = has ? "shot has-shot" : "shot";
    const a = setAttr(attrs, "class", cls);
    const inner = has
      ? `<img src="${SHOTS}/${escapeHtml(file)}" alt="${escapeHtml(cap)}" loading="lazy">`
      : `<div class="shotph"><span class="shotn">待补截图 ${n}</span><code>${escapeHtml(file)}</code></div>`;
    return `<figure${a}>${inner}<figcaption>截图 ${n}　${escapeHtml(cap)}</figcaption></figure>`;
  });
  const rows = shots.map((s, i) =>
    `    <tr><td>${i + 1}</td><td><code>${escapeHtml(s.file)}</code></td><td>${escapeHtml(s.cap)}</td><td>${escapeHtml(s.size)}</td></tr>`);
  return { html: between(html, "<!-- shots -->", "<!-- /shots -->", rows.join("\n")), shots };
}

export function renderManual(html, { site = SITE, haveShot = () => false } = {}) {
  return manualContents(manualShots(fillSite(html, site), haveShot).html);
}

/* ---------- the manifest ---------- */

export function manifest(site = SITE) {
  return JSON.stringify({
    name: `${site.className} · 澜课`,
    short_name: "澜课",
    lang: "zh-CN",
    start_url: "/",
    display: "standalone",
    background_color: "#f2f2f7",
    theme_color: "#f2f2f7",
    // Relative to the manifest's own address (app/assets/).
    icons: [
      { src: "../icons/logo-192.png", sizes: "192x192", type: "image/png" },
      { src: "../icons/logo-512.png", sizes: "512x512", type: "image/png" },
    ],
  }, null, 2) + "\n";
}

/* ---------- version tags ---------- */

export function contentTag(bytes) {
  return crypto.createHash("sha256").update(bytes).digest("hex").slice(0, 10);
}

// An address of this site's own files: no scheme, not "//…", not "/…".
function isLocalAsset(addr) {
  return !/^[a-z][a-z0-9+.-]*:/i.test(addr) && !/^[/\\]/.test(addr);
}

// Every <script src> and style-sheet <link href> of a local file gets "?v="
// and the tag of that file's content (readAsset: its repository path →
// bytes), whatever query it had.
export function stampAssets(html, pageRel, readAsset) {
  const stamp = (addr) => {
    if (!isLocalAsset(addr)) return addr;
    const file = addr.replace(/[?#].*$/, "");
    const rel = path.posix.normalize(path.posix.join(path.posix.dirname(pageRel), file));
    return `${file}?v=${contentTag(readAsset(rel))}`;
  };
  return html.replace(/<(script|link)\b[^>]*>/gi, (tag, name) => {
    const attr = name.toLowerCase() === "script" ? "src" : "href";
    if (attr === "href" && !/\srel="stylesheet"/i.test(tag)) return tag;
    return tag.replace(new RegExp(`(\\s${attr}=")([^"]*)"`, "i"), (_, open, addr) => `${open}${stamp(decodeHtml(addr))}"`);
  });
}

/* ---------- all files ---------- */

// The pages whose scripts and style sheets carry version tags.
export function taggedPages(repo = REPO) {
  const app = fs.readdirSync(path.join(repo, APP)).filter((f) => f.endsWith(".html")).sort().map((f) => `${APP}/${f}`);
  return [...app, "web/widget.html", "web/settings.html"];
}

export function renderPages(
  read = (rel) => fs.readFileSync(path.join(REPO, rel), "utf8"),
  readAsset = (rel) => fs.readFileSync(path.join(REPO, rel)),
) {
  const haveShot = (file) => fs.existsSync(path.join(REPO, APP, SHOTS, file));
  const out = new Map();
  out.set(`${APP}/manual.html`, renderManual(read(`${APP}/manual.html`), { haveShot }));
  out.set(`${APP}/intro.html`, fillSite(read(`${APP}/intro.html`)));
  out.set(`${APP}/download.html`, fillSite(read(`${APP}/download.html`)));
  out.set("web/index.html", fillSite(read("web/index.html")));
  out.set(`${APP}/index.html`, fillSite(read(`${APP}/index.html`)));
  out.set(`${APP}/teacher.html`, fillSite(read(`${APP}/teacher.html`)));
  out.set("web/settings.html", fillSite(read("web/settings.html")));
  for (const rel of taggedPages()) out.set(rel, stampAssets(out.has(rel) ? out.get(rel) : read(rel), rel, readAsset));
  out.set(`${APP}/assets/manifest.webmanifest`, manifest());
  return out;
}

function main() {
  const check = process.argv.includes("--check");
  let bad = 0;
  for (const [rel, text] of renderPages()) {
    const file = path.join(REPO, rel);
    const now = fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
    if (check) {
      if (now !== text) { bad++; console.error(`differs: ${rel} (run node tools/gen-pages.mjs)`); }
    } else if (now !== text) {
      fs.writeFileSync(file, text);
      console.log(`wrote ${rel}`);
    }
  }
  if (bad) process.exit(1);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) main();
