// Item bounds, translation and hit testing. Bounds and shape polylines are cached per item object
// and never invalidated: a committed item is never changed in place, an edit replaces it.
import { isDrawableItem, type Item, type ShapeItem } from "../../document/model";
import { movePoints, POINT_STRIDE, pointX, pointY, type StrokePoints } from "../../document/points";
import { buildShapeGeometry, geometryPolylines, type Point } from "./geometry";
import type { Bounds } from "./geometryParts";
import { drawnWidth } from "../base/themes";
import { roundTenth } from "../base/view";

export type { Bounds } from "./geometryParts";

// The box of a record that cannot be drawn: empty, so no view, frame or tap ever meets it.
const NO_BOUNDS: Bounds = Object.freeze({
  minX: Infinity,
  minY: Infinity,
  maxX: -Infinity,
  maxY: -Infinity,
});

const boundsCache = new WeakMap<object, Bounds>();
const polylineCache = new WeakMap<object, Point[][]>();

type PointVisitor = (x: number, y: number) => void;

function eachPoint(item: Item, visit: PointVisitor): void {
  switch (item.kind) {
    case "pen":
    case "highlighter": {
      const xyp = item.points.xyp;
      for (let k = 0; k < xyp.length; k += POINT_STRIDE) visit(xyp[k]!, xyp[k + 1]!);
      return;
    }
    case "erase":
      for (const p of item.points) visit(p[0], p[1]);
      return;
    case "polygon":
      for (const p of item.pts) visit(p[0], p[1]);
      return;
    case "angle":
      visit(item.v[0], item.v[1]);
      visit(item.a[0], item.a[1]);
      visit(item.b[0], item.b[1]);
      return;
    case "image":
      visit(item.x, item.y);
      visit(item.x + item.w, item.y + item.h);
      return;
    default:
      visit(item.a[0], item.a[1]);
      visit(item.b[0], item.b[1]);
  }
}

/** The points that define an item; none for a record that cannot be drawn. */
export function itemPoints(item: Item): Point[] {
  const out: Point[] = [];
  if (isDrawableItem(item)) eachPoint(item, (x, y) => out.push([x, y]));
  return out;
}

/** The box of an item's defining points grown on every side by its whole drawn width. */
export function computeBounds(item: Item): Bounds {
  if (!isDrawableItem(item)) return NO_BOUNDS;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  eachPoint(item, (x, y) => {
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  });
  const pad = drawnWidth(item);
  return { minX: minX - pad, minY: minY - pad, maxX: maxX + pad, maxY: maxY + pad };
}

/** `computeBounds`, once per item object; the same object always yields the same record. */
export function itemBounds(item: Item): Bounds {
  if (typeof item !== "object" || item === null) return NO_BOUNDS;
  let b = boundsCache.get(item);
  if (!b) {
    b = computeBounds(item);
    boundsCache.set(item, b);
  }
  return b;
}

/**
 * The box around every item of a list, or nothing when there is none. Records that cannot be
 * drawn are left out, so a list of only such records has no box either.
 */
export function unionBounds(items: readonly Item[]): Bounds | undefined {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let any = false;
  for (const item of items) {
    const b = itemBounds(item);
    if (b === NO_BOUNDS) continue;
    any = true;
    if (b.minX < minX) minX = b.minX;
    if (b.minY < minY) minY = b.minY;
    if (b.maxX > maxX) maxX = b.maxX;
    if (b.maxY > maxY) maxY = b.maxY;
  }
  return any ? { minX, minY, maxX, maxY } : undefined;
}

// Packed boxes per item list: a committed list is never changed either, so one scan of the WeakMap
// per tap replaces one lookup per item.
const listBoxCache = new WeakMap<readonly Item[], Float64Array>();
// Floats per packed box: minX, minY, maxX, maxY.
const BOX_STRIDE = 4;

/** The `itemBounds` of every item of a committed list, packed and cached per list object. */
function listBounds(items: readonly Item[]): Float64Array {
  let boxes = listBoxCache.get(items);
  if (!boxes) {
    boxes = new Float64Array(items.length * BOX_STRIDE);
    items.forEach((item, i) => {
      const b = itemBounds(item);
      boxes!.set([b.minX, b.minY, b.maxX, b.maxY], i * BOX_STRIDE);
    });
    listBoxCache.set(items, boxes);
  }
  return boxes;
}

/**
 * Indices, in list order, of the items of a committed list whose box grown by the tolerance holds
 * (x, y): the only items `hitTest` can say yes to. Lets a tap skip the far items in a tight loop.
 */
export function boxCandidates(
  items: readonly Item[],
  x: number,
  y: number,
  tolerance: number,
): number[] {
  const boxes = listBounds(items);
  const out: number[] = [];
  for (let i = 0, j = 0; i < items.length; i++, j += BOX_STRIDE) {
    if (
      x >= (boxes[j] as number) - tolerance &&
      y >= (boxes[j + 1] as number) - tolerance &&
      x <= (boxes[j + 2] as number) + tolerance &&
      y <= (boxes[j + 3] as number) + tolerance
    ) {
      out.push(i);
    }
  }
  return out;
}

