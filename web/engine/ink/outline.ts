// Ink outlines: perfect-freehand polygon turned into a curved, filled path.
import { getStroke, type StrokeOptions } from "perfect-freehand";
import type { StrokeItem } from "../../document/model";
import { toTriples } from "../../document/points";
import { drawnWidth } from "../base/themes";

/** Smoothing of the outline's edges. */
const outlineSmoothing = 0.55;
/** How far the outline lags behind the pointer to steady a shaky hand. */
const outlineStreamline = 0.45;
/** Stylus strokes follow the recorded pressure strongly. */
const stylusThinning = 0.6;
/** Finger and mouse strokes get a gentler width from simulated (speed) pressure. */
const simulatedThinning = 0.45;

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

type PathTarget = Pick<Path2D, "moveTo" | "quadraticCurveTo" | "closePath">;

/**
 * Closed path of quadratic curves through the midpoints of the outline's points, given as x, y
 * pairs, traced onto `path` (a Path2D, or a context's own path).
 */
function traceOutline(path: PathTarget, flat: ArrayLike<number>): void {
  const n = flat.length >> 1;
  if (n < 2) return;
  path.moveTo(flat[0]!, flat[1]!);
  for (let k = 1; k < n; k++) {
    const px = flat[2 * k]!;
    const py = flat[2 * k + 1]!;
    const q = ((k + 1) % n) * 2;
    path.quadraticCurveTo(px, py, (px + flat[q]!) / 2, (py + flat[q + 1]!) / 2);
  }
  path.closePath();
}

/** The outline's points as x, y pairs in one array. */
function flatOutline(outline: readonly (readonly number[])[]): Float32Array {
  const flat = new Float32Array(outline.length * 2);
  for (let k = 0; k < outline.length; k++) {
    flat[2 * k] = outline[k]![0]!;
    flat[2 * k + 1] = outline[k]![1]!;
  }
  return flat;
}

// Finished strokes never change, so their outline is computed once per item object. It is kept
// as single-precision pairs, the precision a canvas path holds its points in: a path object of the
// same outline costs about eight times as much (60 bytes a curve in WebKit).
const outlineCache = new WeakMap<StrokeItem, Float32Array>();

/**
 * Stored strokes of this many points or more get their outline off the page's thread: about a
 * microsecond a point, so from here on one would hold a frame for tens of ms or more (a
 * million-point stroke for a second).
 */
const hugeStrokePoints = 20_000;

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
      outlineCache.set(item, Float32Array.from(e.data.outline));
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

/** The outline of a stroke as x, y pairs: a finished one's kept, a live one's made afresh. */
function strokeOutlinePoints(item: StrokeItem, live: boolean): Float32Array {
  if (!live) {
    const hit = outlineCache.get(item);
    if (hit) return hit;
  }
  const flat = flatOutline(getStroke(toTriples(item.points), strokeOptions(item, live)));
  if (!live) outlineCache.set(item, flat);
  return flat;
}

type FillTarget = PathTarget & {
  beginPath(): void;
  fill(rule?: CanvasFillRule): void;
};

/**
 * Fills the stroke's outline on the context's own path, which holds nothing once filled: no path
 * object is made per draw, so redrawing a board leaves none behind for the collector.
 */
export function fillStrokeOutline(ctx: FillTarget, item: StrokeItem, live: boolean): void {
  ctx.beginPath();
  traceOutline(ctx, strokeOutlinePoints(item, live));
  ctx.fill("nonzero");
  ctx.beginPath();
}
