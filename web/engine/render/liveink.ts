// Live ink whose frame costs the same on a long stroke as on a short one: the part of a stroke
// that can no longer change is drawn once into a bitmap of its own, a stretch at a time, and each
// frame lays that bitmap on and fills only the tail (the last points and the end cap). The tail
// reuses the whole outline's own curve segments and starts a few outline points back inside the
// settled part, so the seam is covered from both sides. Short strokes are drawn whole, as before.
import type { EraseItem, Item, StrokeItem } from "../../document/model";
import { createLiveOutline, extendLiveOutline, outlineTail, startCap } from "../ink/liveoutline";
import type { LiveOutline } from "../ink/liveoutline";
import {
  context2d,
  drawItem,
  fitCanvas,
  highlighterAlpha,
  makeCanvas,
  touchCanvas,
  type AnyCanvas,
  type Ctx2D,
  type Scene,
} from "./draw";
import type { Bounds } from "../shapes/bounds";
import { resolveColor } from "../base/themes";

/** Settled stroke points before a stroke gets its bitmap: below it the whole outline is cheap. */
const liveBitmapFrom = 48;
/** Stroke points added to the bitmap at once: the tail then never holds more than this. */
const settleChunk = 32;
/** Outline points the tail reaches back into the bitmap's part, so no seam shows between them. */
const seamOverlap = 1;
/** Device pixels around the drawn box for the edges' smoothing. */
const boxPad = 3;
/** Freed bitmaps kept for the next strokes (each is the size of the board). */
const poolSize = 2;
/**
 * Live strokes that hold a bitmap at once: each costs a board-sized bitmap (33 MB on a 4K
 * panel), so a whole class of fingers on the board draws its further strokes whole instead.
 */
const maxLiveBitmaps = 4;

type Vec = readonly [number, number] | readonly number[];

/** Bounds that grow as the stroke does. */
type GrowingBounds = { -readonly [K in keyof Bounds]: Bounds[K] };

const emptyBounds = (): GrowingBounds => ({
  minX: Infinity,
  minY: Infinity,
  maxX: -Infinity,
  maxY: -Infinity,
});

function grow(b: GrowingBounds, pts: readonly Vec[], from: number, to: number, r: number): void {
  for (let i = Math.max(0, from); i < to; i++) {
    const p = pts[i]!;
    if (p[0]! - r < b.minX) b.minX = p[0]! - r;
    if (p[1]! - r < b.minY) b.minY = p[1]! - r;
    if (p[0]! + r > b.maxX) b.maxX = p[0]! + r;
    if (p[1]! + r > b.maxY) b.maxY = p[1]! + r;
  }
}

interface LiveState {
  outline: LiveOutline | null;
  layer: AnyCanvas | null;
  /** The view, target size and colour the bitmap was drawn for. */
  key: string;
  /** Stroke points (eraser: input points) drawn into the bitmap. */
  drawn: number;
  box: GrowingBounds;
}

const mid = (p: Vec, q: Vec): [number, number] => [(p[0]! + q[0]!) / 2, (p[1]! + q[1]!) / 2];

function quad(path: Path2D, c: Vec, next: Vec): void {
  const m = mid(c, next);
  path.quadraticCurveTo(c[0]!, c[1]!, m[0], m[1]);
}

// Where the outline's sides stop once stroke point `cut` has settled: the segment around a side's
// last point still waits for the point after it.
const leftEnd = (o: LiveOutline, cut: number): number => o.leftAt[cut - 1]! - 1;
const rightEnd = (o: LiveOutline, cut: number): number => o.rightAt[cut - 1]! - 1;

/**
 * The outline's settled stretch from stroke point `from` to `to`, made of the whole outline's own
 * segments; the first stretch carries the start cap. Grows `box` by its points.
 */
