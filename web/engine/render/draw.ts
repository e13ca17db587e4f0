// Drawing a scene's parts: background and pictures on the target, ink on an offscreen layer that
// eraser strokes cut into, labels on a second layer laid over the ink.
import {
  isDrawableItem,
  type Background,
  type Item,
  type MeasureSettings,
  type ShapeItem,
  type Theme,
} from "../../document/model";
import { computeBounds, itemBounds, type Bounds } from "../shapes/bounds";
import { buildShapeGeometry, strokeGeometry, type ShapeGeometry } from "../shapes/geometry";
import {
  drawAngleArms,
  drawMeasurements,
  isMeasuringItem,
  type LabelStyle,
} from "../shapes/measure";
import { fillStrokeOutline, outlineReady } from "../ink/outline";
import { drawBackground } from "./background";
import { drawImageItem } from "./pictures";
import { resolveColor, themeColors } from "../base/themes";
import type { AnyCanvas, Ctx2D } from "../base/canvas";
import type { PageView } from "../base/view";

export type { AnyCanvas, Ctx2D } from "../base/canvas";

export interface Scene {
  items: readonly Item[];
  live: readonly Item[];
  hidden: ReadonlySet<string>;
  theme: Theme;
  background: Background | string;
  view: PageView;
  width: number;
  height: number;
  dpr: number;
  measure?: MeasureSettings | null;
}

/** Labels of items this far outside the view still show: a label pill sticks out of its box. */
export const labelCullMargin = 80;
/** Highlighter ink lets the writing beneath show through. */
export const highlighterAlpha = 0.32;

// ---- items ---------------------------------------------------------------------------------

// Committed shapes never change, so their geometry is built once per item object.
const geometryCache = new WeakMap<Item, ShapeGeometry>();

function shapeGeometry(item: ShapeItem, live: boolean): ShapeGeometry {
  if (live) return buildShapeGeometry(item.kind, item.a, item.b, item.size);
  let g = geometryCache.get(item);
  if (!g) {
    g = buildShapeGeometry(item.kind, item.a, item.b, item.size);
    geometryCache.set(item, g);
  }
  return g;
}

function polyline(ctx: Ctx2D, pts: readonly (readonly number[])[], closed: boolean): void {
  ctx.beginPath();
  const first = pts[0]!;
  ctx.moveTo(first[0]!, first[1]!);
  for (let i = 1; i < pts.length; i++) {
    const p = pts[i]!;
    ctx.lineTo(p[0]!, p[1]!);
  }
  if (closed) ctx.closePath();
}

export function drawItem(ctx: Ctx2D, item: Item, theme: string, live = false): void {
  switch (item.kind) {
    case "image":
      drawImageItem(ctx, item);
      return;
    case "erase": {
      ctx.save();
      ctx.globalCompositeOperation = "destination-out";
      ctx.strokeStyle = "#000";
      ctx.fillStyle = "#000";
      ctx.lineWidth = item.size;
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      if (item.points.length === 1) {
        const [x, y] = item.points[0]!;
        ctx.beginPath();
        ctx.arc(x, y, item.size / 2, 0, Math.PI * 2);
        ctx.fill();
      } else {
        polyline(ctx, item.points, false);
        ctx.stroke();
      }
      ctx.restore();
      return;
    }
  }
  const c = resolveColor(item.color, theme);
  switch (item.kind) {
    case "angle":
      ctx.save();
      drawAngleArms(ctx, item, c);
      ctx.restore();
      return;
    case "pen":
    case "highlighter":
      ctx.save();
      if (item.kind === "highlighter") ctx.globalAlpha = highlighterAlpha;
      ctx.fillStyle = c;
      fillStrokeOutline(ctx, item, live);
      ctx.restore();
      return;
    case "polygon":
      ctx.save();
      ctx.strokeStyle = c;
      ctx.lineWidth = item.size;
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      polyline(ctx, item.pts, true);
      ctx.stroke();
      ctx.restore();
      return;
    default:
      ctx.save();
      strokeGeometry(ctx, shapeGeometry(item, live), c, item.size);
      ctx.restore();
  }
}

// ---- layers --------------------------------------------------------------------------------

const inkLayers = new WeakMap<object, AnyCanvas>();
const labelLayers = new WeakMap<object, AnyCanvas>();

export function makeCanvas(width: number, height: number): AnyCanvas {
  if (typeof document !== "undefined") {
    const c = document.createElement("canvas");
    c.width = width;
    c.height = height;
    return c;
  }
  return new OffscreenCanvas(width, height);
}

/** `canvas` at the given size (made when there is none); resizing clears it. */
export function fitCanvas(canvas: AnyCanvas | null, width: number, height: number): AnyCanvas {
  if (!canvas) return makeCanvas(width, height);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  return canvas;
}

