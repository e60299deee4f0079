#!/usr/bin/env node
// Synthesises the three recorded bells of the board (brass, chime, wood) as
// 16-bit mono PCM WAV at 22,050 Hz. Pure arithmetic plus a fixed-seed noise
// source, so a rerun gives the same bytes; `--check` compares instead of writing.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const RATE = 22050;
const OUT = join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'app', 'assets', 'bells');

// Small deterministic noise (LCG); Math.random would change every run.
function lcg(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2147483648 - 1;
  };
}

// partials: [ratio to base, amplitude, decay time constant in s]
function strike(samples, base, partials, { attack = 0.004, release = 0.03 } = {}) {
  const n = samples.length;
  for (let i = 0; i < n; i++) {
    const t = i / RATE;
    let v = 0;
    for (const [ratio, amp, tau] of partials) {
      v += amp * Math.exp(-t / tau) * Math.sin(2 * Math.PI * base * ratio * t);
    }
    // Short fade-in against a click, fade-out so the file ends at silence.
    const a = Math.min(1, t / attack);
    const r = Math.min(1, (n - 1 - i) / (release * RATE));
    samples[i] += v * a * r;
  }
}

export const BELLS = {
  // A struck brass hand bell: strong hum and prime with a little beating.
  brass: { seconds: 1.6, render(s) {
    strike(s, 392, [[0.5, 0.35, 0.9], [1, 1, 0.55], [1.006, 0.35, 0.5], [2.0, 0.45, 0.32],
      [2.74, 0.3, 0.22], [3.93, 0.16, 0.14], [5.42, 0.08, 0.09]]);
  } },
  // A bright tubular chime with long, slightly inharmonic partials.
  chime: { seconds: 1.8, render(s) {
    strike(s, 1046.5, [[1, 1, 0.7], [2.76, 0.42, 0.38], [5.4, 0.2, 0.2], [8.93, 0.08, 0.12]]);
    strike(s, 1318.5, [[1, 0.45, 0.6], [2.76, 0.15, 0.3]], { attack: 0.006 });
  } },
  // A wood block: a short hollow knock with a breath of noise at the hit.
  wood: { seconds: 0.6, render(s) {
    strike(s, 820, [[1, 1, 0.07], [2.32, 0.4, 0.035], [3.9, 0.15, 0.02]], { attack: 0.001, release: 0.02 });
    const noise = lcg(0x5eed);
    for (let i = 0; i < s.length; i++) s[i] += 0.25 * noise() * Math.exp(-i / RATE / 0.008);
  } },
};

export function renderBell(name) {
  const spec = BELLS[name];
  const n = Math.round(spec.seconds * RATE);
  const s = new Float64Array(n);
  spec.render(s);
  let peak = 0;
  for (const v of s) peak = Math.max(peak, Math.abs(v));
  const gain = peak > 0 ? 0.82 / peak : 0;
  const buf = Buffer.alloc(44 + n * 2);
  buf.write('RIFF', 0, 'ascii');
  buf.writeUInt32LE(36 + n * 2, 4);
  buf.write('WAVE', 8, 'ascii');
  buf.write('fmt ', 12, 'ascii');
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20); // PCM
  buf.writeUInt16LE(1, 22); // mono
  buf.writeUInt32LE(RATE, 24);
  buf.writeUInt32LE(RATE * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36, 'ascii');
  buf.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) {
    const v = Math.max(-32768, Math.min(32767, Math.round(s[i] * gain * 32767)));
    buf.writeInt16LE(v, 44 + i * 2);
  }
  return buf;
}

// Names of the committed files that differ from a fresh rendering.
export function staleBells(dir = OUT) {
  const stale = [];
  for (const name of Object.keys(BELLS)) {
    let old = null;
    try { old = readFileSync(join(dir, name + '.wav')); } catch { /* missing counts as stale */ }
    if (!old || !old.equals(renderBell(name))) stale.push(name + '.wav');
  }
  return stale;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  if (process.argv.includes('--check')) {
    const stale = staleBells();
    if (stale.length) {
      console.error('bells out of date: ' + stale.join(', ') + ' (run node tools/gen-bells.mjs)');
      process.exit(1);
    }
    console.log('bells up to date');
  } else {
    mkdirSync(OUT, { recursive: true });
    for (const name of Object.keys(BELLS)) writeFileSync(join(OUT, name + '.wav'), renderBell(name));
    console.log('wrote ' + Object.keys(BELLS).map((n) => n + '.wav').join(', '));
  }
}