function settledPath(o: LiveOutline, from: number, to: number, box: GrowingBounds): Path2D {
  const path = new Path2D();
  const { left, right } = o;
  const b = leftEnd(o, to);
  const rb = rightEnd(o, to);
  if (from === 0) {
    path.moveTo(left[0]![0], left[0]![1]);
    for (let k = 1; k < b; k++) quad(path, left[k]!, left[k + 1]!);
    const m = mid(right[rb]!, right[rb - 1]!);
    path.lineTo(m[0], m[1]);
    for (let j = rb - 1; j >= 1; j--) quad(path, right[j]!, right[j - 1]!);
    const cap = startCap(o);
    quad(path, right[0]!, cap[0]!);
    for (let s = 0; s < cap.length; s++) quad(path, cap[s]!, cap[s + 1] ?? left[0]!);
    path.closePath();
    grow(box, left, 0, b + 1, 0);
    grow(box, right, 0, rb + 1, 0);
    grow(box, cap, 0, cap.length, 0);
    return path;
  }
  const a = Math.max(1, leftEnd(o, from) - seamOverlap);
  const ra = Math.max(1, rightEnd(o, from) - seamOverlap);
  const m0 = mid(left[a - 1]!, left[a]!);
  path.moveTo(m0[0], m0[1]);
  for (let k = a; k < b; k++) quad(path, left[k]!, left[k + 1]!);
  const m = mid(right[rb]!, right[rb - 1]!);
  path.lineTo(m[0], m[1]);
  for (let j = rb - 1; j >= ra; j--) quad(path, right[j]!, right[j - 1]!);
  path.closePath();
  grow(box, left, a - 1, b + 1, 0);
  grow(box, right, ra - 1, rb + 1, 0);
  return path;
}

/** The outline from the bitmap's edge (less the overlap) round the end cap and back. */
function tailPath(o: LiveOutline, from: number, box: GrowingBounds): Path2D {
  const tail = outlineTail(o);
  const left = [...o.left, ...tail.left];
  const right = [...o.right, ...tail.right];
  const cap = tail.endCap;
  const a = Math.max(1, leftEnd(o, from) - seamOverlap);
  const ra = Math.max(1, rightEnd(o, from) - seamOverlap);
  const path = new Path2D();
  const m0 = mid(left[a - 1]!, left[a]!);
  path.moveTo(m0[0], m0[1]);
  for (let k = a; k < left.length; k++) quad(path, left[k]!, left[k + 1] ?? cap[0]!);
  for (let e = 0; e < cap.length; e++) quad(path, cap[e]!, cap[e + 1] ?? right[right.length - 1]!);
  for (let j = right.length - 1; j >= ra; j--) quad(path, right[j]!, right[j - 1]!);
  path.closePath();
  grow(box, left, a - 1, left.length, 0);
  grow(box, right, ra - 1, right.length, 0);
  grow(box, cap, 0, cap.length, 0);
  return path;
}

function polylinePath(pts: readonly Vec[], from: number, to: number): Path2D {
  const path = new Path2D();
  path.moveTo(pts[from]![0]!, pts[from]![1]!);
  for (let i = from + 1; i < to; i++) path.lineTo(pts[i]![0]!, pts[i]![1]!);
  return path;
}

/**
 * The box in device pixels of the target, clamped to it (max ends exclusive); null when nothing of
 * it shows.
 */
function pixelRect(scene: Scene, b: GrowingBounds, w: number, h: number): Bounds | null {
  const k = scene.dpr * scene.view.zoom;
  const x0 = Math.max(0, Math.floor((b.minX - scene.view.x) * k) - boxPad);
  const y0 = Math.max(0, Math.floor((b.minY - scene.view.y) * k) - boxPad);
  const x1 = Math.min(w, Math.ceil((b.maxX - scene.view.x) * k) + boxPad);
  const y1 = Math.min(h, Math.ceil((b.maxY - scene.view.y) * k) + boxPad);
  return x1 > x0 && y1 > y0 ? { minX: x0, minY: y0, maxX: x1, maxY: y1 } : null;
}