/**
 * Makes the canvas get its backing store now: the first drawing on a fresh canvas pays for its
 * memory, tens of milliseconds for one the size of a board.
 */
export function touchCanvas(canvas: AnyCanvas): void {
  const ctx = context2d(canvas);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, 1, 1);
  ctx.getImageData(0, 0, 1, 1);
}

function layerFor(map: WeakMap<object, AnyCanvas>, target: AnyCanvas): AnyCanvas {
  let layer = map.get(target);
  if (!layer) {
    layer = makeCanvas(target.width, target.height);
    map.set(target, layer);
  } else if (layer.width !== target.width || layer.height !== target.height) {
    layer.width = target.width;
    layer.height = target.height;
  }
  return layer;
}

export function inkLayer(canvas: AnyCanvas): AnyCanvas {
  return layerFor(inkLayers, canvas);
}

export function labelLayer(canvas: AnyCanvas): AnyCanvas {
  return layerFor(labelLayers, canvas);
}

export function context2d(canvas: AnyCanvas): Ctx2D {
  const ctx = canvas.getContext("2d") as Ctx2D | null;
  if (!ctx) throw new Error("no 2D context");
  return ctx;
}

// ---- frame ---------------------------------------------------------------------------------

/** The world rectangle the scene's view shows, grown by `margin` on every side. */
export function viewRect(scene: Scene, margin = 0): Bounds {
  const { view, width, height } = scene;
  return {
    minX: view.x - margin,
    minY: view.y - margin,
    maxX: view.x + width / view.zoom + margin,
    maxY: view.y + height / view.zoom + margin,
  };
}

export function outside(b: Bounds, r: Bounds): boolean {
  return b.maxX < r.minX || b.minX > r.maxX || b.maxY < r.minY || b.minY > r.maxY;
}

export function setWorldTransform(ctx: Ctx2D, scene: Scene): void {
  const k = scene.dpr * scene.view.zoom;
  ctx.setTransform(k, 0, 0, k, -scene.view.x * k, -scene.view.y * k);
}

/** Clears the whole backing store, whatever the transform. */
export function clearLayer(ctx: Ctx2D): void {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
}

export function labelStyleOf(scene: Scene): LabelStyle {
  const colors = themeColors(scene.theme);
  return { unit: scene.measure?.unit ?? "cm", ink: colors.ink, board: colors.board };
}

// Item lists never change once built, so a note's pictures are found once per list, not per frame.
const pictureLists = new WeakMap<readonly Item[], readonly Item[]>();

/** The drawable pictures of a committed item list, in list order. */
export function picturesOf(items: readonly Item[]): readonly Item[] {
  let list = pictureLists.get(items);
  if (!list) {
    // The kind first: checking a whole record costs what reading its points does.
    list = items.filter(
      (item) => (item as { kind?: unknown } | null)?.kind === "image" && isDrawableItem(item),
    );
    pictureLists.set(items, list);
  }
  return list;
}

/** Background in CSS pixels, then the pictures in world units. */
export function drawTargetBase(ctx: Ctx2D, scene: Scene): void {
  ctx.setTransform(scene.dpr, 0, 0, scene.dpr, 0, 0);
  const { background, theme, view, width, height, dpr } = scene;
  drawBackground(ctx, background, theme, view, width, height, dpr);
  setWorldTransform(ctx, scene);
  for (const item of picturesOf(scene.items)) {
    if (!scene.hidden.has(item.id)) drawItem(ctx, item, scene.theme);
  }
  for (const item of scene.live) if (item.kind === "image") drawItem(ctx, item, scene.theme);
}

// One committed item on the ink layer when it is drawable ink inside the view; says whether it drew.
function drawInkItem(layer: Ctx2D, scene: Scene, item: Item, r: Bounds): boolean {
  if (!isDrawableItem(item) || item.kind === "image" || scene.hidden.has(item.id)) return false;
  if (outside(itemBounds(item), r)) return false;
  drawItem(layer, item, scene.theme);
  return true;
}

/**
 * The note's own drawable ink from position `from` on, culled to the view, in drawing order. Runs
 * only when the kept layers are built or extended, so the check per item costs no frame.
 */
export function drawCommittedInk(layer: Ctx2D, scene: Scene, from = 0): void {
  const r = viewRect(scene);
  const items = scene.items;
  for (let i = from; i < items.length; i++) drawInkItem(layer, scene, items[i]!, r);
}

export function drawLiveInk(layer: Ctx2D, scene: Scene): void {
  for (const item of scene.live)
    if (item.kind !== "image") drawItem(layer, item, scene.theme, true);
}

export function labelsFor(scene: Scene, item: Item): boolean {
  return scene.measure?.show === true || isMeasuringItem(item);
}

