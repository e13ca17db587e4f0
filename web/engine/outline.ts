// Ink outlines: perfect-freehand polygon turned into a curved, filled path.
import { getStroke, type StrokeOptions } from "perfect-freehand";
import type { StrokeItem } from "../document/model";
import { drawnWidth } from "./themes";

/** Smoothing of the outline's edges. */
export const outlineSmoothing = 0.55;
/** How far the outline lags behind the pointer to steady a shaky hand. */
export const outlineStreamline = 0.45;
/** Stylus strokes follow the recorded pressure strongly. */
export const stylusThinning = 0.6;
/** Finger and mouse strokes get a gentler width from simulated (speed) pressure. */
export const simulatedThinning = 0.45;

const identity = (t: number): number => t;
// The library's own taper easings; unused while taper is 0 but given so nothing is left implicit.
const startEasing = (t: number): number => t * (2 - t);
const endEasing = (t: number): number => --t * t * t + 1;

export function strokeOptions(item: StrokeItem, live: boolean): StrokeOptions {
  const highlighter = item.kind === "highlighter";
  return {
    size: drawnWidth(item),
    thinning: highlighter ? 0 : item.pen ? stylusThinning : simulatedThinning,
    smoothing: outlineSmoothing,
    streamline: outlineStreamline,
    easing: identity,
    simulatePressure: !highlighter && !item.pen,
    last: !live,
    start: { cap: true, taper: 0, easing: startEasing },
    end: { cap: true, taper: 0, easing: endEasing },
  };
}

/** Closed path of quadratic curves through the midpoints of the outline's points. */
export function outlinePath(outline: readonly (readonly number[])[]): Path2D {
  const path = new Path2D();
  const n = outline.length;
  if (n < 2) return path;
  const first = outline[0]!;
  path.moveTo(first[0]!, first[1]!);
  for (let k = 1; k < n; k++) {
    const [px, py] = outline[k] as [number, number];
    const [qx, qy] = outline[(k + 1) % n] as [number, number];
    path.quadraticCurveTo(px, py, (px + qx) / 2, (py + qy) / 2);
  }
  path.closePath();
  return path;
}

// Finished strokes never change, so their path is computed once per item object.
const outlineCache = new WeakMap<StrokeItem, Path2D>();

export function strokeOutline(item: StrokeItem, live: boolean): Path2D {
  if (!live) {
    const hit = outlineCache.get(item);
    if (hit) return hit;
  }
  const outline = getStroke(item.points as number[][], strokeOptions(item, live));
  const path = outlinePath(outline);
  if (!live) outlineCache.set(item, path);
  return path;
}
