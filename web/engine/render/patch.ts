// An edit on complete kept layers redraws only the pixels the edited items cover: every item that
// reaches into that region is drawn again on a scratch layer, in drawing order, and the region
// copied over, so the
// layers come out as a full redraw of the new state would make them, in the time of a few items.
import { isDrawableItem, type Item } from "../../document/model";
import { itemBounds, type Bounds } from "../shapes/bounds";
import { inkExtent, labelExtent, noExtent } from "./extent";
import { drawMeasurements, type LabelStyle } from "../shapes/measure";
import {
  drawItem,
  labelCullMargin,
  labelsFor,
  outside,
  setWorldTransform,
  viewRect,
  type Ctx2D,
  type Scene,
} from "./draw";
import { resolveColor } from "../base/themes";

/**
 * Items removed, added or moved in one edit beyond which the kept layers are drawn afresh over
 * frames instead: a drag, a delete or an undo of a few strokes stays far below it, a change that
 * big (another list altogether) costs what a full redraw does.
 */
const maxEditedItems = 256;
/** Device pixels around the edited items' reach, for the smoothing along their edges. */
const regionPad = 2;
/** Device pixels by which an item must miss the region to be left out of its redraw. */
const reachSlack = 1;

/** What one edit changed between two item lists of the same note and their hidden ids. */
export interface EditDiff {
  /** Items shown before and not after, or after and not before (and those moved in order). */
  changed: Item[];
  /** Length of the common start and the common end of the two lists. */
  head: number;
  tail: number;
}

/**
 * The items whose drawing differs between the two states, or null when more than
 * `maxEditedItems` did. Lists are compared by item identity: items are never changed in place.
 */
export function editDiff(
  before: readonly Item[],
  beforeHidden: readonly string[],
  after: readonly Item[],
  afterHidden: readonly string[],
): EditDiff | null {
  const n = before.length;
  const m = after.length;
  let head = 0;
  while (head < n && head < m && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < n - head && tail < m - head && before[n - 1 - tail] === after[m - 1 - tail]) tail++;
  if (n - head - tail + (m - head - tail) > maxEditedItems) return null;
  const was = new Set(beforeHidden);
  const is = new Set(afterHidden);
  // An item hidden where it was removed or added showed nothing there (a drag's original).
  const shows = (hidden: Set<string>) => (item: Item) =>
    typeof item !== "object" || item === null || !hidden.has(item.id);
  const changed = [
    ...before.slice(head, n - tail).filter(shows(was)),
    ...after.slice(head, m - tail).filter(shows(is)),
  ];
  const toggled = new Set<string>();
  for (const id of was) if (!is.has(id)) toggled.add(id);
  for (const id of is) if (!was.has(id)) toggled.add(id);
  if (toggled.size > 0) {
    // Shown or hidden without moving: found in the part both lists share.
    const shared = (i: number) => {
      const item = after[i]!;
      if (typeof item === "object" && item !== null && toggled.has(item.id)) changed.push(item);
    };
    for (let i = 0; i < head; i++) shared(i);
    for (let i = m - tail; i < m; i++) shared(i);
    if (changed.length > maxEditedItems) return null;
  }
  return { changed, head, tail };
}

// Per committed list, each item's box and its ink reach, packed: minX, minY, maxX, maxY of each.
const STRIDE = 8;
/**
 * Lists whose boxes are kept: the shown one and the few before it. Not every list alive: the undo
 * stack keeps a hundred lists a note, and their boxes would cost 64 bytes an item each.
 */
const keptPacks = 4;
const packs = new Map<readonly Item[], Float64Array>();

function keepPack(items: readonly Item[], pack: Float64Array): void {
  packs.delete(items);
  packs.set(items, pack);
  while (packs.size > keptPacks) packs.delete(packs.keys().next().value!);
}

function packItem(out: Float64Array, i: number, item: Item): void {
  const b = itemBounds(item);
  const e = inkExtent(item);
  const j = i * STRIDE;
  out[j] = b.minX;
  out[j + 1] = b.minY;
  out[j + 2] = b.maxX;
  out[j + 3] = b.maxY;
  out[j + 4] = e.minX;
  out[j + 5] = e.minY;
  out[j + 6] = e.maxX;
  out[j + 7] = e.maxY;
}

/** Whether the list's boxes are packed already (a later edit then packs only what it changed). */
export function isPacked(items: readonly Item[]): boolean {
  return packs.has(items);
}

/** The packed boxes of a list, built from the list before an edit when that one has them. */
export function packedBoxes(
  items: readonly Item[],
  from?: { items: readonly Item[]; head: number; tail: number },
): Float64Array {
  let out = packs.get(items);
  if (out) {
    // Used again: the newest to keep.
    keepPack(items, out);
    return out;
  }
  const m = items.length;
  out = new Float64Array(m * STRIDE);
  const old = from ? packs.get(from.items) : undefined;
  if (from && old) {
    const n = from.items.length;
    out.set(old.subarray(0, from.head * STRIDE));
    out.set(old.subarray((n - from.tail) * STRIDE), (m - from.tail) * STRIDE);
    for (let i = from.head; i < m - from.tail; i++) packItem(out, i, items[i]!);
  } else {
    for (let i = 0; i < m; i++) packItem(out, i, items[i]!);
  }
  keepPack(items, out);
  return out;
}

export function unionOf(boxes: Iterable<Bounds>): Bounds {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const b of boxes) {
    if (b.minX > b.maxX || b.minY > b.maxY) continue;
    minX = Math.min(minX, b.minX);
    minY = Math.min(minY, b.minY);
    maxX = Math.max(maxX, b.maxX);
    maxY = Math.max(maxY, b.maxY);
  }
  return minX > maxX ? noExtent : { minX, minY, maxX, maxY };
}

