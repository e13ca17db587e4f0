// A reduced-resolution picture of a whole note, kept beside the exact layers: wherever a frame
// moved or scaled by a gesture does not reach (the strip a pan uncovers, the rim a zoom out
// uncovers), this picture shows the note's ink until the exact layers are drawn at the new view.
// It is drawn a slice at a time while the board is idle, in drawing order, and drawn afresh
// behind the one shown when the note changes other than by strokes added at its end.
import { isDrawableItem, type Item } from "../../document/model";
import { itemBounds } from "../shapes/bounds";
import { inkExtent } from "./extent";
import {
  clearLayer,
  context2d,
  drawCommittedSlice,
  drawItem,
  fitCanvas,
  picturesOf,
  type AnyCanvas,
  type Ctx2D,
  type Scene,
} from "./draw";
import { drawCost, slicePointsOf } from "./slice";
import type { PageView } from "../base/view";
import type { Placement } from "../base/canvas";

/**
 * Device pixels per world unit at most: the picture stands in at reduced resolution for zoomed-out
 * views (a quarter is the farthest out); sharper would cost memory a glimpse never shows.
 */
const overviewMaxScale = 0.5;
/** Pixels of the picture at most (about 16 MB): a huge note's picture gets coarser instead. */
const overviewMaxPixels = 4_000_000;
/** Longest side of the picture, under every web view's canvas size limit. */
const overviewMaxSide = 4096;
/** World units around the note's ink, so strokes added near its edge still fit. */
const overviewMargin = 400;
/** Items walked between two looks at the clock while the note's extent is measured. */
const measureEvery = 64;

interface Picture {
  canvas: AnyCanvas;
  /** World point of the picture's top-left pixel, and its device pixels per world unit. */
  x: number;
  y: number;
  scale: number;
  items: readonly Item[];
  theme: string;
  note: string | undefined;
  /** Items drawn so far, in order. */
  drawn: number;
}

export interface Overview {
  /** Takes the scene's note as the one to picture; cheap when nothing changed. */
  sync(scene: Scene, note: string | undefined): void;
  /** Goes on measuring or drawing until `deadline`; says whether some is left. */
  fill(deadline: number): boolean;
  readonly pending: boolean;
  /** The picture to show, once one is complete, and where it lies on `view`. */
  shown(): { canvas: AnyCanvas; at: (view: PageView, dpr: number) => Placement } | null;
  /**
   * Draws the picture on `ctx` (device pixels, identity transform) at the scene's view, except
   * inside `keep`, the rectangle the moved exact layers cover.
   */
  drawAround(ctx: Ctx2D, scene: Scene, note: string | undefined, keep: Placement): void;
  /** What `drawAround` would draw from: the picture shown and how far it is drawn. */
  stamp(): unknown[];
}

interface Wanted {
  items: readonly Item[];
  theme: string;
  note: string | undefined;
  dpr: number;
}

