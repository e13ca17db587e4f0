// Frame renderer for the board canvas: the note's committed ink and labels are kept composited
// while nothing they depend on changes, so a frame during a stroke costs the same on a full note
// as on an empty one. A pan, pinch or wheel burst shows the kept layers moved and scaled by whole
// device pixels; once it settles the exact layers are redrawn into a back buffer a slice per
// frame, so no frame waits for every stroke. Once that is done every frame gives the same pixels
// as `renderScene`.
import type { Item } from "../document/model";
import {
  clearLayer,
  composite,
  context2d,
  drawCommittedInk,
  drawCommittedSlice,
  drawLabels,
  drawTargetBase,
  inkLayer,
  labelLayer,
  labelStyleOf,
  makeCanvas,
  setWorldTransform,
  type AnyCanvas,
  type Ctx2D,
  type Scene,
} from "./render";
import { createLiveInk } from "./liveink";

/**
 * Layer drawing allowed per frame before the rest waits for the next one: half a 60 Hz frame,
 * leaving the other half for the background, the composite and the live ink.
 */
export const layerBudgetMs = 8;
/**
 * Committed items newer than the moved layers that are drawn over them each frame while the exact
 * layers are not ready; a stroke committed meanwhile never vanishes. More than this (a fresh load)
 * waits for the exact layers.
 */
export const maxOverlaidItems = 64;
/**
 * A canvas may only record drawing and raster it later, which the clock would not see: the layer
 * being filled is made to finish its drawing after this many items, and the clock read then.
 */
export const flushEvery = 8;

interface CacheKey {
  items: readonly Item[];
  hidden: string[];
  theme: string;
  x: number;
  y: number;
  zoom: number;
  width: number;
  height: number;
  dpr: number;
  show: boolean;
  unit: string;
  pixelW: number;
  pixelH: number;
}

function keyOf(scene: Scene, pixelW: number, pixelH: number): CacheKey {
  return {
    items: scene.items,
    hidden: [...scene.hidden],
    theme: scene.theme,
    x: scene.view.x,
    y: scene.view.y,
    zoom: scene.view.zoom,
    width: scene.width,
    height: scene.height,
    dpr: scene.dpr,
    show: scene.measure?.show === true,
    unit: scene.measure?.unit ?? "cm",
    pixelW,
    pixelH,
  };
}

