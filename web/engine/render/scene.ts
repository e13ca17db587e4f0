// Frame renderer for the board canvas: the note's committed ink and labels are kept composited
// while nothing they depend on changes, so a frame during a stroke costs the same on a full note
// as on an empty one. A pan, pinch or wheel burst shows the kept layers moved and scaled by whole
// device pixels; once it settles the exact layers are redrawn into a back buffer a slice per
// frame, so no frame waits for every stroke. Once that is done every frame gives the same pixels
// as `renderScene`.
import { TURN_BUDGET_MS } from "../../document/budget";
import type { Item } from "../../document/model";
import {
  clearLayer,
  context2d,
  drawCommittedSlice,
  drawTargetBase,
  fitCanvas,
  inkLayer,
  itemsMayLabel,
  labelLayer,
  labelStyleOf,
  touchCanvas,
  type AnyCanvas,
  type Ctx2D,
  type Scene,
} from "./draw";
import { inkExtent } from "./extent";
import {
  complete,
  isPrefix,
  keyOf,
  sameHidden,
  sameView,
  serves,
  type CacheKey,
  type Layers,
} from "./layers";
import { createLiveInk } from "./liveink";
import { createOverview, type Overview } from "./coarseNote";
import { maxOverlaidItems, showExact, showMoved, type ShowContext } from "./shown";
import { drawCost, slicePointsOf } from "./slice";
import {
  editDiff,
  isPacked,
  labelReach,
  packedBoxes,
  pixelRect,
  redrawInkRegion,
  redrawLabelRegion,
  unionOf,
} from "./patch";

export { maxOverlaidItems } from "./shown";
/** Drawn items between two looks at the clock: a look per item cost a seventh of a first fill. */
export const flushEvery = 8;
/**
 * Stroke points drawn after which the clock is looked at even before `flushEvery` items: a first
 * outline costs about a microsecond a point, so a slice overruns its budget by at most about a
 * millisecond.
 */
export const clockEveryPoints = 1000;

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
  /**
   * Gets one of the buffers a later frame will need ready for `target`'s size (the back buffer
   * the next settle fills, the layer live ink is drawn on), so no gesture or stroke waits for a
   * canvas's first use. Says whether it had one to make; the caller calls it again later.
   */
  prepare(target: AnyCanvas): boolean;
  /**
   * Draws on the layers being filled, for the scene last rendered, until `deadline` (at least one
   * item), without drawing a frame: between frames, while nobody asks anything else of the page,
   * a note's fill goes on at the pace of its work rather than of the frames. Says whether some
   * is left; the next frame shows what was drawn.
   */
  fillAhead(deadline: number): boolean;
  /**
   * Fills the exact layers of `scene`'s own view until `deadline` without drawing a frame, while a
   * wheel burst shows the kept ones moved; says whether they are complete. Once they are, a frame
   * at that view shows them exact, the burst under way or not.
   */
  fillView(target: AnyCanvas, scene: Scene, note: string | undefined, deadline: number): boolean;
  /** Layers complete for `scene`'s own view are at hand. */
  exactAt(target: AnyCanvas, scene: Scene, note: string | undefined): boolean;
  /** True while the frame shown is not yet the exact one: the caller schedules another. */
  readonly pending: boolean;
  /**
   * The frame last rendered drew, beneath its live items, what the one before it did: only where
   * the live items reach (now and then) do the two differ.
   */
  readonly baseUnchanged: boolean;
  /** The note's reduced-resolution picture, drawn where a moved frame does not reach. */
  readonly overview: Overview;
  /** How many times the committed layers were started afresh (for tests and benchmarks). */
  readonly rebuilds: number;
  /** How many times appended items were drawn onto complete kept layers. */
  readonly extensions: number;
  /** How many edits redrew only their region of complete kept layers. */
  readonly patches: number;
}

