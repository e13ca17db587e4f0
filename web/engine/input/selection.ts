// What the select tool and the hand tool's picture handles pick, and the frames they draw, in
// world or screen units as noted. No React. Their gestures are the tools' own (tools/).
import type { ImageItem, Item } from "../../document/model";
import { boxCandidates, hitTest, itemBounds, type Bounds } from "../shapes/bounds";
import type { Ctx2D } from "../render/draw";
import { removeById, type ImageMode, type ItemEdit, type PointerAction } from "./pointerActions";
import { toScreen, toWorld, type PageView } from "../base/view";

/** Tap area of the selection badge and base of the picture handles (screen px). */
const handleSize = 22;
/** Hit tolerance of the select tool: a fingertip's width (screen px). */
export const selectTolerance = 28;
/** A select drag starts only past this distance (screen px), so a tap never nudges an item. */
export const dragStart = 8;
/** The selection frame stands this far outside the item's box (screen px). */
const frameMargin = 10;
/** A press within this of a picture's bottom-right corner resizes it. */
const resizeRadius = 0.9 * handleSize;
/** A press within this of a picture's top-right corner aims at its delete badge. */
const deleteRadius = 1.1 * resizeRadius;
/** The delete release may slip this far from the badge and still delete. */
export const deleteReleaseRadius = 1.2 * handleSize;
/** Pictures are never resized narrower than this (world units). */
export const minPictureWidth = 80;
/** Keeps every direct hit ahead of every box hit, and every box hit ahead of any picture. */
const classWeight = 1e12;

const strokeHitKinds: ReadonlySet<string> = new Set([
  "pen",
  "highlighter",
  "line",
  "arrow",
  "doubleArrow",
  "ruler",
  "angle",
  "axes",
  "numberLine",
]);

function boundsArea(item: Item): number {
  const b = itemBounds(item);
  return Math.max(1, (b.maxX - b.minX) * (b.maxY - b.minY));
}

/**
 * True when an eraser stroke after `index` has a stored point within its half width of (x, y).
 * `erasers` lists the indices of the eraser strokes to look at, in list order.
 */
function isErasedAt(
  items: readonly Item[],
  index: number,
  x: number,
  y: number,
  erasers: readonly number[] = items.flatMap((it, i) => (it.kind === "erase" ? [i] : [])),
): boolean {
  for (const i of erasers) {
    if (i <= index) continue;
    const e = items[i]!;
    if (e.kind !== "erase") continue;
    const r = e.size / 2;
    for (const p of e.points) if (Math.hypot(p[0] - x, p[1] - y) <= r) return true;
  }
  return false;
}

export function pickItem(items: readonly Item[], x: number, y: number, t: number): Item | null {
  let best: Item | null = null;
  let bestScore = Infinity;
  // Only items whose box (grown by t) holds the point can be hit or box-picked; an eraser's box
  // is grown by its width, so every eraser that covers the point is among them too.
  const candidates = boxCandidates(items, x, y, t);
  const erasers = candidates.filter((i) => items[i]!.kind === "erase");
  for (let c = candidates.length - 1; c >= 0; c--) {
    const i = candidates[c]!;
    const item = items[i]!;
    if (item.kind === "erase") continue;
    const picture = item.kind === "image";
    let cls: number;
    if (hitTest(item, x, y, t) && (picture || !isErasedAt(items, i, x, y, erasers))) {
      cls = picture ? 2 : 0;
    } else if (!strokeHitKinds.has(item.kind)) {
      const b = itemBounds(item);
      const inBox =
        x >= b.minX - t / 2 && x <= b.maxX + t / 2 && y >= b.minY - t / 2 && y <= b.maxY + t / 2;
      if (!inBox) continue;
      cls = picture ? 2 : 1;
    } else {
      continue;
    }
    const score = cls * classWeight + boundsArea(item);
    if (score < bestScore) {
      best = item;
      bestScore = score;
    }
  }
  return best;
}

/** Screen bounds of the selection frame around `item`. */
export function frameOf(item: Item, view: PageView): Bounds {
  const b = itemBounds(item);
  return {
    minX: (b.minX - view.x) * view.zoom - frameMargin,
    minY: (b.minY - view.y) * view.zoom - frameMargin,
    maxX: (b.maxX - view.x) * view.zoom + frameMargin,
    maxY: (b.maxY - view.y) * view.zoom + frameMargin,
  };
}

/** The item the selection frame follows: the moving copy of a drag, else the note's item. */
export function selectedItem(
  id: string | null,
  items: readonly Item[],
  actions: Iterable<PointerAction>,
): Item | null {
  if (id === null) return null;
  let dragged: Item | null = null;
  for (const a of actions) if (a.type === "drag" && a.orig.id === id) dragged = a.item;
  return dragged ?? items.find((i) => i.id === id) ?? null;
}

