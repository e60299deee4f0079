#!/usr/bin/env node
// Draws the board's weather icons (one 16 x 16 line drawing per condition
// code) into web/app/assets/wxicons/<code>.svg, then builds
// web/app/assets/wxicons.js from those files. Strokes are emitted as filled
// outlines, all wound the same way, so overlapping parts merge under the
// default fill rule and the icons need nothing but `fill="currentColor"`.
// `--check` compares the committed files with a fresh build instead of writing.
import { readFileSync, writeFileSync, mkdirSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ASSETS = join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'app', 'assets');
export const ICON_DIR = join(ASSETS, 'wxicons');
export const MODULE_FILE = join(ASSETS, 'wxicons.js');

const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => String(a + i));
export const CODES = [
  '100', '101', '102', '103', '104', '150', '151', '152', '153',
  ...range(300, 318), '350', '351', '399', ...range(400, 410), '456', '457', '499',
  ...range(500, 504), ...range(507, 515), '900', '901', '999',
];

// ---------- geometry: every closed outline has the same (negative) winding ----------
const W = 0.55; // half the stroke width
const num = (v) => {
  const r = Math.round(v * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
};
const pt = (x, y) => num(x) + ' ' + num(y);
const rad = (deg) => (deg * Math.PI) / 180;
const onCircle = (cx, cy, r, deg) => [cx + r * Math.cos(rad(deg)), cy + r * Math.sin(rad(deg))];

// A straight stroke with round caps.
function line(x1, y1, x2, y2, h = W) {
  const len = Math.hypot(x2 - x1, y2 - y1) || 1;
  const nx = (-(y2 - y1) / len) * h;
  const ny = ((x2 - x1) / len) * h;
  const a = `${num(h)} ${num(h)} 0 0 0 `;
  return `M${pt(x1 + nx, y1 + ny)}L${pt(x2 + nx, y2 + ny)}A${a}${pt(x2 - nx, y2 - ny)}` +
    `L${pt(x1 - nx, y1 - ny)}A${a}${pt(x1 + nx, y1 + ny)}Z`;
}
const polyline = (pts, h = W) => pts.slice(1).map((p, i) => line(pts[i][0], pts[i][1], p[0], p[1], h)).join('');

// A full disc.
function disc(cx, cy, r) {
  const a = `${num(r)} ${num(r)} 0 1 0 `;
  return `M${pt(cx + r, cy)}A${a}${pt(cx - r, cy)}A${a}${pt(cx + r, cy)}Z`;
}
// A stroked circle: outer edge, then the hole wound the other way.
function ring(cx, cy, r, h = W) {
  const R = r + h, q = r - h;
  const o = `${num(R)} ${num(R)} 0 1 0 `, i = `${num(q)} ${num(q)} 0 1 1 `;
  return `M${pt(cx + R, cy)}A${o}${pt(cx - R, cy)}A${o}${pt(cx + R, cy)}Z` +
    `M${pt(cx + q, cy)}A${i}${pt(cx - q, cy)}A${i}${pt(cx + q, cy)}Z`;
}
// A stroked arc from a0 to a1 degrees (clockwise on screen, a1 > a0), round ends.
function arc(cx, cy, r, a0, a1, h = W) {
  if (a1 - a0 >= 359.9) return ring(cx, cy, r, h);
  const large = a1 - a0 > 180 ? 1 : 0;
  const R = r + h, q = r - h;
  const [ox1, oy1] = onCircle(cx, cy, R, a1), [ox0, oy0] = onCircle(cx, cy, R, a0);
  const [ix0, iy0] = onCircle(cx, cy, q, a0), [ix1, iy1] = onCircle(cx, cy, q, a1);
  const cap = `${num(h)} ${num(h)} 0 0 0 `;
  return `M${pt(ox1, oy1)}A${num(R)} ${num(R)} 0 ${large} 0 ${pt(ox0, oy0)}A${cap}${pt(ix0, iy0)}` +
    `A${num(q)} ${num(q)} 0 ${large} 1 ${pt(ix1, iy1)}A${cap}${pt(ox1, oy1)}Z`;
}

// ---------- cloud: circles along a flat base, outlined where they show ----------
function cloudShape(x, y, s) {
  // Unit cloud: base from x 0 to 10 at y 0; bumps rise to about y -6.5.
  const circles = [[1.9, -1.9, 1.9], [5.2, -3.4, 3.1], [8.1, -2.1, 2.1]]
    .map(([cx, cy, r]) => [x + cx * s, y + cy * s, r * s]);
  return { circles, base: y, left: circles[0][0], right: circles[2][0] };
}
function insideCloud(c, px, py, gap) {
  if (c.circles.some(([cx, cy, r]) => Math.hypot(px - cx, py - cy) < r + gap)) return true;
  const top = Math.min(...c.circles.map(([, cy]) => cy));
  return px > c.left - gap && px < c.right + gap && py > top && py < c.base + gap;
}
function cloud(x, y, s, hide = null) {
  const c = cloudShape(x, y, s);
  const parts = [];
  if (!hide) parts.push(line(c.left, c.base, c.right, c.base));
  c.circles.forEach(([cx, cy, r], k) => {
    // Keep the stretches of each circle that lie outside the other circles.
    const visible = (deg) => {
      const [px, py] = onCircle(cx, cy, r, deg);
      if (py > c.base + 0.01 || (hide && insideCloud(hide, px, py, 1.1))) return false;
      return c.circles.every(([ox, oy, or], j) => j === k || Math.hypot(px - ox, py - oy) >= or - 0.01);
    };
    for (const [a0, a1] of runs(visible)) parts.push(arc(cx, cy, r, a0, a1));
  });
  return { d: parts.join(''), shape: c };
}
// Contiguous runs (in whole degrees, wrapping) where pred holds.
function runs(pred) {
  const ok = Array.from({ length: 360 }, (_, d) => pred(d));
  if (ok.every(Boolean)) return [[0, 360]];
  if (!ok.some(Boolean)) return [];
  let start = ok.findIndex((v) => !v); // begin scanning at a hidden degree
  const out = [];
  let run = null;
  for (let k = 1; k <= 360; k++) {
    const d = start + k;
    if (ok[d % 360]) { if (run === null) run = d; }
    else if (run !== null) { out.push([run, d - 1]); run = null; }
  }
  if (run !== null) out.push([run, start + 360]);
  return out.filter(([a, b]) => b - a >= 6);
}

// ---------- sky objects ----------
function sun(cx, cy, r, { rays = 8, hide = null, rayIn = 1.9, rayOut = 3.3 } = {}) {
  const parts = [];
  const hidden = (px, py) => hide && insideCloud(hide, px, py, 1.1);
  for (const [a0, a1] of runs((deg) => !hidden(...onCircle(cx, cy, r, deg)))) parts.push(arc(cx, cy, r, a0, a1));
  for (let k = 0; k < rays; k++) {
    const deg = -90 + (360 / rays) * k;
    const [x1, y1] = onCircle(cx, cy, r + rayIn, deg), [x2, y2] = onCircle(cx, cy, r + rayOut, deg);
    if (!hidden(x1, y1) && !hidden(x2, y2)) parts.push(line(x1, y1, x2, y2));
  }
  return parts.join('');
}
// Crescent outline: the lit rim of one circle and the shadow edge of another.
function moon(cx, cy, r, { hide = null } = {}) {
  const sx = cx + r * 0.55, sy = cy - r * 0.45, sr = r * 0.82;
  const hidden = (px, py) => hide && insideCloud(hide, px, py, 1.1);
  const parts = [];
  const rim = (deg) => { const [px, py] = onCircle(cx, cy, r, deg); return Math.hypot(px - sx, py - sy) >= sr && !hidden(px, py); };
  const edge = (deg) => { const [px, py] = onCircle(sx, sy, sr, deg); return Math.hypot(px - cx, py - cy) <= r && !hidden(px, py); };
  for (const [a0, a1] of runs(rim)) parts.push(arc(cx, cy, r, a0, a1));
  for (const [a0, a1] of runs(edge)) parts.push(arc(sx, sy, sr, a0, a1));
  return parts.join('');
}
function star(cx, cy, r) {
  return line(cx - r, cy, cx + r, cy, 0.45) + line(cx, cy - r, cx, cy + r, 0.45);
}
function flake(cx, cy, r) {
  return [90, 30, 150].map((deg) => {
    const [x1, y1] = onCircle(cx, cy, r, deg), [x2, y2] = onCircle(cx, cy, r, deg + 180);
    return line(x1, y1, x2, y2, 0.45);
  }).join('');
}

// ---------- precipitation under a raised cloud (cloud base at y 10) ----------
const spread = (n, a = 4.6, b = 11.4) => (n === 1 ? [(a + b) / 2] : Array.from({ length: n }, (_, i) => a + ((b - a) * i) / (n - 1)));
const drops = (xs, y0, len) => xs.map((x) => line(x, y0, x - len * 0.35, y0 + len)).join('');
function rain(n, len, { a, b, y0 = 11.6 } = {}) { return drops(spread(n, a, b), y0, len); }
function drizzle(rows) {
  const out = [];
  rows.forEach((xs, j) => xs.forEach((x) => out.push(disc(x, 12 + j * 2.4, 0.62))));
  return out.join('');
}
function snow(xs, ys, r = 1.25) { return xs.map((x, i) => flake(x, ys[i % ys.length], r)).join(''); }
function bolt(x = 8.6) {
  return polyline([[x, 10.9], [x - 1.7, 13.2], [x + 0.3, 13.2], [x - 1.3, 15.4]]);
}

// ---------- haze, fog, dust ----------
const bars = (specs) => specs.map(([x1, x2, y]) => line(x1, y, x2, y)).join('');
function wave(x, y, len, amp = 0.9) {
  // Two shallow arcs make one ripple.
  const r = (len / 4) ** 2 / (2 * amp) + amp / 2;
  const half = (Math.asin(len / 4 / r) * 180) / Math.PI;
  return arc(x + len / 4, y + r - amp, r, 270 - half, 270 + half) + arc(x + (3 * len) / 4, y - r + amp, r, 90 - half, 90 + half);
}
function swirl(cx, cy) {
  return arc(cx, cy, 2.4, 200, 470) + arc(cx + 0.4, cy + 0.3, 1.1, 180, 400);
}

// ---------- thermometer ----------
function thermometer(level) {
  const x = 6, top = 2.2, bottom = 10.3;
  const parts = [
    line(x - 1.3, top, x - 1.3, bottom), line(x + 1.3, top, x + 1.3, bottom),
    arc(x, top, 1.3, 180, 360), arc(x, 12.3, 2.4, -58, 238),
    disc(x, 12.3, 1.1), line(x, 12, x, level, 0.6),
  ];
  return parts.join('');
}

// ---------- the set ----------
const highCloud = () => cloud(3, 10, 1);
function mixed(sky, cloudX, cloudY, s, extra = '') {
  const c = cloud(cloudX, cloudY, s);
  const skyD = sky === 'moon' ? moon(5.3, 5.3, 3.4, { hide: c.shape }) : sun(5.3, 5.3, 2.2, { hide: c.shape, rayIn: 1.3, rayOut: 2.3 });
  return [skyD, c.d, extra].filter(Boolean);
}
// A shower: sun or moon above the raised cloud's shoulder.
function shower(sky, precip) {
  const c = cloud(4.2, 10, 0.92);
  const skyD = sky === 'moon' ? moon(4.3, 4.6, 2.8, { hide: c.shape }) : sun(4.6, 4.6, 1.8, { hide: c.shape, rayIn: 1.2, rayOut: 2.1, rays: 8 });
  return [skyD, c.d, precip];
}
const withCloud = (...precip) => [highCloud().d, ...precip];

const DRAW = {
  100: () => [sun(8, 8, 3, {})],
  101: () => mixed('sun', 3.4, 14, 1.15),
  102: () => mixed('sun', 6.6, 13.6, 0.8),
  103: () => mixed('sun', 4.6, 13.8, 1),
  104: () => {
    const front = cloud(4.4, 13.6, 1.05);
    return [cloud(1.4, 9.2, 0.9, front.shape).d, front.d];
  },
  150: () => [moon(7.4, 8.6, 5.2), star(12.6, 3.4, 1.3)],
  151: () => mixed('moon', 3.4, 14, 1.15),
  152: () => mixed('moon', 6.6, 13.6, 0.8),
  153: () => mixed('moon', 4.6, 13.8, 1),
  300: () => shower('sun', rain(3, 2.2, { a: 6.4, b: 11.6 })),
  301: () => shower('sun', rain(4, 3.1, { a: 6, b: 12.2 })),
  302: () => withCloud(bolt(9), rain(2, 2.2, { a: 5, b: 12.4 })),
  303: () => withCloud(bolt(9), drops([4.6, 5.9, 12, 13.1], 11.6, 3)),
  304: () => withCloud(bolt(9), disc(5, 12.4, 0.7), disc(4.4, 14.8, 0.7), disc(12.2, 12.4, 0.7), disc(11.6, 14.8, 0.7)),
  305: () => withCloud(rain(2, 2, { a: 6.4, b: 10.6 })),
  306: () => withCloud(rain(3, 2.6)),
  307: () => withCloud(rain(4, 3.2)),
  308: () => withCloud(rain(5, 3.6, { a: 4.2, b: 12.6 }), bars([[5.6, 10.6, 15.4]])),
  309: () => withCloud(drizzle([[5.2, 8, 10.8], [6.6, 9.4]])),
  310: () => withCloud(rain(4, 3.4), drops([6.4, 10.6], 11.9, 1.2)),
  311: () => withCloud(rain(5, 3.6, { a: 4.2, b: 12.6 })),
  312: () => withCloud(rain(6, 3.8, { a: 4, b: 13 })),
  313: () => withCloud(rain(3, 2, { a: 5, b: 11 }), bars([[3.8, 12.4, 15]])),
  314: () => withCloud(drops([5, 6.6], 11.6, 1.8), drops([9.6, 11.6], 11.6, 3)),
  315: () => withCloud(drops([4.8, 6.4, 8], 11.6, 2.2), drops([10.2, 12.2], 11.6, 3.4)),
  316: () => withCloud(drops([4.6, 6.2, 7.8], 11.6, 3), drops([9.6, 11.2, 12.8], 11.6, 3.6)),
  317: () => withCloud(drops([4.4, 6, 7.6], 11.6, 3.4), drops([9.4, 10.8, 12.2, 13.6], 11.6, 3.8)),
  318: () => withCloud(drops([4.2, 5.6, 7, 8.4], 11.6, 3.8), drops([9.8, 11.2, 12.6, 14], 11.6, 3.8), bars([[5, 11, 15.6]])),
  350: () => shower('moon', rain(3, 2.2, { a: 6.4, b: 11.6 })),
  351: () => shower('moon', rain(4, 3.1, { a: 6, b: 12.2 })),
  399: () => withCloud(drops([5.4, 8, 10.6], 11.6, 2.4), drops([6.7, 9.3], 13.6, 1.4)),
  400: () => withCloud(snow([8], [13.2])),
  401: () => withCloud(snow([5.6, 10.4], [13])),
  402: () => withCloud(snow([4.8, 8, 11.2], [12.6, 14.4])),
  403: () => withCloud(snow([4.6, 8, 11.4, 6.3, 9.7], [12.3, 12.3, 12.3, 14.9, 14.9], 1.05)),
  404: () => withCloud(drops([5.2, 10.8], 11.6, 2.6), snow([8], [13.4])),
  405: () => withCloud(drops([4.8, 8.6], 11.6, 2.4), snow([6.6, 10.6], [14, 13])),
  406: () => shower('sun', drops([7.4, 11.8], 11.6, 2.4) + snow([9.6], [13.6], 1.1)),
  407: () => shower('sun', snow([7.2, 11], [13.2], 1.15)),
  408: () => withCloud(snow([5.4], [13.2], 1), snow([10.2], [13.4], 1.45)),
  409: () => withCloud(snow([4.9, 7.6], [12.8, 14.4], 1.05), snow([11.2], [13.4], 1.45)),
  410: () => withCloud(snow([4.6, 7.4, 10.2, 13], [12.4, 14.6, 12.4, 14.6], 1.15)),
  456: () => shower('moon', drops([7.4, 11.8], 11.6, 2.4) + snow([9.6], [13.6], 1.1)),
  457: () => shower('moon', snow([7.2, 11], [13.2], 1.15)),
  499: () => withCloud(snow([5.4, 10.6], [12.6], 1.1), disc(8, 14.4, 0.7)),
  500: () => [sun(8, 6.2, 2.6, { rays: 0 }), bars([[2.6, 6, 10.6], [8, 13.4, 10.6], [4, 12, 13.2]])],
  501: () => [cloud(3, 8.6, 1).d, bars([[2.4, 13.6, 11.2], [4, 12, 13.8]])],
  502: () => [sun(8, 6, 2.4, { rays: 8, rayIn: 1.2, rayOut: 2.2 }), drizzle([[4.4, 8, 11.6], [6.2, 9.8]])],
  503: () => [wave(2.6, 5.6, 8), wave(4.6, 9, 8.6), wave(2.6, 12.4, 7), disc(13, 12.2, 0.7)],
  504: () => [drizzle([[3.6, 8, 12.4], [5.8, 10.2]]), disc(8, 7.6, 0.7), disc(4.6, 5.2, 0.7), disc(11.4, 5.2, 0.7)],
  507: () => [swirl(6.6, 6.6), wave(8.4, 10.6, 5.6), bars([[2.6, 12.4, 13.6]])],
  508: () => [swirl(6.6, 6.2), wave(8.2, 10, 5.8), bars([[2.2, 13.8, 12.8], [4, 12, 15.1]])],
  509: () => [cloud(3, 7.8, 1).d, bars([[2.2, 13.8, 10.4], [3.2, 12.8, 12.6], [4.8, 11.2, 14.8]])],
  510: () => [cloud(3, 7.2, 1).d, bars([[1.8, 14.2, 9.6], [1.8, 14.2, 11.8], [3, 13, 14], [5, 11, 15.9]])],
  511: () => [sun(8, 5.8, 2.4, { rays: 0 }), drizzle([[3.6, 6.6, 9.4, 12.4], [5.1, 8, 10.9]])],
  512: () => [sun(8, 5.4, 2.2, { rays: 0 }), drizzle([[3.2, 5.8, 8.4, 11, 13.6]]), bars([[3.2, 12.8, 14.6]])],
  513: () => [drizzle([[3.2, 5.8, 8.4, 11, 13.6], [4.5, 7.1, 9.7, 12.3]]), bars([[3, 13, 4.4], [4.6, 11.4, 6.8]])],
  514: () => [bars([[2, 9.4, 4.6], [11.4, 14, 4.6], [2, 14, 7.6], [3.6, 12.4, 10.6], [5.2, 10.8, 13.6]])],
  515: () => [bars([[1.8, 14.2, 3.4], [1.8, 14.2, 6.1], [1.8, 14.2, 8.8], [3, 13, 11.5], [4.6, 11.4, 14.2]])],
  900: () => [thermometer(4.2), sun(12.2, 4.4, 1.4, { rays: 6, rayIn: 1.1, rayOut: 1.9 })],
  901: () => [thermometer(9), flake(12.3, 4.6, 2.2)],
  999: () => [ring(8, 8, 6.2), arc(8, 6.4, 2, 200, 405), line(8.77, 8.25, 8, 9.6), disc(8, 11.9, 0.8)],
};

export function iconSvg(code) {
  const groups = DRAW[code]().filter(Boolean);
  const paths = groups.map((d) => `  <path d="${d}"/>`).join('\n');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" fill="currentColor" class="qi-${code}" viewBox="0 0 16 16">\n${paths}\n</svg>\n`;
}

// The module is built from whatever icon files are in the folder.
export function buildModule(dir = ICON_DIR) {
  const map = {};
  const codes = readdirSync(dir).filter((f) => /^\d+\.svg$/.test(f)).map((f) => f.slice(0, -4))
    .sort((a, b) => Number(a) - Number(b));
  for (const code of codes) {
    const text = readFileSync(join(dir, code + '.svg'), 'utf8').replace(/\n+$/, '');
    map[code] = text.replace(/^<svg\b[^>]*>/, (root) => root
      .replace(/\s(width|height)="[^"]*"/g, '')
      .replace(/\sclass="[^"]*"/, ' class="wxi"'));
  }
  return '// Tessly weather icons 1.0 (line style): own drawings, made by tools/gen-wxicons.mjs; same licence as this project.\n' +
    '// Generated from assets/wxicons/*.svg by tools/gen-wxicons.mjs: do not edit by hand.\n' +
    'window.WX_ICONS = ' + JSON.stringify(map) + ';\n';
}

// Files (relative to assets/) that differ from a fresh build.
export function staleFiles() {
  const stale = [];
  const read = (p) => { try { return readFileSync(p, 'utf8'); } catch { return null; } };
  for (const code of CODES) if (read(join(ICON_DIR, code + '.svg')) !== iconSvg(code)) stale.push('wxicons/' + code + '.svg');
  const extra = readdirSync(ICON_DIR).filter((f) => !CODES.includes(f.replace(/\.svg$/, '')));
  stale.push(...extra.map((f) => 'wxicons/' + f + ' (not in the set)'));
  if (!stale.length && read(MODULE_FILE) !== buildModule()) stale.push('wxicons.js');
  return stale;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  if (process.argv.includes('--check')) {
    const stale = staleFiles();
    if (stale.length) {
      console.error('weather icons out of date: ' + stale.join(', ') + ' (run node tools/gen-wxicons.mjs)');
      process.exit(1);
    }
    console.log('weather icons up to date');
  } else {
    mkdirSync(ICON_DIR, { recursive: true });
    for (const code of CODES) writeFileSync(join(ICON_DIR, code + '.svg'), iconSvg(code));
    writeFileSync(MODULE_FILE, buildModule());
    console.log(`wrote ${CODES.length} icons and wxicons.js`);
  }
}
