// Draws the page set's images (site logo, motto, page icons, share image, the
// boot page's emblem) and the Windows executable's icon from the shapes below
// and glyph outlines of Debian's Noto CJK fonts, with a small scanline
// rasteriser and PNG writer, so the same inputs always give the same bytes.
//
//   node tools/images/gen-images.mjs          write the images into web/ and src/app/icons/
//   node tools/images/gen-images.mjs --check  exit 1 when a committed image differs
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";
import { SITE } from "../site-data.mjs";

const require = createRequire(import.meta.url);
const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const FONT_DIR = "/usr/share/fonts/opentype/noto";

// The school's name and motto are site data (tools/site-data.mjs).
export const SCHOOL = SITE.school;
const SCHOOL_LATIN = SITE.schoolLatin;
const MOTTO = SITE.motto;

/* ---------- fonts ---------- */

// One face of a font collection as a standalone font file.
function faceFromCollection(buf, index) {
  const off = buf.readUInt32BE(12 + 4 * index);
  const numTables = buf.readUInt16BE(off + 4);
  const headerLen = 12 + 16 * numTables;
  const tables = [];
  for (let i = 0; i < numTables; i++) {
    const r = off + 12 + 16 * i;
    tables.push({ rec: r, offset: buf.readUInt32BE(r + 8), length: buf.readUInt32BE(r + 12) });
  }
  let total = headerLen;
  for (const t of tables) total += (t.length + 3) & ~3;
  const out = Buffer.alloc(total);
  buf.copy(out, 0, off, off + 12);
  let pos = headerLen;
  tables.forEach((t, i) => {
    buf.copy(out, 12 + 16 * i, t.rec, t.rec + 16);
    out.writeUInt32BE(pos, 12 + 16 * i + 8);
    buf.copy(out, pos, t.offset, t.offset + t.length);
    pos += (t.length + 3) & ~3;
  });
  return out;
}

function loadFace(file, family) {
  const opentype = require("opentype.js");
  const buf = fs.readFileSync(path.join(FONT_DIR, file));
  const n = buf.toString("ascii", 0, 4) === "ttcf" ? buf.readUInt32BE(8) : 1;
  for (let i = 0; i < n; i++) {
    const face = n === 1 ? buf : faceFromCollection(buf, i);
    const font = opentype.parse(face.buffer.slice(face.byteOffset, face.byteOffset + face.length));
    if (font.names.fontFamily.en === family) return font;
  }
  throw new Error(`${family} not found in ${file} (install fonts-noto-cjk)`);
}

/* ---------- geometry ---------- */

// A path is a list of closed polygons ([[x, y], ...]); curves are flattened
// with a fixed number of steps so the result never depends on floating-point
// error estimates.
class PathBuilder {
  constructor() { this.polys = []; this.cur = null; this.x = 0; this.y = 0; }
  moveTo(x, y) { this.close(); this.cur = [[x, y]]; this.x = x; this.y = y; return this; }
  lineTo(x, y) { this.cur.push([x, y]); this.x = x; this.y = y; return this; }
  quadTo(x1, y1, x, y) {
    const [x0, y0] = [this.x, this.y];
    for (let i = 1; i <= 12; i++) {
      const t = i / 12, u = 1 - t;
      this.cur.push([u * u * x0 + 2 * u * t * x1 + t * t * x, u * u * y0 + 2 * u * t * y1 + t * t * y]);
    }
    this.x = x; this.y = y;
    return this;
  }
  cubicTo(x1, y1, x2, y2, x, y) {
    const [x0, y0] = [this.x, this.y];
    for (let i = 1; i <= 16; i++) {
      const t = i / 16, u = 1 - t;
      this.cur.push([
        u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x,
        u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y,
      ]);
    }
    this.x = x; this.y = y;
    return this;
  }
  close() { if (this.cur && this.cur.length > 2) this.polys.push(this.cur); this.cur = null; return this; }
  done() { this.close(); return this.polys; }
}

const K = 0.5522847498; // cubic circle constant