function movePoint<P extends readonly number[]>(p: P, dx: number, dy: number): P {
  const q = p.slice() as unknown as number[];
  q[0] = roundTenth((p[0] as number) + dx);
  q[1] = roundTenth((p[1] as number) + dy);
  return q as unknown as P;
}

/**
 * A moved shallow copy of an item: every coordinate moved and rounded to 0.1, except a picture,
 * which moves by the exact distance. A record that cannot be drawn comes back unchanged.
 */
export function translateItem<T extends Item>(item: T, dx: number, dy: number): T {
  if (!isDrawableItem(item)) return item;
  const it = item as Item;
  switch (it.kind) {
    case "pen":
    case "highlighter":
      return { ...it, points: movePoints(it.points, dx, dy, roundTenth) } as T;
    case "erase":
      return { ...it, points: it.points.map((p) => movePoint(p, dx, dy)) } as T;
    case "polygon":
      return { ...it, pts: it.pts.map((p) => movePoint(p, dx, dy)) } as T;
    case "image":
      return { ...it, x: it.x + dx, y: it.y + dy } as T;
    case "angle":
      return {
        ...it,
        v: movePoint(it.v, dx, dy),
        a: movePoint(it.a, dx, dy),
        b: movePoint(it.b, dx, dy),
      } as T;
    default:
      return { ...it, a: movePoint(it.a, dx, dy), b: movePoint(it.b, dx, dy) } as T;
  }
}

/** Distance from (px, py) to the closed segment (x1, y1)–(x2, y2). */
export function distanceToSegmentXY(
  px: number,
  py: number,
  x1: number,
  y1: number,
  x2: number,
  y2: number,
): number {
  const ex = x2 - x1;
  const ey = y2 - y1;
  const len2 = ex * ex + ey * ey;
  let t = len2 === 0 ? 0 : ((px - x1) * ex + (py - y1) * ey) / len2;
  if (t < 0) t = 0;
  else if (t > 1) t = 1;
  return Math.hypot(px - (x1 + t * ex), py - (y1 + t * ey));
}

/** The hit-test polylines of a catalogue item (dashed parts and flattened arcs, no text), cached. */
function shapePolylines(item: ShapeItem | Item): Point[][] {
  if (typeof item !== "object" || item === null) return [];
  let lines = polylineCache.get(item);
  if (!lines) {
    lines =
      isDrawableItem(item) && "a" in item && "b" in item
        ? geometryPolylines(buildShapeGeometry(item.kind, item.a, item.b, item.size))
        : [];
    polylineCache.set(item, lines);
  }
  return lines;
}

function nearStroke(pts: StrokePoints, x: number, y: number, reach: number): boolean {
  const n = pts.length;
  if (n === 1) return Math.hypot(x - pointX(pts, 0), y - pointY(pts, 0)) <= reach;
  const xyp = pts.xyp;
  for (let k = POINT_STRIDE; k < xyp.length; k += POINT_STRIDE) {
    const j = k - POINT_STRIDE;
    const d = distanceToSegmentXY(x, y, xyp[j]!, xyp[j + 1]!, xyp[k]!, xyp[k + 1]!);
    if (d <= reach) return true;
  }
  return false;
}

function nearPolyline(
  pts: readonly (readonly number[])[],
  closed: boolean,
  x: number,
  y: number,
  reach: number,
): boolean {
  const n = pts.length;
  if (n === 0) return false;
  const first = pts[0] as readonly number[];
  if (n === 1) return Math.hypot(x - (first[0] as number), y - (first[1] as number)) <= reach;
  let prev = first;
  for (let i = 1; i <= n; i++) {
    if (i === n && !closed) break;
    const cur = (i === n ? first : pts[i]) as readonly number[];
    const d = distanceToSegmentXY(
      x,
      y,
      prev[0] as number,
      prev[1] as number,
      cur[0] as number,
      cur[1] as number,
    );
    if (d <= reach) return true;
    prev = cur;
  }
  return false;
}

/** True when the world point (x, y) lies within `tolerance` of the item's drawn line. */
export function hitTest(item: Item, x: number, y: number, tolerance: number): boolean {
  const b = itemBounds(item);
  if (b === NO_BOUNDS) return false;
  if (
    x < b.minX - tolerance ||
    x > b.maxX + tolerance ||
    y < b.minY - tolerance ||
    y > b.maxY + tolerance
  ) {
    return false;
  }
  // Only drawable records have a box, so the fields of the kind are there from here on.
  if (item.kind === "image") return true;
  if (item.kind === "erase") return false;
  const reach = tolerance + drawnWidth(item) / 2;
  switch (item.kind) {
    case "pen":
    case "highlighter":
      return nearStroke(item.points, x, y, reach);
    case "polygon":
      return nearPolyline(item.pts, true, x, y, reach);
    case "angle":
      return nearPolyline([item.a, item.v, item.b], false, x, y, reach);
    default:
      for (const line of shapePolylines(item)) {
        if (nearPolyline(line, false, x, y, reach)) return true;
      }
      return false;
  }
}
