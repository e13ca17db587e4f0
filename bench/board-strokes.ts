// The benchmark board: deterministic handwriting over 1920 × 1080 screens, for the Chromium page
// and the host window alike.
import type { Item } from "../web/document/model";
import { packPoints } from "../web/document/points";

export const BOARD_W = 1920;
export const BOARD_H = 1080;

// A small deterministic generator, so every run draws the same board.
function lcg(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** The rail's colours and sizes: a written board mixes them. */
const COLOURS = ["ink", "#2563eb", "#e5484d", "#16a34a", "#f59e0b", "#8b5cf6"];
const SIZES = [3, 6, 12];
// Handwriting: 100–300 points a stroke, the pen advancing a little over a pixel per point.
const MIN_POINTS = 100;
const MAX_POINTS = 300;

export interface HandwritingOptions {
  /** Screens of 1920 × 1080 side by side that the strokes spread over. */
  screens?: number;
  seed?: number;
  /** Id prefix, so several notes of one document never share an id. */
  prefix?: string;
  /** World x where the first screen starts. */
  left?: number;
  /** World y where the screens start: another row of writing below the first. */
  top?: number;
}

/**
 * Recorded-looking handwriting: cursive loops along lines of writing, a stylus's pressure rising
 * and falling along each stroke (mouse and finger strokes carry 0.5), pen and mouse strokes of the
 * three sizes and the rail's colours, coordinates rounded to a tenth as the board stores them.
 */
export function handwriting(n: number, opts: HandwritingOptions = {}): Item[] {
  const screens = opts.screens ?? 2;
  const rnd = lcg(opts.seed ?? 11);
  const prefix = opts.prefix ?? "h";
  const items: Item[] = [];
  const r1 = (v: number) => Math.round(v * 10) / 10;
  for (let i = 0; i < n; i++) {
    const count = MIN_POINTS + Math.floor(rnd() * (MAX_POINTS - MIN_POINTS + 1));
    const pen = rnd() < 0.6;
    const size = SIZES[Math.floor(rnd() * SIZES.length)]!;
    const letter = 10 + size * 2 + rnd() * 14;
    const width = count * (0.9 + rnd() * 0.6);
    let x = (opts.left ?? 0) + rnd() * (BOARD_W * screens - width);
    const base = (opts.top ?? 0) + 30 + rnd() * (BOARD_H - 60);
    const freq = (0.12 + rnd() * 0.1) * (10 / letter);
    const phase = rnd() * Math.PI * 2;
    const pressureFreq = 0.02 + rnd() * 0.04;
    const points: [number, number, number][] = [];
    for (let k = 0; k < count; k++) {
      x += 0.9 + rnd() * 0.6 + Math.cos(k * freq + phase) * 1.2;
      const y = base + Math.sin(k * freq + phase) * letter * 0.5 + (rnd() - 0.5) * 0.8;
      const p = pen ? 0.35 + 0.45 * Math.abs(Math.sin(k * pressureFreq + phase)) : 0.5;
      points.push([r1(x), r1(y), Math.round(p * 100) / 100]);
    }
    items.push({
      id: `${prefix}${i}`,
      kind: "pen",
      color: COLOURS[Math.floor(rnd() * COLOURS.length)]!,
      size,
      pen,
      points: packPoints(points),
    });
  }
  return items;
}
