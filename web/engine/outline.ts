// Ink outlines: perfect-freehand polygon turned into a curved, filled path.
import { getStroke, type StrokeOptions } from "perfect-freehand";
import type { StrokeItem } from "../document/model";
import { toTriples } from "../document/points";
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

/**
 * Stored strokes of this many points or more get their outline off the page's thread: about a
 * microsecond a point, so from here on one would hold a frame for tens of ms or more (a
 * million-point stroke for a second).
 */
export const hugeStrokePoints = 20_000;

/** The board canvas points `onReady` at its redraw while mounted. */
export const outlineListener: { onReady: () => void } = { onReady: () => {} };

interface Helper {
  worker: Worker;
  asked: Map<number, StrokeItem>;
}

let helper: Helper | null | undefined;
let nextAsk = 0;
const asking = new WeakSet<StrokeItem>();

function outlineHelper(): Helper | null {
  if (helper !== undefined) return helper;
  helper = null;
  if (typeof Worker === "undefined" || typeof Path2D === "undefined") return null;
  try {
    const worker = new Worker(new URL("./outline-worker.ts", import.meta.url), { type: "module" });
    const h: Helper = { worker, asked: new Map() };
    worker.onmessage = (e: MessageEvent<{ id: number; outline: Float64Array }>) => {
      const item = h.asked.get(e.data.id);
      h.asked.delete(e.data.id);
      if (!item) return;
      asking.delete(item);
      const flat = e.data.outline;
      const outline: number[][] = [];
      for (let k = 0; k < flat.length; k += 2) outline.push([flat[k]!, flat[k + 1]!]);
      outlineCache.set(item, outlinePath(outline));
      outlineListener.onReady();
    };
    // A web view that cannot run the helper draws every outline on the page's thread, as before.
    worker.onerror = () => {
      helper = null;
      for (const item of h.asked.values()) asking.delete(item);
      worker.terminate();
      outlineListener.onReady();
    };
    helper = h;
  } catch {
    helper = null;
  }
  return helper;
}

/**
 * Whether a committed stroke's outline can be drawn now without holding the page: true unless it
 * is huge and still being computed off the page's thread (asked for here on the first call).
 */
export function outlineReady(item: StrokeItem): boolean {
  if (item.points.length < hugeStrokePoints || outlineCache.has(item)) return true;
  if (asking.has(item)) return helper !== null;
  const h = outlineHelper();
  if (!h) return true;
  // A copy is handed over: the item's own points stay with it.
  const packed = item.points.xyp.slice();
  const id = nextAsk++;
  h.asked.set(id, item);
  asking.add(item);
  h.worker.postMessage(
    { id, points: packed, kind: item.kind, pen: item.pen, size: item.size, color: item.color },
    [packed.buffer],
  );
  return false;
}

export function strokeOutline(item: StrokeItem, live: boolean): Path2D {
  if (!live) {
    const hit = outlineCache.get(item);
    if (hit) return hit;
  }
  const outline = getStroke(toTriples(item.points), strokeOptions(item, live));
  const path = outlinePath(outline);
  if (!live) outlineCache.set(item, path);
  return path;
}