const isPrefix = (a: readonly Item[], b: readonly Item[]): boolean => {
  if (a === b) return true;
  if (b.length < a.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

function extentFits(p: Picture, item: Item): boolean {
  if (!isDrawableItem(item)) return true;
  const e = inkExtent(item);
  if (e.minX > e.maxX) return true;
  const w = p.canvas.width / p.scale;
  const h = p.canvas.height / p.scale;
  return e.minX >= p.x && e.minY >= p.y && e.maxX <= p.x + w && e.maxY <= p.y + h;
}

export function createOverview(now: () => number = () => performance.now()): Overview {
  let front: Picture | null = null;
  let back: Picture | null = null;
  let spare: AnyCanvas | null = null;
  let wanted: Wanted | null = null;
  // The back picture's extent as measured so far.
  let measuring: { items: readonly Item[]; next: number; box: number[] } | null = null;

  const sceneOf = (p: Picture): Scene => ({
    items: p.items,
    live: [],
    hidden: new Set(),
    theme: p.theme as Scene["theme"],
    background: "plain",
    view: { x: p.x, y: p.y, zoom: p.scale },
    width: p.canvas.width,
    height: p.canvas.height,
    dpr: 1,
  });

  const matches = (p: Picture | null, w: Wanted): boolean =>
    p !== null && p.theme === w.theme && p.note === w.note && isPrefix(p.items, w.items);

  function sync(scene: Scene, note: string | undefined): void {
    const w: Wanted = { items: scene.items, theme: String(scene.theme), note, dpr: scene.dpr };
    wanted = w;
    if (front && front.note !== note) front = null;
    // Strokes added at the end are drawn on in order, where they fit.
    for (const p of [front, back]) {
      if (!p || p.items === w.items || !matches(p, w)) continue;
      const added = w.items.slice(p.items.length);
      if (added.every((item) => extentFits(p, item))) p.items = w.items;
    }
    if (front && front.items === w.items && front.theme === w.theme) {
      back = null;
      measuring = null;
      return;
    }
    if (back && back.items === w.items && back.theme === w.theme) return;
    // Anything else is drawn afresh behind the picture shown, the extent measured first.
    if (back) spare = back.canvas;
    back = null;
    if (measuring?.items !== w.items) measuring = { items: w.items, next: 0, box: [] };
  }

  function measure(deadline: number): void {
    const m = measuring!;
    const items = m.items;
    const box = m.box;
    while (m.next < items.length) {
      const item = items[m.next++]!;
      if (isDrawableItem(item)) {
        const e = item.kind === "image" ? itemBounds(item) : inkExtent(item);
        if (e.minX <= e.maxX) {
          if (box.length === 0) box.push(e.minX, e.minY, e.maxX, e.maxY);
          box[0] = Math.min(box[0]!, e.minX);
          box[1] = Math.min(box[1]!, e.minY);
          box[2] = Math.max(box[2]!, e.maxX);
          box[3] = Math.max(box[3]!, e.maxY);
        }
      }
      if (m.next % measureEvery === 0 && now() >= deadline) return;
    }
    const w = wanted!;
    const [x0, y0, x1, y1] = box.length > 0 ? box : [0, 0, 0, 0];
    const x = x0! - overviewMargin;
    const y = y0! - overviewMargin;
    const ww = x1! - x0! + 2 * overviewMargin;
    const hh = y1! - y0! + 2 * overviewMargin;
    const scale = Math.min(
      overviewMaxScale * w.dpr,
      Math.sqrt(overviewMaxPixels / (ww * hh)),
      overviewMaxSide / ww,
      overviewMaxSide / hh,
    );
    const canvas = fitCanvas(spare, Math.ceil(ww * scale), Math.ceil(hh * scale));
    spare = null;
    clearLayer(context2d(canvas));
    back = { canvas, x, y, scale, items, theme: w.theme, note: w.note, drawn: 0 };
    measuring = null;
  }

  function draw(p: Picture, deadline: number): void {
    const scene = sceneOf(p);
    let count = 0;
    let points = 0;
    // Outlines the board's layers made cost the page nothing here, only the raster after it.
    const most = slicePointsOf(deadline, now());
    const progress = drawCommittedSlice(
      context2d(p.canvas),
      null,
      scene,
      p.drawn,
      false,
      (item) =>
        (points += drawCost(item)) >= most || (++count % measureEvery === 0 && now() >= deadline),
    );
    p.drawn = progress.next;
    if (p.drawn < p.items.length) return;
    // Pictures lie beneath all ink, as on the board: drawn behind what is there.
    const ctx = context2d(p.canvas);
    ctx.save();
    ctx.globalCompositeOperation = "destination-over";
    ctx.setTransform(p.scale, 0, 0, p.scale, -p.x * p.scale, -p.y * p.scale);
    for (const item of picturesOf(p.items)) drawItem(ctx, item, p.theme);
    ctx.restore();
  }

  function fill(deadline: number): boolean {
    if (measuring && wanted) measure(deadline);
    if (back && back.drawn < back.items.length) draw(back, deadline);
    if (back && back.drawn >= back.items.length) {
      if (front) spare = front.canvas;
      front = back;
      back = null;
    }
    if (front && front.drawn < front.items.length) draw(front, deadline);
    return pending();
  }

  const pending = (): boolean =>
    measuring !== null ||
    back !== null ||
    (front !== null && front.drawn < front.items.length) ||
    (front === null && wanted !== null);

  const placement = (p: Picture, view: PageView, dpr: number): Placement => {
    const k = view.zoom * dpr;
    return {
      x: (p.x - view.x) * k,
      y: (p.y - view.y) * k,
      w: (p.canvas.width / p.scale) * k,
      h: (p.canvas.height / p.scale) * k,
    };
  };

  function drawAround(ctx: Ctx2D, scene: Scene, note: string | undefined, keep: Placement): void {
    const p = front;
    if (!p || p.note !== note || p.theme !== String(scene.theme)) return;
    const at = placement(p, scene.view, scene.dpr);
    const { width, height } = ctx.canvas;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(0, 0, width, height);
    ctx.rect(keep.x, keep.y, keep.w, keep.h);
    ctx.clip("evenodd");
    ctx.drawImage(p.canvas, at.x, at.y, at.w, at.h);
    ctx.restore();
  }

  return {
    sync,
    fill,
    get pending() {
      return pending();
    },
    shown() {
      const p = front;
      if (!p) return null;
      return { canvas: p.canvas, at: (view, dpr) => placement(p, view, dpr) };
    },
    drawAround,
    stamp: () => [front, front?.drawn, front?.items],
  };
}
