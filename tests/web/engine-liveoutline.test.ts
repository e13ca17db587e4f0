// The kept live outline against perfect-freehand's own, point by point as a stroke grows.
import { getStroke } from "perfect-freehand";
import { describe, expect, test } from "vitest";
import type { StrokeItem } from "../../web/document/model";
import { addPoint, startPoints, toTriples, type StrokePoints } from "../../web/document/points";
import {
  createLiveOutline,
  extendLiveOutline,
  outlineTail,
  startCap,
  type LiveOutline,
} from "../../web/engine/ink/liveoutline";
import { strokeOptions } from "../../web/engine/ink/outline";

type Vec = [number, number];

/** The pieces the live ink draws, put together as `getStroke` orders its outline polygon. */
function liveOutlinePoints(s: LiveOutline, pts: StrokePoints): Vec[] {
  if (!extendLiveOutline(s, pts)) return getStroke(toTriples(pts), s.options) as Vec[];
  const tail = outlineTail(s);
  const right = [...s.right, ...tail.right].reverse();
  return [...s.left, ...tail.left, ...tail.endCap, ...right, ...startCap(s)];
}

// A hand's path: loops, a hairpin turn, a pause (repeated points) and pressure rising and falling.
type StrokePoint = [number, number, number];

function handPoints(n: number, seed: number): StrokePoint[] {
  const pts: StrokePoint[] = [];
  for (let k = 0; k < n; k++) {
    const a = k / (4 + (seed % 3));
    let x = 80 + k * 1.6 + Math.cos(a) * (6 + seed);
    const y = 200 + Math.sin(a) * 14 + (k > n / 2 ? (n / 2 - k) * 0.3 : 0);
    if (k > n * 0.7) x -= (k - n * 0.7) * 3.5; // turns back on itself
    const p = 0.35 + 0.4 * Math.abs(Math.sin(k / 23 + seed));
    pts.push([Math.round(x * 100) / 100, Math.round(y * 100) / 100, Math.round(p * 100) / 100]);
    if (k % 37 === 5) pts.push([...pts[pts.length - 1]!]);
  }
  return pts;
}

const item = (kind: "pen" | "highlighter", pen: boolean, size: number): StrokeItem => ({
  id: "s",
  kind,
  color: "ink",
  size,
  pen,
  points: startPoints(0, 0, 0),
});

describe("live outline", () => {
  test.each([
    { kind: "pen" as const, pen: true, size: 2 },
    { kind: "pen" as const, pen: true, size: 6 },
    { kind: "pen" as const, pen: false, size: 12 },
    { kind: "pen" as const, pen: false, size: 3 },
    { kind: "highlighter" as const, pen: false, size: 3 },
    { kind: "highlighter" as const, pen: true, size: 12 },
  ])("equals getStroke at every length: $kind, stylus $pen, size $size", ({ kind, pen, size }) => {
    for (const seed of [0, 1, 2]) {
      const all = handPoints(260, seed);
      const it = item(kind, pen, size);
      const state = createLiveOutline(it);
      const options = strokeOptions(it, true);
      // The points grow as the drawing tool grows them: each list shares its room with the next.
      let packed = startPoints(...all[0]!);
      for (let n = 1; n <= all.length; n++) {
        const pts = all.slice(0, n);
        if (n > 1) packed = addPoint(packed, ...all[n - 1]!);
        const got = liveOutlinePoints(state, packed);
        const want = getStroke(pts, options);
        if (
          got.length !== want.length ||
          got.some((p, i) => p[0] !== want[i]![0] || p[1] !== want[i]![1])
        )
          expect({ n, seed, got }).toEqual({ n, seed, got: want });
      }
      // The kept state did the work, not the fallback.
      expect(state.passed).toBeGreaterThan(all.length * 0.8);
    }
  });
});