function roundRect(x, y, w, h, r) {
  return new PathBuilder()
    .moveTo(x + r, y).lineTo(x + w - r, y).cubicTo(x + w - r + r * K, y, x + w, y + r - r * K, x + w, y + r)
    .lineTo(x + w, y + h - r).cubicTo(x + w, y + h - r + r * K, x + w - r + r * K, y + h, x + w - r, y + h)
    .lineTo(x + r, y + h).cubicTo(x + r - r * K, y + h, x, y + h - r + r * K, x, y + h - r)
    .lineTo(x, y + r).cubicTo(x, y + r - r * K, x + r - r * K, y, x + r, y)
    .done();
}

function circle(cx, cy, r) {
  return new PathBuilder()
    .moveTo(cx + r, cy).cubicTo(cx + r, cy + r * K, cx + r * K, cy + r, cx, cy + r)
    .cubicTo(cx - r * K, cy + r, cx - r, cy + r * K, cx - r, cy)
    .cubicTo(cx - r, cy - r * K, cx - r * K, cy - r, cx, cy - r)
    .cubicTo(cx + r * K, cy - r, cx + r, cy - r * K, cx + r, cy)
    .done();
}

// Outline of a thick open polyline with round ends, as separate shapes (each
// filled on its own, so overlapping windings never cancel).
function stroke(points, width) {
  const h = width / 2;
  const left = [];
  const right = [];
  for (let i = 0; i < points.length; i++) {
    const [ax, ay] = points[Math.max(0, i - 1)];
    const [bx, by] = points[Math.min(points.length - 1, i + 1)];
    const dx = bx - ax, dy = by - ay;
    const len = Math.sqrt(dx * dx + dy * dy) || 1;
    const nx = -dy / len * h, ny = dx / len * h;
    left.push([points[i][0] + nx, points[i][1] + ny]);
    right.push([points[i][0] - nx, points[i][1] - ny]);
  }
  const first = points[0], last = points[points.length - 1];
  return [[left.concat(right.reverse())], circle(first[0], first[1], h), circle(last[0], last[1], h)];
}

function wavePoints(x0, x1, y, amp, halves) {
  const b = new PathBuilder().moveTo(x0, y);
  const step = (x1 - x0) / halves;
  for (let i = 0; i < halves; i++) {
    const xa = x0 + i * step;
    const a = i % 2 === 0 ? -amp : amp;
    b.cubicTo(xa + step * 0.36, y + a * 1.33, xa + step * 0.64, y + a * 1.33, xa + step, y);
  }
  return b.cur;
}

// A leaf: an ellipse rx × ry turned by `angle` (radians) about its centre.
function leaf(cx, cy, rx, ry, angle) {
  const poly = [];
  const c = Math.cos(angle), sn = Math.sin(angle);
  for (let i = 0; i < 32; i++) {
    const t = (i / 32) * Math.PI * 2;
    // Pointed at both ends: the width falls off faster than a plain ellipse.
    const x = rx * Math.cos(t), y = ry * Math.sin(t) * Math.abs(Math.sin(t)) ** 0.35;
    poly.push([cx + x * c - y * sn, cy + x * sn + y * c]);
  }
  return [poly];
}