/**
 * The device pixels of a layer of `width` × `height` that a world box covers, or null. Whole
 * pixels, and `maxX` and `maxY` exclusive: the region is `maxX - minX` pixels wide.
 */
export function pixelRect(b: Bounds, scene: Scene, width: number, height: number): Bounds | null {
  const k = scene.dpr * scene.view.zoom;
  const x0 = Math.max(0, Math.floor((b.minX - scene.view.x) * k) - regionPad);
  const y0 = Math.max(0, Math.floor((b.minY - scene.view.y) * k) - regionPad);
  const x1 = Math.min(width, Math.ceil((b.maxX - scene.view.x) * k) + regionPad);
  const y1 = Math.min(height, Math.ceil((b.maxY - scene.view.y) * k) + regionPad);
  return x0 < x1 && y0 < y1 ? { minX: x0, minY: y0, maxX: x1, maxY: y1 } : null;
}

/** The world rectangle of a pixel region, grown by the slack an item must miss it by. */
function worldOf(r: Bounds, scene: Scene): Bounds {
  const k = scene.dpr * scene.view.zoom;
  return {
    minX: scene.view.x + (r.minX - reachSlack) / k,
    minY: scene.view.y + (r.minY - reachSlack) / k,
    maxX: scene.view.x + (r.maxX + reachSlack) / k,
    maxY: scene.view.y + (r.maxY + reachSlack) / k,
  };
}

const meets = (b: Bounds, w: Bounds): boolean =>
  !(b.maxX < w.minX || b.minX > w.maxX || b.maxY < w.minY || b.minY > w.maxY);

/**
 * Clears the region of the scratch layer and sets its world transform. Items are drawn there
 * whole: a clip would change how the canvas smooths their edges, and so the bytes.
 */
function openRegion(scratch: Ctx2D, scene: Scene, r: Bounds): void {
  scratch.setTransform(1, 0, 0, 1, 0, 0);
  scratch.clearRect(r.minX, r.minY, r.maxX - r.minX, r.maxY - r.minY);
  setWorldTransform(scratch, scene);
}

/** Puts the scratch layer's region in place of the kept layer's. */
function closeRegion(layer: Ctx2D, scratch: Ctx2D, r: Bounds): void {
  const w = r.maxX - r.minX;
  const h = r.maxY - r.minY;
  scratch.setTransform(1, 0, 0, 1, 0, 0);
  layer.setTransform(1, 0, 0, 1, 0, 0);
  layer.clearRect(r.minX, r.minY, w, h);
  layer.drawImage(scratch.canvas, r.minX, r.minY, w, h, r.minX, r.minY, w, h);
}

/**
 * Redraws the ink layer's region from the scene's items: those inside the view (as a full redraw
 * culls them) that reach into the region, in order. `boxes` are the list's packed boxes.
 */
export function redrawInkRegion(
  layer: Ctx2D,
  scratch: Ctx2D,
  scene: Scene,
  r: Bounds,
  boxes: Float64Array,
): void {
  const w = worldOf(r, scene);
  const v = viewRect(scene);
  const items = scene.items;
  const hidden = scene.hidden.size > 0 ? scene.hidden : null;
  openRegion(scratch, scene, r);
  for (let i = 0, j = 0; i < items.length; i++, j += STRIDE) {
    // Outside the view, or reaching nowhere near the region (records that cannot be drawn have
    // an empty box and fail here too).
    if (boxes[j + 2]! < v.minX || boxes[j]! > v.maxX) continue;
    if (boxes[j + 3]! < v.minY || boxes[j + 1]! > v.maxY) continue;
    if (boxes[j + 6]! < w.minX || boxes[j + 4]! > w.maxX) continue;
    if (boxes[j + 7]! < w.minY || boxes[j + 5]! > w.maxY) continue;
    const item = items[i]!;
    if (item.kind === "image" || (hidden && hidden.has(item.id))) continue;
    drawItem(scratch, item, scene.theme);
  }
  closeRegion(layer, scratch, r);
}

/** The region of the label layer that the changed items' labels and eraser strokes cover. */
export function labelReach(scene: Scene, style: LabelStyle, changed: readonly Item[]): Bounds {
  return unionOf(
    changed.map((item) =>
      isDrawableItem(item) && (item.kind === "erase" || labelsFor(scene, item))
        ? labelExtent(item, style)
        : noExtent,
    ),
  );
}

/**
 * Redraws the label layer's region: the labels of the items near the view (as a full redraw
 * culls them) that reach into it and the eraser strokes over it, in order. Says whether it drew a
 * label.
 */
export function redrawLabelRegion(
  layer: Ctx2D,
  scratch: Ctx2D,
  scene: Scene,
  style: LabelStyle,
  r: Bounds,
): boolean {
  const w = worldOf(r, scene);
  const v = viewRect(scene, labelCullMargin);
  const hidden = scene.hidden;
  let any = false;
  openRegion(scratch, scene, r);
  for (const item of scene.items) {
    if (typeof item !== "object" || item === null) continue;
    switch (item.kind) {
      case "pen":
      case "highlighter":
      case "image":
        continue;
    }
    if (!isDrawableItem(item) || hidden.has(item.id)) continue;
    if (item.kind === "erase") {
      // Where no label lies yet it cuts nothing, as in a full redraw.
      if (meets(itemBounds(item), w)) drawItem(scratch, item, scene.theme);
      continue;
    }
    if (!labelsFor(scene, item) || outside(itemBounds(item), v)) continue;
    if (!meets(labelExtent(item, style), w)) continue;
    scratch.save();
    drawMeasurements(scratch, item, resolveColor(item.color, scene.theme), style);
    scratch.restore();
    any = true;
  }
  closeRegion(layer, scratch, r);
  return any;
}
