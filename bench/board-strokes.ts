// The benchmark board: the same deterministic 20-point pen strokes over a 1920 × 1080 screen,
// for the Chromium page and the host window alike.
import type { Item } from "../web/document/model";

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

export function boardStrokes(n: number): Item[] {
  const rnd = lcg(7);
  const items: Item[] = [];
  for (let i = 0; i < n; i++) {
    let x = rnd() * BOARD_W;
    let y = rnd() * BOARD_H;
    const points: [number, number, number][] = [];
    for (let k = 0; k < 20; k++) {
      x += (rnd() - 0.5) * 12;
      y += (rnd() - 0.5) * 12;
      points.push([Math.round(x * 10) / 10, Math.round(y * 10) / 10, 0.5]);
    }
    items.push({ id: `s${i}`, kind: "pen", color: "ink", size: 3, pen: false, points });
  }
  return items;
}