// Half a laurel wreath along a circle about (cx, cy): a stem and leaves on
// both sides of it, from angle a0 to a1 (radians, screen coordinates).
function laurel(cx, cy, r, a0, a1, paint) {
  const parts = [];
  const steps = 9;
  const stem = [];
  for (let i = 0; i <= 24; i++) {
    const a = a0 + (a1 - a0) * (i / 24);
    stem.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  for (const shape of stroke(stem, 3)) parts.push({ polys: shape, paint });
  const dir = Math.sign(a1 - a0);
  for (let i = 0; i < steps; i++) {
    const a = a0 + (a1 - a0) * ((i + 0.6) / steps);
    const size = 1 - (i / steps) * 0.35;
    const tangent = a + dir * Math.PI / 2;
    for (const side of [-1, 1]) {
      const off = r + side * 9 * size;
      const x = cx + off * Math.cos(a), y = cy + off * Math.sin(a);
      parts.push({ polys: leaf(x, y, 13 * size, 5.2 * size, tangent + side * 0.55 * dir), paint });
    }
  }
  return parts;
}

function map(polys, f) {
  return polys.map((p) => p.map(([x, y]) => f(x, y)));
}

// The crest: a shield holding an open book over two waves, in a box w wide.
function crest(x, y, w, { shield = true } = {}) {
  const S = (px, py) => [x + px * w, y + py * w];
  const parts = [];
  if (shield) {
    const b = new PathBuilder()
      .moveTo(0, 0.12).cubicTo(0, 0.05, 0.05, 0, 0.12, 0).lineTo(0.88, 0).cubicTo(0.95, 0, 1, 0.05, 1, 0.12)
      .lineTo(1, 0.55).cubicTo(1, 0.85, 0.75, 1.02, 0.5, 1.12).cubicTo(0.25, 1.02, 0, 0.85, 0, 0.55).lineTo(0, 0.12);
    parts.push({ polys: map(b.done(), S), paint: linear(x, y, x, y + 1.12 * w, [[0, "#2a93ff"], [1, "#0050b8"]]) });
  }
  const page = (dir) => {
    const X = (v) => 0.5 + dir * (v - 0.5);
    return new PathBuilder()
      .moveTo(X(0.48), 0.3).cubicTo(X(0.4), 0.24, X(0.29), 0.23, X(0.2), 0.26)
      .lineTo(X(0.2), 0.5).cubicTo(X(0.29), 0.47, X(0.4), 0.48, X(0.48), 0.53).lineTo(X(0.48), 0.3).done();
  };
  const white = solid("#ffffff");
  parts.push({ polys: map(page(1), S), paint: white });
  parts.push({ polys: map(page(-1), S), paint: white });
  for (const [yy, amp] of [[0.66, 0.035], [0.8, 0.03]]) {
    for (const shape of stroke(wavePoints(0.2, 0.8, yy, amp, 4), 0.05)) parts.push({ polys: map(shape, S), paint: white });
  }
  return parts;
}

/* ---------- paint and raster ---------- */

function hex(c) {
  const n = parseInt(c.slice(1, 7), 16);
  const a = c.length > 7 ? parseInt(c.slice(7, 9), 16) / 255 : 1;
  return [(n >> 16) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255, a];
}

function solid(c) {
  const v = hex(c);
  return () => v;
}

function linear(x0, y0, x1, y1, stops) {
  const s = stops.map(([t, c]) => [t, hex(c)]);
  const dx = x1 - x0, dy = y1 - y0, dd = dx * dx + dy * dy;
  return (x, y) => {
    const t = Math.min(1, Math.max(0, ((x - x0) * dx + (y - y0) * dy) / dd));
    let i = 0;
    while (i < s.length - 2 && t > s[i + 1][0]) i++;
    const [ta, ca] = s[i], [tb, cb] = s[i + 1];
    const f = tb === ta ? 0 : (t - ta) / (tb - ta);
    return ca.map((v, k) => v + (cb[k] - v) * f);
  };
}

const SUB = 16; // sub-scanlines per pixel row

class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.px = new Float64Array(w * h * 4); // premultiplied RGBA
  }

  fill(polys, paint) {
    const { w, h } = this;
    const edges = [];
    for (const p of polys) {
      for (let i = 0; i < p.length; i++) {
        const [x0, y0] = p[i];
        const [x1, y1] = p[(i + 1) % p.length];
        if (y0 === y1) continue;
        edges.push(y0 < y1 ? { ya: y0, yb: y1, xa: x0, k: (x1 - x0) / (y1 - y0), dir: 1 } : { ya: y1, yb: y0, xa: x1, k: (x0 - x1) / (y0 - y1), dir: -1 });
      }
    }
    const rows = Array.from({ length: h }, () => []);
    for (const e of edges) {
      const r0 = Math.max(0, Math.floor(e.ya)), r1 = Math.min(h - 1, Math.floor(e.yb));
      for (let r = r0; r <= r1; r++) rows[r].push(e);
    }
    const cov = new Float64Array(w + 1);
    const xs = [];
    for (let y = 0; y < h; y++) {
      const list = rows[y];
      if (!list.length) continue;
      cov.fill(0);
      for (let s = 0; s < SUB; s++) {
        const sy = y + (s + 0.5) / SUB;
        xs.length = 0;
        for (const e of list) if (sy >= e.ya && sy < e.yb) xs.push([e.xa + (sy - e.ya) * e.k, e.dir]);
        xs.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
        let wind = 0;
        for (let i = 0; i < xs.length - 1; i++) {
          wind += xs[i][1];
          if (wind !== 0) span(cov, xs[i][0], xs[i + 1][0], w);
        }
      }
      for (let x = 0; x < w; x++) {
        const c = Math.min(1, cov[x] / SUB);
        if (c <= 0) continue;
        const [r, g, b, a0] = paint(x + 0.5, y + 0.5);
        const a = a0 * c;
        const o = (y * w + x) * 4;
        const px = this.px;
        px[o] = r * a + px[o] * (1 - a);
        px[o + 1] = g * a + px[o + 1] * (1 - a);
        px[o + 2] = b * a + px[o + 2] * (1 - a);
        px[o + 3] = a + px[o + 3] * (1 - a);
      }
    }
    return this;
  }

  draw(parts) {
    for (const p of parts) this.fill(p.polys, p.paint);
    return this;
  }

  png({ opaque = false } = {}) {
    const { w, h } = this;
    const ch = opaque ? 3 : 4;
    const raw = Buffer.alloc((w * ch + 1) * h);
    const line = Buffer.alloc(w * ch);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const o = (y * w + x) * 4;
        const a = this.px[o + 3];
        const un = (v) => (a > 0 ? Math.round(Math.min(1, v / a) * 255) : 0);
        const d = x * ch;
        line[d] = un(this.px[o]);
        line[d + 1] = un(this.px[o + 1]);
        line[d + 2] = un(this.px[o + 2]);
        if (!opaque) line[d + 3] = Math.round(a * 255);
      }
      // Filter "Sub": smaller files for flat areas, still a fixed choice.
      const r = y * (w * ch + 1);
      raw[r] = 1;
      for (let i = 0; i < line.length; i++) raw[r + 1 + i] = (line[i] - (i >= ch ? line[i - ch] : 0)) & 255;
    }
    return encodePng(w, h, opaque ? 2 : 6, zlib.deflateSync(raw, { level: 9 }));
  }

  // An icon image in the classic form: 32-bit BGRA rows bottom-up, then the
  // 1-bit mask (set where fully transparent) for programs that ignore alpha.
  dib() {
    const { w, h } = this;
    const maskRow = Math.ceil(w / 32) * 4;
    const out = Buffer.alloc(40 + w * h * 4 + maskRow * h);
    out.writeUInt32LE(40, 0);
    out.writeInt32LE(w, 4);
    out.writeInt32LE(h * 2, 8); // colour and mask together
    out.writeUInt16LE(1, 12);
    out.writeUInt16LE(32, 14);
    out.writeUInt32LE(w * h * 4 + maskRow * h, 20);
    for (let y = 0; y < h; y++) {
      const row = h - 1 - y;
      for (let x = 0; x < w; x++) {
        const o = (y * w + x) * 4;
        const a = this.px[o + 3];
        const un = (v) => (a > 0 ? Math.round(Math.min(1, v / a) * 255) : 0);
        const d = 40 + (row * w + x) * 4;
        out[d] = un(this.px[o + 2]);
        out[d + 1] = un(this.px[o + 1]);
        out[d + 2] = un(this.px[o]);
        out[d + 3] = Math.round(a * 255);
        if (out[d + 3] === 0) out[40 + w * h * 4 + row * maskRow + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
    return out;
  }
}

// An .ico file: a directory of images, each a DIB or (256 px) a PNG.
function encodeIco(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    head[e] = size & 255; // 0 means 256
    head[e + 1] = size & 255;
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(data.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...images.map((i) => i.data)]);
}

function span(cov, xa, xb, w) {
  if (xb <= 0 || xa >= w) return;
  xa = Math.max(0, xa);
  xb = Math.min(w, xb);
  const ia = Math.floor(xa), ib = Math.floor(xb);
  if (ia === ib) { cov[ia] += xb - xa; return; }
  cov[ia] += ia + 1 - xa;
  for (let i = ia + 1; i < ib; i++) cov[i] += 1;
  if (ib < w) cov[ib] += xb - ib;
}

const CRC = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

function crc32(buf) {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

function encodePng(w, h, colorType, idat) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = colorType;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr), chunk("IDAT", idat), chunk("IEND", Buffer.alloc(0)),
  ]);
}