/** True when `b` is `a` or `a` with items appended. */
function isPrefix(a: readonly Item[], b: readonly Item[]): boolean {
  if (a === b) return true;
  if (b.length < a.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function sameHidden(a: CacheKey, b: CacheKey): boolean {
  if (a.hidden.length !== b.hidden.length) return false;
  const set = new Set(a.hidden);
  return b.hidden.every((id) => set.has(id));
}

function sameExceptItems(a: CacheKey, b: CacheKey): boolean {
  return (
    a.theme === b.theme &&
    a.x === b.x &&
    a.y === b.y &&
    a.zoom === b.zoom &&
    a.width === b.width &&
    a.height === b.height &&
    a.dpr === b.dpr &&
    a.show === b.show &&
    a.unit === b.unit &&
    a.pixelW === b.pixelW &&
    a.pixelH === b.pixelH &&
    sameHidden(a, b)
  );
}

function fit(canvas: AnyCanvas | null, w: number, h: number): AnyCanvas {
  if (!canvas) return makeCanvas(w, h);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  return canvas;
}

/** A pair of kept layers and how far through its key's items they are drawn. */
interface Layers {
  ink: AnyCanvas;
  labels: AnyCanvas;
  key: CacheKey;
  note: string | undefined;
  drawn: number;
  labelled: boolean;
}

const complete = (l: Layers): boolean => l.drawn >= l.key.items.length;

/** Layers drawn for `k` (or for its items before some were appended) serve it as they are. */
const serves = (l: Layers, k: CacheKey): boolean =>
  sameExceptItems(l.key, k) && isPrefix(l.key.items, k.items);

export interface RenderOptions {
  /** A pan, pinch or wheel burst is under way: show the kept layers moved, redraw nothing. */
  moving?: boolean;
  /** The note the scene shows: layers of another note are never shown moved in its place. */
  note?: string;
}

export interface SceneRendererOptions {
  /** Layer drawing per frame, in ms; at least one item is drawn in every frame. */
  budgetMs?: number;
  now?: () => number;
  /** Drawn items between two looks at the clock. */
  flushEvery?: number;
}

export interface SceneRenderer {
  render(ctx: Ctx2D, scene: Scene, options?: RenderOptions): void;
  /** True while the frame shown is not yet the exact one: the caller schedules another. */
  readonly pending: boolean;
  /** How many times the committed layers were started afresh (for tests and benchmarks). */
  readonly rebuilds: number;
  /** How many times appended items were drawn onto complete kept layers. */
  readonly extensions: number;
}

export function createSceneRenderer(options: SceneRendererOptions = {}): SceneRenderer {
  const budgetMs = options.budgetMs ?? layerBudgetMs;
  const now = options.now ?? (() => performance.now());
  const every = Math.max(1, options.flushEvery ?? flushEvery);
  // The layers shown, the back buffer being filled for the settled view, and a spare pair.
  let kept: Layers | null = null;
  let job: Layers | null = null;
  let spare: { ink: AnyCanvas; labels: AnyCanvas } | null = null;
  let pending = false;
  let rebuilds = 0;
  let extensions = 0;
  // A long live stroke keeps its settled part drawn, so its frames cost what a short one's do.
  const liveInk = createLiveInk();

  function startJob(k: CacheKey, note: string | undefined): Layers {
    const ink = fit(spare?.ink ?? null, k.pixelW, k.pixelH);
    const labels = fit(spare?.labels ?? null, k.pixelW, k.pixelH);
    spare = null;
    clearLayer(context2d(ink));
    clearLayer(context2d(labels));
    rebuilds++;
    return { ink, labels, key: k, note, drawn: 0, labelled: false };
  }

  /** Draws `l` on towards `k`'s items until the frame's budget is spent. */
  function fill(l: Layers, scene: Scene, k: CacheKey, deadline: number): void {
    l.key = k;
    if (complete(l)) return;
    const ink = context2d(l.ink);
    let drew = 0;
    const spent = () => {
      if (++drew % every !== 0) return false;
      // Reading a pixel back makes the layer raster what it has recorded so far.
      ink.getImageData(0, 0, 1, 1);
      return now() >= deadline;
    };
    const progress = drawCommittedSlice(
      ink,
      context2d(l.labels),
      scene,
      l.drawn,
      l.labelled,
      spent,
    );
    l.drawn = progress.next;
    l.labelled = progress.labelled;
  }

  // Layers of the same note, colours and pixel density can stand in, moved, for the exact ones.
  function canStandIn(l: Layers, k: CacheKey, note: string | undefined): boolean {
    return (
      l.note === note &&
      l.key.dpr === k.dpr &&
      l.key.theme === k.theme &&
      l.key.show === k.show &&
      l.key.unit === k.unit
    );
  }

  /** The layers drawn at the scene's own view, with the live items over them. */
  function showExact(ctx: Ctx2D, scene: Scene, l: Layers): void {
    const target = ctx.canvas;
    const hasLiveInk = scene.live.some((item) => item.kind !== "image");
    if (!hasLiveInk && !l.labelled) {
      // The ink layer would be an exact copy of the kept one: lay it on directly.
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(l.ink, 0, 0);
      return;
    }
    const ink = context2d(inkLayer(target));
    clearLayer(ink);
    ink.drawImage(l.ink, 0, 0);
    setWorldTransform(ink, scene);
    liveInk.draw(ink, scene);
    const labelCanvas = labelLayer(target);
    const labels = context2d(labelCanvas);
    clearLayer(labels);
    if (l.labelled) labels.drawImage(l.labels, 0, 0);
    setWorldTransform(labels, scene);
    const any = drawLabels(labels, scene, labelStyleOf(scene), true, l.labelled);
    composite(ctx, ink, any ? labelCanvas : null);
  }

  /**
   * The layers drawn at another view, moved and scaled onto this one by whole device pixels; the
   * uncovered edges show the board beneath. Items committed since they were drawn, when few, and
   * the live items are drawn exactly over them.
   */
  function showMoved(ctx: Ctx2D, scene: Scene, k: CacheKey, l: Layers): void {
    const from = l.key.zoom;
    const s = k.zoom / from;
    const d = k.dpr;
    const tx = Math.round((l.key.x - k.x) * k.zoom * d);
    const ty = Math.round((l.key.y - k.y) * k.zoom * d);
    const dw = Math.round(l.ink.width * s);
    const dh = Math.round(l.ink.height * s);
    const newer =
      sameHidden(l.key, k) &&
      isPrefix(l.key.items, k.items) &&
      k.items.length - l.drawn <= maxOverlaidItems
        ? l.drawn
        : k.items.length;
    const hasLiveInk = scene.live.some((item) => item.kind !== "image");
    if (!hasLiveInk && !l.labelled && newer === k.items.length) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(l.ink, tx, ty, dw, dh);
      return;
    }
    const target = ctx.canvas;
    const ink = context2d(inkLayer(target));
    clearLayer(ink);
    ink.drawImage(l.ink, tx, ty, dw, dh);
    setWorldTransform(ink, scene);
    drawCommittedInk(ink, scene, newer);
    liveInk.draw(ink, scene);
    const labelCanvas = labelLayer(target);
    const labels = context2d(labelCanvas);
    clearLayer(labels);
    if (l.labelled) labels.drawImage(l.labels, tx, ty, dw, dh);
    setWorldTransform(labels, scene);
    const style = labelStyleOf(scene);
    let any = drawLabels(labels, scene, style, false, l.labelled, newer);
    any = drawLabels(labels, scene, style, true, any);
    composite(ctx, ink, any ? labelCanvas : null);
  }

  function render(ctx: Ctx2D, scene: Scene, opts: RenderOptions = {}): void {
    const target = ctx.canvas;
    liveInk.keep(scene.live);
    drawTargetBase(ctx, scene);
    const k = keyOf(scene, target.width, target.height);
    const deadline = now() + budgetMs;
    if (kept && serves(kept, k)) {
      // The common frame: the kept layers fit, at most items were appended to draw on.
      if (job) spare = { ink: job.ink, labels: job.labels };
      job = null;
      if (kept.key.items !== k.items && complete(kept)) extensions++;
      fill(kept, scene, k, deadline);
      pending = !complete(kept);
      showExact(ctx, scene, kept);
      return;
    }
    const standIn = kept !== null && canStandIn(kept, k, opts.note) ? kept : null;
    if (opts.moving && standIn) {
      pending = false;
      showMoved(ctx, scene, k, standIn);
      return;
    }
    if (!job || !serves(job, k) || job.note !== opts.note) {
      if (job) spare = { ink: job.ink, labels: job.labels };
      job = startJob(k, opts.note);
    }
    fill(job, scene, k, deadline);
    if (complete(job)) {
      if (kept) spare = { ink: kept.ink, labels: kept.labels };
      kept = job;
      job = null;
      pending = false;
      showExact(ctx, scene, kept);
      return;
    }
    pending = true;
    // Until the exact layers are ready: the old ones moved, or the new ones as far as they go.
    if (standIn) showMoved(ctx, scene, k, standIn);
    else showExact(ctx, scene, job);
  }

  return {
    render,
    get pending() {
      return pending;
    },
    get rebuilds() {
      return rebuilds;
    },
    get extensions() {
      return extensions;
    },
  };
}