export function createSceneRenderer(options: SceneRendererOptions = {}): SceneRenderer {
  const budgetMs = options.budgetMs ?? TURN_BUDGET_MS;
  const now = options.now ?? (() => performance.now());
  const every = Math.max(1, options.flushEvery ?? flushEvery);
  // The layers shown, the back buffer being filled for the settled view, a spare ink layer and
  // spare label layers. Canvases are reused, never dropped: a fresh one costs its size in memory
  // first touched, 50–120 ms for a 1920 × 1080 one in Chromium on a loaded machine.
  let kept: Layers | null = null;
  let job: Layers | null = null;
  let spareInk: AnyCanvas | null = null;
  const spareLabels: AnyCanvas[] = [];
  let pending = false;
  let rebuilds = 0;
  let extensions = 0;
  let patches = 0;
  // What the last frame drew beneath its live items, and whether the one before drew the same.
  let lastBase: readonly unknown[] = [];
  let baseSame = false;
  function drawsBeneath(base: readonly unknown[]): void {
    baseSame = base.length === lastBase.length && base.every((v, i) => v === lastBase[i]);
    lastBase = base;
  }
  // A long live stroke keeps its settled part drawn, so its frames cost what a short one's do.
  const liveInk = createLiveInk();
  const overview = createOverview(now);
  const shows: ShowContext = { liveInk, overview, beneath: drawsBeneath };
  // Canvases whose backing store exists at their current size.
  const touched = new WeakMap<AnyCanvas, string>();
  const sizeOf = (c: AnyCanvas) => `${c.width}x${c.height}`;

  function retire(l: Layers): void {
    // One spare is all a settle needs; a second (made while one was being prepared) is let go.
    spareInk ??= l.ink;
    if (l.labels) spareLabels.push(l.labels);
  }

  function startJob(k: CacheKey, note: string | undefined): Layers {
    const ink = fitCanvas(spareInk, k.pixelW, k.pixelH);
    spareInk = null;
    clearLayer(context2d(ink));
    rebuilds++;
    return {
      ink,
      scene: null,
      labels: null,
      key: k,
      note,
      drawn: 0,
      labelled: false,
      waiting: false,
      target: k.items.length,
    };
  }

  /** Draws `l` on towards `k`'s items until the frame's budget is spent. */
  function fill(l: Layers, scene: Scene, k: CacheKey, deadline: number): void {
    if (complete(l)) l.target = k.items.length;
    l.key = k;
    l.scene = complete(l) ? null : scene;
    if (complete(l)) return;
    if (!l.labels && itemsMayLabel(scene)) {
      // Items before this point carried no label, so an empty layer is all of theirs.
      l.labels = fitCanvas(spareLabels.pop() ?? null, k.pixelW, k.pixelH);
      clearLayer(context2d(l.labels));
    }
    let drew = 0;
    let points = 0;
    let slicePoints = 0;
    const mostPoints = slicePointsOf(deadline, now());
    const spent = (item: Item): boolean => {
      // The clock is looked at every few items, sooner after long strokes (a stroke's first
      // outline costs about its points). Nothing is read back: a read-back per look cost more
      // than the drawing it timed; the raster the clock cannot see is bounded by points instead.
      const cost = drawCost(item);
      points += cost;
      slicePoints += cost;
      if (slicePoints >= mostPoints) return true;
      if (++drew < every && points < clockEveryPoints) return false;
      drew = 0;
      points = 0;
      return now() >= deadline;
    };
    const progress = drawCommittedSlice(
      context2d(l.ink),
      l.labels ? context2d(l.labels) : null,
      scene,
      l.drawn,
      l.labelled,
      spent,
      true,
    );
    l.drawn = progress.next;
    l.labelled = progress.labelled;
    l.waiting = progress.waiting;
    if (complete(l)) l.scene = null;
  }

  function fillAhead(deadline: number): boolean {
    const l = job ?? (kept && !complete(kept) ? kept : null);
    // The exact layers first; the picture of the whole note once they are done.
    if (!l?.scene) return overview.fill(deadline);
    fill(l, l.scene, l.key, deadline);
    return !complete(l) && !l.waiting;
  }

  function fillView(target: AnyCanvas, scene: Scene, note: string | undefined, deadline: number) {
    const k = keyOf(scene, target.width, target.height);
    if (kept && kept.note === note && serves(kept, k) && complete(kept)) return true;
    if (!job || !serves(job, k) || job.note !== note) {
      if (job) retire(job);
      job = startJob(k, note);
    }
    fill(job, scene, k, deadline);
    return complete(job);
  }

  function exactAt(target: AnyCanvas, scene: Scene, note: string | undefined): boolean {
    const k = keyOf(scene, target.width, target.height);
    const at = (l: Layers | null) => l !== null && l.note === note && serves(l, k) && complete(l);
    return at(kept) || at(job);
  }

  /**
   * An edit of the note shown on complete layers at the same view: the region the edited items
   * cover is redrawn at once. Says whether it could be (else the layers are drawn afresh).
   */
  function patch(target: AnyCanvas, l: Layers, scene: Scene, k: CacheKey): boolean {
    const diff = editDiff(l.key.items, l.key.hidden, k.items, k.hidden);
    if (!diff) return false;
    const boxes = packedBoxes(k.items, { items: l.key.items, head: diff.head, tail: diff.tail });
    const inkRegion = pixelRect(unionOf(diff.changed.map(inkExtent)), scene, k.pixelW, k.pixelH);
    // The frame's own layers serve as scratch: they are drawn afresh after this.
    if (inkRegion) {
      redrawInkRegion(context2d(l.ink), context2d(inkLayer(target)), scene, inkRegion, boxes);
    }
    if (l.labels || itemsMayLabel(scene)) {
      const style = labelStyleOf(scene);
      const reach = labelReach(scene, style, diff.changed);
      const region = pixelRect(reach, scene, k.pixelW, k.pixelH);
      if (region) {
        if (!l.labels) {
          // No item before this edit carried a label: every label there is is among the edited.
          l.labels = fitCanvas(spareLabels.pop() ?? null, k.pixelW, k.pixelH);
          clearLayer(context2d(l.labels));
        }
        const scratch = context2d(labelLayer(target));
        if (redrawLabelRegion(context2d(l.labels), scratch, scene, style, region))
          l.labelled = true;
      }
    }
    l.key = k;
    l.scene = null;
    l.drawn = k.items.length;
    patches++;
    return true;
  }

  /**
   * An edit while layers drawn at another view stand in (a gesture, or its settle): their own
   * region is redrawn at their view, so the moved frames show the edit too, not the old state.
   */
  function patchAtOwnView(target: AnyCanvas, l: Layers, scene: Scene, k: CacheKey): void {
    if (!complete(l) || (l.key.items === k.items && sameHidden(l.key, k))) return;
    // Strokes added at the end are drawn exactly over the moved layers instead: drawn into them
    // at their own view, a stroke would be cut off where they do not reach.
    const appended = sameHidden(l.key, k) && isPrefix(l.key.items, k.items);
    if (appended && k.items.length - l.drawn <= maxOverlaidItems) return;
    // The scratch the region is drawn on is the size of the target.
    if (l.ink.width !== target.width || l.ink.height !== target.height) return;
    const at: Scene = {
      ...scene,
      view: { x: l.key.x, y: l.key.y, zoom: l.key.zoom },
      width: l.key.width,
      height: l.key.height,
    };
    patch(target, l, at, keyOf(at, l.key.pixelW, l.key.pixelH));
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

  /** A finished job becomes the kept layers, the ones it replaces retired; gives them. */
  function promote(done: Layers): Layers {
    if (kept) retire(kept);
    kept = done;
    job = null;
    pending = false;
    return done;
  }

  function render(ctx: Ctx2D, scene: Scene, opts: RenderOptions = {}): void {
    const target = ctx.canvas;
    liveInk.keep(scene.live);
    overview.sync(scene, opts.note);
    drawTargetBase(ctx, scene);
    const k = keyOf(scene, target.width, target.height);
    const deadline = now() + budgetMs;
    if (kept && serves(kept, k)) {
      // The common frame: the kept layers fit, at most items were appended to draw on.
      if (job) retire(job);
      job = null;
      if (kept.key.items !== k.items && complete(kept)) extensions++;
      fill(kept, scene, k, deadline);
      // A huge stroke's outline on its way asks for the frame itself once it is there.
      pending = !complete(kept) && !kept.waiting;
      showExact(shows, ctx, scene, kept);
      return;
    }
    if (
      kept &&
      complete(kept) &&
      kept.note === opts.note &&
      sameView(kept.key, k) &&
      patch(target, kept, scene, k)
    ) {
      if (job) retire(job);
      job = null;
      pending = false;
      showExact(shows, ctx, scene, kept);
      return;
    }
    if (opts.moving && job && job.note === opts.note && serves(job, k) && complete(job)) {
      // Filled between a wheel burst's frames: the exact frame of the view it shows.
      fill(job, scene, k, deadline);
      if (complete(job)) return showExact(shows, ctx, scene, promote(job));
    }
    const standIn = kept !== null && canStandIn(kept, k, opts.note) ? kept : null;
    if (standIn) patchAtOwnView(target, standIn, scene, k);
    if (opts.moving && standIn) {
      pending = false;
      showMoved(shows, ctx, scene, k, standIn, opts.note);
      return;
    }
    if (!job || !serves(job, k) || job.note !== opts.note) {
      if (job) retire(job);
      job = startJob(k, opts.note);
    }
    fill(job, scene, k, deadline);
    if (complete(job)) return showExact(shows, ctx, scene, promote(job));
    pending = !job.waiting;
    // Until the exact layers are ready: the old ones moved, or the new ones as far as they go.
    if (standIn) showMoved(shows, ctx, scene, k, standIn, opts.note);
    else showExact(shows, ctx, scene, job);
  }

  function touch(c: AnyCanvas): void {
    touchCanvas(c);
    touched.set(c, sizeOf(c));
  }

  function prepare(target: AnyCanvas): boolean {
    const w = target.width;
    const h = target.height;
    if (w === 0 || h === 0) return false;
    // A settle after the next gesture fills a second ink layer while the kept one is shown moved;
    // while layers are filled the kept ones are that second layer, unless drawn at another size
    // (the board's first frame, before it had its size).
    const ready = (c: AnyCanvas | null) => c !== null && touched.get(c) === `${w}x${h}`;
    const keptFits = kept !== null && kept.ink.width === w && kept.ink.height === h;
    if (!(keptFits && job) && !ready(spareInk)) {
      spareInk = fitCanvas(spareInk, w, h);
      touch(spareInk);
      return true;
    }
    const scratch = inkLayer(target);
    if (touched.get(scratch) !== sizeOf(scratch)) {
      touch(scratch);
      return true;
    }
    // A long live stroke's bitmaps.
    if (liveInk.prepare(w, h)) return true;
    // The boxes the first edit's region redraw walks; later edits pack only what they change.
    if (kept && complete(kept) && !isPacked(kept.key.items)) {
      packedBoxes(kept.key.items);
      return true;
    }
    // A note with labels needs the same again for them.
    if (!kept?.labels) return false;
    if (!job?.labels && !spareLabels.some(ready)) {
      const labels = fitCanvas(spareLabels.pop() ?? null, w, h);
      touch(labels);
      spareLabels.push(labels);
      return true;
    }
    const labelScratch = labelLayer(target);
    if (touched.get(labelScratch) !== sizeOf(labelScratch)) {
      touch(labelScratch);
      return true;
    }
    return false;
  }

  return {
    render,
    prepare,
    fillAhead,
    fillView,
    exactAt,
    get pending() {
      return pending;
    },
    get baseUnchanged() {
      return baseSame;
    },
    overview,
    get rebuilds() {
      return rebuilds;
    },
    get extensions() {
      return extensions;
    },
    get patches() {
      return patches;
    },
  };
}
