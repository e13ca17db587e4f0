// Page side of the export benchmark: a 5,000-stroke note of handwriting-like stylus strokes (100 to
// 300 points, varying pressure) in lines across a wide board, exported at the 8,000 px cap.
import type { Item, StrokeItem } from "../web/document/model";
import { exportFrame, exportPng } from "../web/engine/render/export";
import { renderScene } from "../web/engine/render/compose";
import { context2d } from "../web/engine/render/draw";
import type { Viewport } from "../web/engine/base/view";
import { packPoints } from "../web/document/points";

export const STROKES = 5_000;
// Writing lines across a board wider than 4,000 units, so the picture is held to 8,000 px.
const BOARD_W = 9_000;
const LINE_H = 120;
const LINES = 40;
const SIZES = [3, 6, 12];
const COLOURS = ["ink", "#2563eb", "#e5484d", "ink", "#16a34a"];

function lcg(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** One word-like stroke: loops along the line, the pressure swelling and easing as a hand does. */
function handStroke(id: string, x0: number, y0: number, rnd: () => number): StrokeItem {
  const n = 100 + Math.floor(rnd() * 201);
  const loops = 2 + rnd() * 4;
  const height = 20 + rnd() * 30;
  const advance = 0.9 + rnd() * 0.8;
  const points: [number, number, number][] = [];
  for (let k = 0; k < n; k++) {
    const t = k / (n - 1);
    const phase = t * loops * 2 * Math.PI;
    const x = x0 + k * advance + Math.cos(phase) * height * 0.35;
    const y = y0 - Math.abs(Math.sin(phase / 2)) * height + (rnd() - 0.5) * 1.2;
    const pressure =
      k === 0 ? 0.2 + rnd() * 0.3 : 0.35 + 0.5 * Math.sin(Math.PI * t) * (0.7 + rnd() * 0.3);
    points.push([
      Math.round(x * 10) / 10,
      Math.round(y * 10) / 10,
      k === 0 ? pressure : Math.round(pressure * 100) / 100,
    ]);
  }
  return {
    id,
    kind: "pen",
    color: COLOURS[Math.floor(rnd() * COLOURS.length)]!,
    size: SIZES[Math.floor(rnd() * SIZES.length)]!,
    pen: true,
    points: packPoints(points),
  };
}

/** A fresh copy of the note: new item records, so no cache of an earlier export is warm. */
export function handwrittenNote(seed = 11): Item[] {
  const rnd = lcg(seed);
  const items: Item[] = [];
  const perLine = Math.ceil(STROKES / LINES);
  for (let i = 0; i < STROKES; i++) {
    const line = Math.floor(i / perLine);
    const slot = i % perLine;
    const x = (slot / perLine) * (BOARD_W - 400) + rnd() * 20;
    items.push(handStroke(`w${i}`, x, 80 + line * LINE_H, rnd));
  }
  return items;
}

const viewport: Viewport = { view: { x: 0, y: 0, zoom: 1 }, width: 1920, height: 1080 };

let note: Item[] = [];

export interface NoteFacts {
  strokes: number;
  points: number;
  pixelWidth: number;
  pixelHeight: number;
}

/** Builds a note no export has seen yet. */
export function prepare(seed: number): NoteFacts {
  note = handwrittenNote(seed);
  const f = exportFrame(note, viewport, null);
  let points = 0;
  for (const item of note) points += (item as StrokeItem).points.length;
  return { strokes: note.length, points, pixelWidth: f.pixelWidth, pixelHeight: f.pixelHeight };
}

export interface ExportSample {
  ms: number;
  /** The longest wait between two animation frames while the export ran. */
  gapMs: number;
  pngBytes: number;
  heapBeforeMb: number;
  heapAfterMb: number;
}

const heap = () =>
  (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize /
  1048576;

/** Watches the page's frames until stopped; answers the longest wait between two. */
function watchFrames(): () => number {
  let last = performance.now();
  let longest = 0;
  let on = true;
  const tick = (t: number) => {
    longest = Math.max(longest, t - last);
    last = t;
    if (on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return () => {
    on = false;
    return Math.max(longest, performance.now() - last);
  };
}

/** One export of the prepared note, the whole of what the button does before the save. */
export async function exportOnce(): Promise<ExportSample> {
  const heapBeforeMb = heap();
  const stop = watchFrames();
  const t0 = performance.now();
  const data = await exportPng(note, "light", "grid", viewport, { show: false, unit: "cm" });
  const ms = performance.now() - t0;
  return {
    ms,
    gapMs: stop(),
    pngBytes: Math.floor(((data.length - 22) * 3) / 4),
    heapBeforeMb,
    heapAfterMb: heap(),
  };
}

/** The two halves of a warm export, for where the time goes: render only, then encode only. */
export function splitOnce(): { renderMs: number; encodeMs: number } {
  const f = exportFrame(note, viewport, null);
  const canvas = document.createElement("canvas");
  canvas.width = f.pixelWidth;
  canvas.height = f.pixelHeight;
  const ctx = context2d(canvas);
  const t0 = performance.now();
  renderScene(ctx, {
    items: note,
    live: [],
    hidden: new Set(),
    theme: "light",
    background: "grid",
    view: f.view,
    width: f.width,
    height: f.height,
    dpr: f.scale,
    measure: { show: false, unit: "cm" },
  });
  // Reading one pixel back makes the raster work finish inside the timing.
  ctx.getImageData(0, 0, 1, 1);
  const t1 = performance.now();
  canvas.toDataURL("image/png");
  const t2 = performance.now();
  canvas.width = 0;
  canvas.height = 0;
  return { renderMs: t1 - t0, encodeMs: t2 - t1 };
}

export function run(): NoteFacts {
  return prepare(11);
}