/* ---------- text ---------- */

function glyphPolys(font, text, x, baseline, size, spacing = 0) {
  const polys = [];
  let pen = x;
  for (const ch of text) {
    const p = font.getPath(ch, pen, baseline, size);
    const b = new PathBuilder();
    for (const c of p.commands) {
      if (c.type === "M") b.moveTo(c.x, c.y);
      else if (c.type === "L") b.lineTo(c.x, c.y);
      else if (c.type === "Q") b.quadTo(c.x1, c.y1, c.x, c.y);
      else if (c.type === "C") b.cubicTo(c.x1, c.y1, c.x2, c.y2, c.x, c.y);
      else if (c.type === "Z") b.close();
    }
    polys.push(...b.done());
    pen += font.getAdvanceWidth(ch, size) + spacing;
  }
  return { polys, width: pen - spacing - x };
}

function textWidth(font, text, size, spacing = 0) {
  let wdt = 0;
  for (const ch of text) wdt += font.getAdvanceWidth(ch, size) + spacing;
  return wdt - spacing;
}

/* ---------- the images ---------- */

function iconMark(size, { rounded }) {
  const c = new Canvas(size, size);
  const bg = linear(0, 0, 0, size, [[0, "#2a93ff"], [1, "#0050b8"]]);
  c.fill(rounded ? roundRect(0, 0, size, size, size * 0.22) : roundRect(0, 0, size, size, 0.0001), bg);
  const w = size * 0.78;
  // The book and waves span 0.23 … 0.85 of the crest box: centre them.
  c.draw(crest((size - w) / 2, size / 2 - 0.54 * w, w, { shield: false }));
  return c;
}

