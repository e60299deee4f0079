#!/usr/bin/env node
// Converts an X window dump (xwd, true-colour ZPixmap as Xvfb writes it) into
// a PNG, so screenshots of the real client in the rig need only x11-apps:
//   xwd -id WINDOW -silent | node tools/xwd-png.mjs OUT.png
//   node tools/xwd-png.mjs IN.xwd OUT.png
import fs from "node:fs";
import zlib from "node:zlib";

export function xwdToRgb(buf) {
  const h = (i) => buf.readUInt32BE(4 * i);
  const headerSize = h(0);
  if (h(1) !== 7) throw new Error("not an X window dump (version " + h(1) + ")");
  if (h(2) !== 2) throw new Error("only ZPixmap dumps are supported");
  const width = h(4), height = h(5), msb = h(7) === 1, bpp = h(11), stride = h(12);
  const masks = [h(14), h(15), h(16)];
  const ncolors = h(19);
  if (bpp !== 32 && bpp !== 24) throw new Error("unsupported pixel size " + bpp);
  const shift = masks.map((m) => { let s = 0; while (m && !(m & 1)) { m >>>= 1; s++; } return s; });
  const scale = masks.map((m, i) => 255 / ((m >>> shift[i]) || 1));
  const data = headerSize + ncolors * 12;
  const rgb = Buffer.alloc(width * height * 3);
  const step = bpp / 8;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = data + y * stride + x * step;
      let p;
      if (step === 4) p = msb ? buf.readUInt32BE(o) : buf.readUInt32LE(o);
      else p = msb ? (buf[o] << 16) | (buf[o + 1] << 8) | buf[o + 2] : buf[o] | (buf[o + 1] << 8) | (buf[o + 2] << 16);
      const t = (y * width + x) * 3;
      for (let c = 0; c < 3; c++) rgb[t + c] = Math.round(((p & masks[c]) >>> shift[c]) * scale[c]);
    }
  }
  return { width, height, rgb };
}

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc32(b) {
  let c = -1;
  for (const x of b) c = CRC[(c ^ x) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function chunk(type, body) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(body.length);
  const tb = Buffer.concat([Buffer.from(type, "ascii"), body]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(tb));
  return Buffer.concat([len, tb, crc]);
}

export function rgbToPng({ width, height, rgb }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function main() {
  const args = process.argv.slice(2);
  if (args.length < 1 || args.length > 2) {
    console.error("usage: xwd-png.mjs [IN.xwd] OUT.png");
    process.exit(2);
  }
  const input = args.length === 2 ? fs.readFileSync(args[0]) : fs.readFileSync(0);
  fs.writeFileSync(args[args.length - 1], rgbToPng(xwdToRgb(input)));
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].replace(/^.*\//, "/"))) main();
