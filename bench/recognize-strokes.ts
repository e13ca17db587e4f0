// The recogniser benchmark's strokes, shared by the Node, Chromium and host-window runs: 1,000
// points each, with a small wobble so no fit is exact.
import type { KeptFields } from "../web/engine/ink/recognize";

export const keep: KeptFields = { id: "bench", color: "ink", size: 6 };
export const POINTS = 1000;

function wobbly(f: (t: number) => [number, number]): number[][] {
  return Array.from({ length: POINTS }, (_, k) => {
    const t = k / (POINTS - 1);
    const [x, y] = f(t);
    return [x + Math.sin(k * 0.37) * 1.5, y + Math.cos(k * 0.23) * 1.5, 0.5];
  });
}

const corners = [
  [0, 0],
  [800, 0],
  [800, 500],
  [0, 500],
  [0, 0],
] as const;

export const strokes: [string, number[][]][] = [
  ["circle", wobbly((t) => [400 * Math.cos(2 * Math.PI * t), 400 * Math.sin(2 * Math.PI * t)])],
  [
    "rectangle",
    wobbly((t) => {
      const s = t * 4;
      const i = Math.min(3, Math.floor(s));
      const f = s - i;
      const [ax, ay] = corners[i]!;
      const [bx, by] = corners[i + 1]!;
      return [ax + (bx - ax) * f, ay + (by - ay) * f];
    }),
  ],
  [
    "closed scribble",
    wobbly((t) => [300 * Math.sin(14 * Math.PI * t), 300 * Math.sin(6 * Math.PI * t)]),
  ],
  ["line", wobbly((t) => [900 * t, 40 * t])],
];