export function renderAll() {
  const sansBold = loadFace("NotoSansCJK-Bold.ttc", "Noto Sans CJK SC");
  const sans = loadFace("NotoSansCJK-Regular.ttc", "Noto Sans CJK SC");
  const serif = loadFace("NotoSerifCJK-Bold.ttc", "Noto Serif CJK SC");
  const out = new Map();

  // Site logo 880 × 179: crest, school name, Latin name.
  {
    const c = new Canvas(880, 179);
    c.draw(crest(14, 10, 142));
    c.fill(glyphPolys(sansBold, SCHOOL, 190, 104, 92, 10).polys, solid("#1d1d1f"));
    c.fill(glyphPolys(sans, SCHOOL_LATIN, 194, 152, 30, 6).polys, solid("#6b6b70"));
    out.set("web/app/assets/logo.png", c.png());
  }

  // Motto 466 × 62: four pairs with dots between.
  {
    const c = new Canvas(466, 62);
    const size = 38, gap = 44, pairW = textWidth(serif, MOTTO[0], size, 4);
    const total = pairW * 4 + gap * 3;
    let x = (466 - total) / 2;
    const ink = solid("#2c4f86");
    MOTTO.forEach((pair, i) => {
      c.fill(glyphPolys(serif, pair, x, 45, size, 4).polys, ink);
      x += pairW;
      if (i < 3) c.fill(circle(x + gap / 2, 31, 3.2), ink);
      x += gap;
    });
    out.set("web/app/assets/motto.png", c.png());
  }

  out.set("web/app/icons/apple-touch-icon.png", iconMark(180, { rounded: false }).png({ opaque: true }));
  out.set("web/app/icons/logo-192.png", iconMark(192, { rounded: true }).png());
  out.set("web/app/icons/logo-512.png", iconMark(512, { rounded: true }).png());
  out.set("src/app/icons/icon.ico", encodeIco([
    ...[16, 24, 32, 48, 64, 128].map((size) => ({ size, data: iconMark(size, { rounded: true }).dib() })),
    { size: 256, data: iconMark(256, { rounded: true }).png() },
  ]));

  // The boot page's emblem, 423 × 306: the crest in a laurel wreath over a
  // ribbon with the school's name, the Latin name below.
  {
    const W = 423, c = new Canvas(W, 306);
    const mid = W / 2;
    const leafPaint = linear(0, 20, 0, 220, [[0, "#4aa3ff"], [1, "#1f6fd1"]]);
    c.draw(laurel(mid, 104, 118, Math.PI * 0.6, Math.PI * 1.28, leafPaint));
    c.draw(laurel(mid, 104, 118, Math.PI * 0.4, -Math.PI * 0.28, leafPaint));
    c.draw(crest(mid - 72, 14, 144));
    // Ribbon: two tails with a notch, folds, and the band.
    const band = { x: 92, y: 200, w: W - 184, h: 44 };
    const tail = (dir) => {
      const inner = dir < 0 ? band.x + 10 : band.x + band.w - 10;
      const outer = dir < 0 ? band.x - 34 : band.x + band.w + 34;
      const y0 = band.y + 14, y1 = band.y + band.h + 14;
      return [[[inner, y0], [outer, y0], [outer + dir * -12, (y0 + y1) / 2], [outer, y1], [inner, y1]]];
    };
    const tailPaint = solid("#0a4fa6");
    c.fill(tail(-1), tailPaint);
    c.fill(tail(1), tailPaint);
    const foldPaint = solid("#063a7c");
    c.fill([[[band.x, band.y + band.h], [band.x + 10, band.y + band.h + 14], [band.x + 10, band.y + band.h]]], foldPaint);
    c.fill([[[band.x + band.w, band.y + band.h], [band.x + band.w - 10, band.y + band.h + 14],
      [band.x + band.w - 10, band.y + band.h]]], foldPaint);
    c.fill(roundRect(band.x, band.y, band.w, band.h, 3), linear(0, band.y, 0, band.y + band.h, [[0, "#2a93ff"], [1, "#0057c2"]]));
    const nameSize = 27, nameSpacing = 10;
    const nameW = textWidth(sansBold, SCHOOL, nameSize, nameSpacing);
    c.fill(glyphPolys(sansBold, SCHOOL, mid - nameW / 2, band.y + 32, nameSize, nameSpacing).polys, solid("#ffffff"));
    const latinSize = 15, latinSpacing = 3;
    const latinW = textWidth(sans, SCHOOL_LATIN, latinSize, latinSpacing);
    // A mid blue: the boot page shows the emblem on white and on black.
    c.fill(glyphPolys(sans, SCHOOL_LATIN, mid - latinW / 2, 290, latinSize, latinSpacing).polys, solid("#4f7fc2"));
    out.set("web/crest.png", c.png());
  }

  // Share image of the product page, 1200 × 630.
  {
    const c = new Canvas(1200, 630);
    c.fill(roundRect(0, 0, 1200, 630, 0.0001), linear(0, 0, 1200, 630, [[0, "#f7f9fc"], [1, "#dfeafb"]]));
    c.draw(crest(96, 150, 170));
    c.fill(glyphPolys(sansBold, "Tessly", 96, 440, 84).polys, solid("#1d1d1f"));
    c.fill(glyphPolys(sansBold, "澜课与课表", 96, 518, 56, 4).polys, solid("#1d1d1f"));
    c.fill(glyphPolys(sans, "班级作业 · 课程表 · 上下课提醒", 96, 572, 30, 2).polys, solid("#55555a"));
    // A board card: header, three homework rows with kind chips.
    c.fill(roundRect(612, 96, 500, 438, 28), solid("#0000000d"));
    c.fill(roundRect(606, 88, 500, 438, 28), solid("#ffffff"));
    c.fill(glyphPolys(sansBold, SCHOOL, 646, 150, 34, 2).polys, solid("#1d1d1f"));
    c.fill(glyphPolys(sans, "今日作业", 646, 196, 26).polys, solid("#6b6b70"));
    const rows = [["数学", "#007aff", 330], ["语文", "#34c759", 280], ["英语", "#ff9f0a", 360]];
    rows.forEach(([subject, color, len], i) => {
      const y = 236 + i * 92;
      c.fill(roundRect(646, y, 420, 72, 16), solid("#f2f2f7"));
      c.fill(roundRect(664, y + 20, 76, 32, 16), solid(color + "26"));
      c.fill(glyphPolys(sansBold, subject, 676, y + 45, 22, 4).polys, solid(color));
      c.fill(roundRect(760, y + 24, len - 100, 10, 5), solid("#c7c7cc"));
      c.fill(roundRect(760, y + 42, len - 160, 10, 5), solid("#dcdce0"));
    });
    out.set("web/app/icons/og-intro.png", c.png({ opaque: true }));
  }
  return out;
}

function main() {
  const check = process.argv.includes("--check");
  let bad = 0;
  for (const [rel, data] of renderAll()) {
    const file = path.join(REPO, rel);
    if (check) {
      const same = fs.existsSync(file) && fs.readFileSync(file).equals(data);
      if (!same) { bad++; console.error(`differs: ${rel}`); }
    } else {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, data);
      console.log(`wrote ${rel} (${data.length} bytes)`);
    }
  }
  if (bad) process.exit(1);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) main();
