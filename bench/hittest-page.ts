// Runs inside Chromium (loaded by bench/hittest.bench.ts): hit testing over a large note, cold and
// warm, against a plain loop over the items' boxes, and shape geometry per kind.
import type { Item } from "../web/document/model";
import {
  boxCandidates,
  computeBounds,
  hitTest,
  itemBounds,
  type Bounds,
} from "../web/engine/shapes/bounds";
import { shapeKinds } from "../web/engine/shapes/catalogue";
import { buildShapeGeometry } from "../web/engine/shapes/geometry";
import { pickItem, selectTolerance } from "../web/engine/input/selection";
import { packPoints } from "../web/document/points";

// The select tool's reach at zoom 1, as the board's tap uses it.
const TOLERANCE = selectTolerance;
const TAP: [number, number] = [2000, 1500];

function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** A note of mixed items spread over 4000 × 3000 world units. */
export function makeItems(n: number, seed = 1): Item[] {
  const r = rng(seed);
  const kinds = shapeKinds.filter((k) => k !== "angle");
  const items: Item[] = [];
  for (let i = 0; i < n; i++) {
    const x = r() * 4000;
    const y = r() * 3000;
    const id = `i${i}`;
    const pick = r();
    if (pick < 0.5) {
      const points: [number, number, number][] = [];
      const len = 20 + Math.floor(r() * 40);
      for (let k = 0; k < len; k++) points.push([x + k * 3, y + Math.sin(k / 4) * 20, 0.5]);
      items.push({
        id,
        kind: pick < 0.4 ? "pen" : "highlighter",
        color: "ink",
        size: 6,
        pen: false,
        points: packPoints(points),
      });
    } else if (pick < 0.55) {
      items.push({
        id,
        kind: "erase",
        size: 36,
        points: [
          [x, y],
          [x + 40, y + 10],
        ],
      });
    } else if (pick < 0.85) {
      const kind = kinds[Math.floor(r() * kinds.length)]!;
      items.push({
        id,
        kind,
        color: "#2563eb",
        size: 6,
        a: [x, y],
        b: [x + 40 + r() * 200, y + 40 + r() * 150],
      });
    } else if (pick < 0.9) {
      items.push({
        id,
        kind: "angle",
        color: "ink",
        size: 3,
        v: [x, y],
        a: [x + 120, y],
        b: [x + 60, y - 90],
      });
    } else if (pick < 0.95) {
      items.push({
        id,
        kind: "polygon",
        color: "ink",
        size: 3,
        pts: [
          [x, y],
          [x + 90, y + 10],
          [x + 40, y + 80],
        ],
      });
    } else {
      items.push({ id, kind: "image", src: "data:,", x, y, w: 160, h: 120 });
    }
  }
  return items;
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** Mean milliseconds of one call of `fn`, timed over batches long enough for the coarse clock. */
function timeOf(fn: () => void, minMs = 40, rounds = 7): number {
  let reps = 1;
  for (;;) {
    const t0 = performance.now();
    for (let i = 0; i < reps; i++) fn();
    if (performance.now() - t0 >= minMs) break;
    reps *= 2;
  }
  const samples: number[] = [];
  for (let k = 0; k < rounds; k++) {
    const t0 = performance.now();
    for (let i = 0; i < reps; i++) fn();
    samples.push((performance.now() - t0) / reps);
  }
  return median(samples);
}

let sink = 0;

function boxLoop(boxes: readonly Bounds[]): number {
  const [x, y] = TAP;
  let n = 0;
  for (const b of boxes) {
    if (
      x >= b.minX - TOLERANCE &&
      x <= b.maxX + TOLERANCE &&
      y >= b.minY - TOLERANCE &&
      y <= b.maxY + TOLERANCE
    )
      n++;
  }
  return n;
}

function tap(items: readonly Item[]): number {
  let n = 0;
  for (const item of items) if (hitTest(item, TAP[0], TAP[1], TOLERANCE)) n++;
  return n;
}

// The same tap through the packed boxes of the list, measuring only the items near the point.
function tapList(items: readonly Item[]): number {
  let n = 0;
  for (const i of boxCandidates(items, TAP[0], TAP[1], TOLERANCE)) {
    if (hitTest(items[i]!, TAP[0], TAP[1], TOLERANCE)) n++;
  }
  return n;
}

// The board's own tap: the select tool's pick on the same note and point.
function pick(items: readonly Item[]): number {
  return pickItem(items, TAP[0], TAP[1], TOLERANCE) ? 1 : 0;
}

export interface HitFigures {
  items: number;
  hits: number;
  boxLoopMs: number;
  boxLoopCachedMs: number;
  warmMs: number;
  warmListMs: number;
  coldMs: number;
  coldListMs: number;
  warmOverFloor: number;
  warmListOverFloor: number;
  pickWarmMs: number;
  pickColdMs: number;
  pickWarmOverFloor: number;
  geometryNs: Record<string, number>;
}

// Cold: a fresh copy of the note each time, so the first tap fills every cache.
function coldTapMs(items: Item[], sweep: (items: readonly Item[]) => number): number {
  const times: number[] = [];
  for (let k = 0; k < 9; k++) {
    const fresh = structuredClone(items);
    const t0 = performance.now();
    sink += sweep(fresh);
    times.push(performance.now() - t0);
  }
  return median(times);
}

export function run(n = 10_000): HitFigures {
  const items = makeItems(n);
  const boxes = items.map(computeBounds);
  const boxLoopMs = timeOf(() => (sink += boxLoop(boxes)));
  const boxLoopCachedMs = timeOf(() => (sink += boxLoop(items.map(itemBounds))));
  const hits = tap(items);
  const warmMs = timeOf(() => (sink += tap(items)));
  if (tapList(items) !== hits) throw new Error("the list tap disagrees with hitTest");
  const warmListMs = timeOf(() => (sink += tapList(items)));
  const coldMs = coldTapMs(items, tap);
  const coldListMs = coldTapMs(items, tapList);
  const pickWarmMs = timeOf(() => (sink += pick(items)));
  const pickColdMs = coldTapMs(items, pick);
  const geometryNs: Record<string, number> = {};
  for (const kind of shapeKinds) {
    geometryNs[kind] =
      timeOf(
        () => (sink += buildShapeGeometry(kind, [100, 100], [340, 260], 6).paths.length),
        20,
        5,
      ) * 1e6;
  }
  return {
    items: n,
    hits,
    boxLoopMs,
    boxLoopCachedMs,
    warmMs,
    warmListMs,
    coldMs,
    coldListMs,
    warmOverFloor: warmMs / boxLoopMs,
    warmListOverFloor: warmListMs / boxLoopMs,
    pickWarmMs,
    pickColdMs,
    pickWarmOverFloor: pickWarmMs / boxLoopMs,
    geometryNs,
  };
}

export function sinkValue(): number {
  return sink;
}

let note: Item[] = [];
let noteBoxes: Bounds[] = [];

/** Keeps one warm note in the page for the batch entries. */
export function prepare(n = 10_000): void {
  note = makeItems(n, 2);
  noteBoxes = note.map(computeBounds);
  tap(note);
}

export function warmSweeps(k: number): number {
  for (let i = 0; i < k; i++) sink += tap(note);
  return sink;
}

export function pickSweeps(k: number): number {
  for (let i = 0; i < k; i++) sink += pick(note);
  return sink;
}

export function floorSweeps(k: number): number {
  for (let i = 0; i < k; i++) sink += boxLoop(noteBoxes);
  return sink;
}
