// recognizeShape runs in the pointer-up handler: on a 1,000-point stroke it must stay far under
// a 16 ms frame. Closed strokes are the costly path (resampling, four simplifications, fits).
import { bench, describe } from "vitest";
import { recognizeShape } from "../web/engine/recognize";

const keep = { id: "bench", color: "ink", size: 6 };
const N = 1000;

function wobbly(f: (t: number) => [number, number]): number[][] {
  return Array.from({ length: N }, (_, k) => {
    const t = k / (N - 1);
    const [x, y] = f(t);
    return [x + Math.sin(k * 0.37) * 1.5, y + Math.cos(k * 0.23) * 1.5, 0.5];
  });
}

const strokes: [string, number[][]][] = [
  ["circle", wobbly((t) => [400 * Math.cos(2 * Math.PI * t), 400 * Math.sin(2 * Math.PI * t)])],
  [
    "rectangle",
    wobbly((t) => {
      const corners = [
        [0, 0],
        [800, 0],
        [800, 500],
        [0, 500],
        [0, 0],
      ];
      const s = t * 4;
      const i = Math.min(3, Math.floor(s));
      const f = s - i;
      const [ax, ay] = corners[i]!;
      const [bx, by] = corners[i + 1]!;
      return [ax! + (bx! - ax!) * f, ay! + (by! - ay!) * f];
    }),
  ],
  [
    "closed scribble",
    wobbly((t) => [300 * Math.sin(14 * Math.PI * t), 300 * Math.sin(6 * Math.PI * t)]),
  ],
  ["line", wobbly((t) => [900 * t, 40 * t])],
];

describe("recognizeShape, 1,000-point stroke", () => {
  for (const [name, stroke] of strokes) {
    bench(name, () => {
      recognizeShape(stroke, keep);
    });
  }
});