// One item on the label layer (`r` is the view grown by the label margin); says whether it drew.
// An eraser stroke draws only where labels lie below it.
function labelItem(
  layer: Ctx2D,
  scene: Scene,
  style: LabelStyle,
  item: Item,
  live: boolean,
  labelled: boolean,
  r: Bounds,
): boolean {
  // The live list is the tools' own; a stored list may hold records that cannot be drawn.
  if (!live && !isDrawableItem(item)) return false;
  if (item.kind === "image") return false;
  if (!live && scene.hidden.has(item.id)) return false;
  if (item.kind === "erase") {
    if (labelled) drawItem(layer, item, scene.theme);
    return labelled;
  }
  if (!labelsFor(scene, item)) return false;
  if (outside(live ? computeBounds(item) : itemBounds(item), r)) return false;
  layer.save();
  drawMeasurements(layer, item, resolveColor(item.color, scene.theme), style);
  layer.restore();
  return true;
}

/**
 * Walks the note's items (or the live ones) from position `from` on the label layer; eraser
 * strokes cut labels drawn before them. Returns whether anything is labelled now.
 */
export function drawLabels(
  layer: Ctx2D,
  scene: Scene,
  style: LabelStyle,
  live: boolean,
  labelled: boolean,
  from = 0,
): boolean {
  const r = viewRect(scene, labelCullMargin);
  const list = live ? scene.live : scene.items;
  for (let i = from; i < list.length; i++) {
    const item = list[i]!;
    if (labelItem(layer, scene, style, item, live, labelled, r) && item.kind !== "erase") {
      labelled = true;
    }
  }
  return labelled;
}

export interface LayerProgress {
  /** Position of the first item not walked yet. */
  next: number;
  labelled: boolean;
  /** The walk stopped at a huge stroke whose outline is still being computed. */
  waiting: boolean;
}

// A huge stroke the walk would draw now whose outline is not ready yet.
function waitsForOutline(scene: Scene, item: Item, r: Bounds): boolean {
  if (item.kind !== "pen" && item.kind !== "highlighter") return false;
  if (!isDrawableItem(item) || scene.hidden.has(item.id)) return false;
  return !outside(itemBounds(item), r) && !outlineReady(item);
}

/**
 * Draws the note's items from position `from` on onto both kept layers (ink and labels), as
 * `drawCommittedInk` and `drawLabels` would, and stops after an item that drew something once
 * `stop`, told that item, says so; a frame can thus spread a long note over several frames. Without a label
 * layer (no item may carry a label) only the ink is drawn. Leaves both layers' transforms at
 * identity. With `defer`, a huge stroke whose outline is still being computed off the page's
 * thread ends the walk before it (`waiting`), so drawing order is kept.
 */
export function drawCommittedSlice(
  ink: Ctx2D,
  labels: Ctx2D | null,
  scene: Scene,
  from: number,
  labelled: boolean,
  stop: (item: Item) => boolean,
  defer = false,
): LayerProgress {
  const r = viewRect(scene);
  const lr = viewRect(scene, labelCullMargin);
  const style = labelStyleOf(scene);
  const items = scene.items;
  setWorldTransform(ink, scene);
  if (labels) setWorldTransform(labels, scene);
  let i = from;
  let waiting = false;
  while (i < items.length) {
    if (defer && waitsForOutline(scene, items[i]!, r)) {
      waiting = true;
      break;
    }
    const item = items[i++]!;
    let drew = drawInkItem(ink, scene, item, r);
    if (labels && labelItem(labels, scene, style, item, false, labelled, lr)) {
      drew = true;
      if (item.kind !== "erase") labelled = true;
    }
    if (drew && stop(item)) break;
  }
  ink.setTransform(1, 0, 0, 1, 0, 0);
  labels?.setTransform(1, 0, 0, 1, 0, 0);
  return { next: i, labelled, waiting };
}

const measuring = (item: unknown) => isMeasuringItem(item as Item) && isDrawableItem(item);
// Item lists never change once built, so whether one holds a measuring item is found once.
const measuringLists = new WeakMap<readonly Item[], boolean>();

/** Whether any of the note's own items may carry a label in this scene. */
export function itemsMayLabel(scene: Scene): boolean {
  if (scene.measure?.show === true) return true;
  let any = measuringLists.get(scene.items);
  if (any === undefined) {
    any = scene.items.some(measuring);
    measuringLists.set(scene.items, any);
  }
  return any;
}

/** Whether any of the live items may carry a label in this scene. */
export function liveMayLabel(scene: Scene): boolean {
  return scene.measure?.show === true || scene.live.some(measuring);
}

/** Frees the layers kept for a target canvas that will not be drawn again (an export's). */
export function releaseLayers(target: AnyCanvas): void {
  for (const map of [inkLayers, labelLayers]) {
    const layer = map.get(target);
    if (!layer) continue;
    layer.width = 0;
    layer.height = 0;
    map.delete(target);
  }
}