function union(a: GrowingBounds, b: GrowingBounds): GrowingBounds {
  return {
    minX: Math.min(a.minX, b.minX),
    minY: Math.min(a.minY, b.minY),
    maxX: Math.max(a.maxX, b.maxX),
    maxY: Math.max(a.maxY, b.maxY),
  };
}

/** Copies a box of `from` onto `to` at the same place, at identity. */
function blit(to: Ctx2D, from: AnyCanvas, r: Bounds | null): void {
  if (!r) return;
  const w = r.maxX - r.minX;
  const h = r.maxY - r.minY;
  to.save();
  to.setTransform(1, 0, 0, 1, 0, 0);
  to.drawImage(from, r.minX, r.minY, w, h, r.minX, r.minY, w, h);
  to.restore();
}

export interface LiveInk {
  /** Draws the scene's live items onto the ink layer, which carries the world transform. */
  draw(ink: Ctx2D, scene: Scene): void;
  /** Lets go of the bitmaps of strokes no longer live. */
  keep(live: readonly Item[]): void;
  /**
   * Makes one bitmap a long stroke will need at this size ahead (a fresh one costs its first use);
   * says whether it made one.
   */
  prepare(width: number, height: number): boolean;
}

export function createLiveInk(): LiveInk {
  const states = new Map<Item, LiveState>();
  const pool: AnyCanvas[] = [];
  let scratch: AnyCanvas | null = null;
  const prepared = new WeakMap<AnyCanvas, string>();

  function layerFor(st: LiveState, ink: Ctx2D, key: string): Ctx2D {
    const { width, height } = ink.canvas;
    if (!st.layer) st.layer = pool.pop() ?? makeCanvas(width, height);
    const ctx = context2d(st.layer);
    if (st.key !== key || st.layer.width !== width || st.layer.height !== height) {
      if (st.layer.width !== width || st.layer.height !== height) {
        st.layer.width = width;
        st.layer.height = height;
      }
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, width, height);
      st.key = key;
      st.drawn = 0;
      st.box = emptyBounds();
    }
    return ctx;
  }

  function mayHoldLayer(st: LiveState): boolean {
    if (st.layer) return true;
    let held = 0;
    for (const other of states.values()) if (other.layer) held++;
    return held < maxLiveBitmaps;
  }

  function release(st: LiveState): void {
    if (!st.layer) return;
    if (pool.length < poolSize) pool.push(st.layer);
    else st.layer.width = st.layer.height = 0;
    st.layer = null;
  }

  function viewKey(ink: Ctx2D, scene: Scene, colour: string): string {
    const v = scene.view;
    return `${ink.canvas.width}x${ink.canvas.height}@${scene.dpr}:${v.x},${v.y},${v.zoom}:${colour}`;
  }

  function stateOf(item: Item): LiveState {
    let st = states.get(item);
    if (!st) {
      st = { outline: null, layer: null, key: "", drawn: 0, box: emptyBounds() };
      states.set(item, st);
    }
    return st;
  }

  function drawStroke(ink: Ctx2D, scene: Scene, item: StrokeItem): void {
    const st = stateOf(item);
    st.outline ??= createLiveOutline(item);
    const o = st.outline;
    if (!extendLiveOutline(o, item.points) || o.passed < liveBitmapFrom || !mayHoldLayer(st)) {
      drawItem(ink, item, scene.theme, true);
      return;
    }
    const colour = resolveColor(item.color, scene.theme);
    const layer = layerFor(st, ink, viewKey(ink, scene, colour));
    if (o.passed - st.drawn >= settleChunk || st.drawn === 0) {
      layer.setTransform(ink.getTransform());
      layer.fillStyle = colour;
      layer.fill(settledPath(o, st.drawn, o.passed, st.box), "nonzero");
      st.drawn = o.passed;
    }
    const tailBox = emptyBounds();
    const tail = tailPath(o, st.drawn, tailBox);
    const { width, height } = ink.canvas;
    if (item.kind === "pen") {
      blit(ink, st.layer!, pixelRect(scene, st.box, width, height));
      ink.save();
      ink.fillStyle = colour;
      ink.fill(tail, "nonzero");
      ink.restore();
      return;
    }
    // Translucent ink: the whole stroke is put together opaque first, then laid on once, so the
    // overlap at the seam is not blended twice.
    const r = pixelRect(scene, union(st.box, tailBox), width, height);
    if (!r) return;
    scratch ??= makeCanvas(width, height);
    if (scratch.width !== width || scratch.height !== height) {
      scratch.width = width;
      scratch.height = height;
    }
    const s = context2d(scratch);
    s.setTransform(1, 0, 0, 1, 0, 0);
    s.clearRect(r.minX, r.minY, r.maxX - r.minX, r.maxY - r.minY);
    blit(s, st.layer!, r);
    s.setTransform(ink.getTransform());
    s.fillStyle = colour;
    s.fill(tail, "nonzero");
    ink.save();
    ink.globalAlpha = highlighterAlpha;
    blit(ink, scratch, r);
    ink.restore();
  }

  function drawErase(ink: Ctx2D, scene: Scene, item: EraseItem): void {
    const pts = item.points;
    const st = stateOf(item);
    if (pts.length < liveBitmapFrom || !mayHoldLayer(st)) {
      drawItem(ink, item, scene.theme, true);
      return;
    }
    const layer = layerFor(st, ink, viewKey(ink, scene, "erase"));
    const r = item.size / 2;
    if (pts.length - st.drawn > settleChunk || st.drawn === 0) {
      layer.setTransform(ink.getTransform());
      layer.strokeStyle = "#000";
      layer.lineWidth = item.size;
      layer.lineCap = "round";
      layer.lineJoin = "round";
      const from = Math.max(0, st.drawn - 1);
      layer.stroke(polylinePath(pts, from, pts.length));
      grow(st.box, pts, from, pts.length, r);
      st.drawn = pts.length;
    }
    const { width, height } = ink.canvas;
    ink.save();
    ink.globalCompositeOperation = "destination-out";
    blit(ink, st.layer!, pixelRect(scene, st.box, width, height));
    if (st.drawn < pts.length) {
      // The tail starts at the bitmap's last point; cutting twice where they meet takes nothing more.
      ink.strokeStyle = "#000";
      ink.lineWidth = item.size;
      ink.lineCap = "round";
      ink.lineJoin = "round";
      ink.stroke(polylinePath(pts, st.drawn - 1, pts.length));
    }
    ink.restore();
  }

  return {
    draw(ink, scene) {
      for (const item of scene.live) {
        // A moving copy of a stored stroke does not grow, and is a new object at every move:
        // drawn whole, as the note draws it.
        if (scene.hidden.has(item.id)) drawItem(ink, item, scene.theme, true);
        else if (item.kind === "pen" || item.kind === "highlighter") drawStroke(ink, scene, item);
        else if (item.kind === "erase") drawErase(ink, scene, item);
        else if (item.kind !== "image") drawItem(ink, item, scene.theme, true);
      }
    },
    keep(live) {
      for (const [item, st] of states) {
        if (live.includes(item)) continue;
        release(st);
        states.delete(item);
      }
    },
    prepare(width, height) {
      const size = `${width}x${height}`;
      const ready = (c: AnyCanvas | null) => c !== null && prepared.get(c) === size;
      let c: AnyCanvas;
      if (states.size === 0 && !pool.some(ready)) {
        c = fitCanvas(pool.pop() ?? null, width, height);
        pool.push(c);
      } else if (!ready(scratch)) {
        c = scratch = fitCanvas(scratch, width, height);
      } else return false;
      touchCanvas(c);
      prepared.set(c, size);
      return true;
    },
  };
}
