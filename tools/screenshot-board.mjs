// The two halves of tools/screenshot.sh that are easier in Node than in bash:
//   node tools/screenshot-board.mjs board        the demo board, as boards.json, to stdout
//   node tools/screenshot-board.mjs png W H      raw RGB (screen_grab's output) on stdin to a PNG
import { Buffer } from "node:buffer";
import process from "node:process";
import { encodePng } from "./png.mjs";

// ---- the demo board ------------------------------------------------------------------------

// Simple letter shapes in a 1 × 1 box (y down), each a list of pen strokes; sampled densely and
// wobbled a little so they read as handwriting rather than type.
const TAU = Math.PI * 2;
const arc = (cx, cy, rx, ry, from, to, n = 40) =>
  Array.from({ length: n + 1 }, (_, i) => {
    const t = from + ((to - from) * i) / n;
    return [cx + rx * Math.cos(t), cy + ry * Math.sin(t)];
  });
const line = (x0, y0, x1, y1, n = 16) =>
  Array.from({ length: n + 1 }, (_, i) => [x0 + ((x1 - x0) * i) / n, y0 + ((y1 - y0) * i) / n]);

const glyphs = {
  a: [[...arc(0.32, 0.68, 0.28, 0.3, -0.3, TAU - 0.3), ...line(0.6, 0.55, 0.64, 1, 10)]],
  b: [[...line(0.1, 0, 0.1, 1, 24), ...arc(0.36, 0.7, 0.27, 0.3, Math.PI, Math.PI + TAU * 0.98)]],
  c: [arc(0.38, 0.68, 0.3, 0.32, -0.6, -TAU + 0.7)],
  2: [
    [
      ...arc(0.2, 0.14, 0.16, 0.13, Math.PI, TAU + 0.5, 20),
      ...line(0.32, 0.24, 0.05, 0.45, 10),
      ...line(0.05, 0.45, 0.4, 0.45, 8),
    ],
  ],
  "+": [line(0.1, 0.65, 0.7, 0.65), line(0.4, 0.38, 0.4, 0.92)],
  "=": [line(0.1, 0.55, 0.7, 0.55), line(0.1, 0.8, 0.7, 0.8)],
  " ": [],
};
const advance = { 2: 0.5, " ": 0.35 };

// A repeatable wobble: the same picture on every run of the script.
let seed = 7;
const random = () => {
  seed = (seed * 16807) % 2147483647;
  return seed / 2147483647;
};

function handwriting(text, x, y, height, color, size, ids) {
  const items = [];
  let pen = x;
  for (const ch of text) {
    for (const stroke of glyphs[ch] ?? []) {
      const dx = (random() - 0.5) * 0.04;
      const points = stroke.map(([u, v], i) => {
        const pressure = 0.45 + 0.3 * Math.sin((i / stroke.length) * Math.PI) + random() * 0.05;
        return [
          Math.round((pen + (u + dx) * height + (random() - 0.5) * 0.8) * 10) / 10,
          Math.round((y + v * height + (random() - 0.5) * 0.8) * 10) / 10,
          Math.round(pressure * 100) / 100,
        ];
      });
      items.push({ id: ids(), kind: "pen", color, size, pen: true, points });
    }
    pen += (advance[ch] ?? 0.85) * height;
  }
  return items;
}

function demoBoard() {
  let n = 0;
  const ids = () => `demo${++n}`;
  const blue = "#2563eb";
  const red = "#e5484d";
  const green = "#16a34a";
  const items = [
    // The lesson's formula, its squares raised, with a highlighter under it.
    ...handwriting("a", 560, 70, 60, "ink", 6, ids),
    ...handwriting("2", 604, 52, 40, "ink", 6, ids),
    ...handwriting(" + ", 632, 70, 60, "ink", 6, ids),
    ...handwriting("b", 735, 70, 60, "ink", 6, ids),
    ...handwriting("2", 779, 52, 40, "ink", 6, ids),
    ...handwriting(" = ", 807, 70, 60, "ink", 6, ids),
    ...handwriting("c", 910, 70, 60, "ink", 6, ids),
    ...handwriting("2", 954, 52, 40, "ink", 6, ids),
    {
      id: ids(),
      kind: "highlighter",
      color: "#f59e0b",
      size: 12,
      pen: false,
      points: line(550, 150, 990, 146, 40).map(([x, y]) => [x, y, 0.5]),
    },
    // A right triangle 8 × 6 grid squares, its sides named by hand.
    { id: ids(), kind: "rightTriangle", color: blue, size: 6, a: [260, 200], b: [580, 440] },
    ...handwriting("a", 180, 296, 36, blue, 4, ids),
    ...handwriting("b", 450, 470, 36, blue, 4, ids),
    ...handwriting("c", 450, 236, 36, red, 4, ids),
    // A ruler as long as the hypotenuse, and an angle measured.
    { id: ids(), kind: "ruler", color: green, size: 3, a: [680, 440], b: [1080, 440] },
    { id: ids(), kind: "angle", color: red, size: 3, v: [680, 580], a: [840, 580], b: [793, 467] },
    { id: ids(), kind: "circle", color: "ink", size: 3, a: [1080, 200], b: [1200, 320] },
  ];
  return {
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    measure: { show: true, unit: "cm" },
    pages: [
      { id: "demo-note-1", background: "grid", items },
      { id: "demo-note-2", background: "lines", items: [] },
    ],
  };
}

/** Packed RGB pixels (what the X grab gives) as a PNG. */
function png(rgb, w, h) {
  if (rgb.length !== w * h * 3) throw new Error(`expected ${w * h * 3} bytes, got ${rgb.length}`);
  const rgba = Buffer.alloc(w * h * 4, 255);
  for (let i = 0, o = 0; i < rgb.length; i += 3, o += 4) rgb.copy(rgba, o, i, i + 3);
  return encodePng({ width: w, height: h, rgba }, 9);
}

async function readStdin() {
  const parts = [];
  for await (const part of process.stdin) parts.push(part);
  return Buffer.concat(parts);
}

const [what, w, h] = process.argv.slice(2);
if (what === "board") process.stdout.write(JSON.stringify(demoBoard()));
else if (what === "png") process.stdout.write(png(await readStdin(), Number(w), Number(h)));
else {
  process.stderr.write("usage: screenshot-board.mjs board | png W H\n");
  process.exit(2);
}