export type SelectPress =
  { kind: "delete"; edit: ItemEdit } | { kind: "drag"; item: Item } | { kind: "pan" };

/** The select tool's press at screen point `p`, world point `w`. */
export function selectPress(
  p: { x: number; y: number },
  w: [number, number],
  view: PageView,
  items: readonly Item[],
  selectedId: string | null,
  frame: Bounds | null,
): SelectPress {
  if (frame && selectedId !== null) {
    if (Math.hypot(p.x - frame.maxX, p.y - frame.minY) < handleSize) {
      return { kind: "delete", edit: removeById(selectedId) };
    }
  }
  let c = pickItem(items, w[0], w[1], selectTolerance / view.zoom);
  if (frame && inside(p, frame)) {
    const s = items.find((i) => i.id === selectedId);
    if (s && (!c || boundsArea(c) >= boundsArea(s))) c = s;
  }
  return c ? { kind: "drag", item: c } : { kind: "pan" };
}

function inside(p: { x: number; y: number }, r: Bounds): boolean {
  return p.x >= r.minX && p.x <= r.maxX && p.y >= r.minY && p.y <= r.maxY;
}

export interface ImageHit {
  mode: ImageMode;
  orig: ImageItem;
}

export function imageHandleAt(
  items: readonly Item[],
  view: PageView,
  x: number,
  y: number,
): ImageHit | null {
  const [wx, wy] = toWorld(view, x, y);
  const r = resizeRadius / view.zoom;
  const badge = deleteRadius / view.zoom;
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i]!;
    if (it.kind !== "image") continue;
    if (Math.hypot(wx - (it.x + it.w), wy - it.y) < badge) return { mode: "delete", orig: it };
    if (Math.hypot(wx - (it.x + it.w), wy - (it.y + it.h)) < r) return { mode: "resize", orig: it };
    if (wx >= it.x && wx <= it.x + it.w && wy >= it.y && wy <= it.y + it.h) {
      return { mode: "move", orig: it };
    }
  }
  return null;
}

// ---- overlays (screen px) ------------------------------------------------------------------

/** Half the length of the badge's cross arms along each axis. */
const crossArm = 5.46;

function drawDeleteBadge(ctx: Ctx2D, x: number, y: number): void {
  ctx.save();
  ctx.fillStyle = "#e5484d";
  ctx.beginPath();
  ctx.arc(x, y, 13, 0, Math.PI * 2);
  ctx.fill();
  ctx.strokeStyle = "#fff";
  ctx.lineWidth = 2.5;
  ctx.lineCap = "round";
  ctx.beginPath();
  ctx.moveTo(x - crossArm, y - crossArm);
  ctx.lineTo(x + crossArm, y + crossArm);
  ctx.moveTo(x + crossArm, y - crossArm);
  ctx.lineTo(x - crossArm, y + crossArm);
  ctx.stroke();
  ctx.restore();
}

export function drawSelectionFrame(ctx: Ctx2D, f: Bounds): void {
  ctx.save();
  ctx.strokeStyle = "#3b82f6";
  ctx.lineWidth = 2;
  ctx.setLineDash([7, 5]);
  ctx.strokeRect(f.minX, f.minY, f.maxX - f.minX, f.maxY - f.minY);
  ctx.setLineDash([]);
  ctx.restore();
  drawDeleteBadge(ctx, f.maxX, f.minY);
}

export function drawPictureFrames(
  ctx: Ctx2D,
  items: readonly Item[],
  actions: Iterable<PointerAction>,
  view: PageView,
): void {
  const moving = new Map<string, ImageItem>();
  for (const a of actions) if (a.type === "image") moving.set(a.orig.id, a.item);
  for (const it of items) {
    if (it.kind !== "image") continue;
    const pic = moving.get(it.id) ?? it;
    const [x, y] = toScreen(view, pic.x, pic.y);
    const w = pic.w * view.zoom;
    const h = pic.h * view.zoom;
    ctx.save();
    ctx.strokeStyle = "rgba(59,130,246,0.9)";
    ctx.lineWidth = 2;
    ctx.setLineDash([6, 5]);
    ctx.strokeRect(x, y, w, h);
    ctx.setLineDash([]);
    ctx.beginPath();
    ctx.arc(x + w, y + h, handleSize / 2, 0, Math.PI * 2);
    ctx.fillStyle = "#3b82f6";
    ctx.fill();
    ctx.strokeStyle = "#fff";
    ctx.lineWidth = 2;
    ctx.stroke();
    ctx.restore();
    drawDeleteBadge(ctx, x + w, y);
  }
}
