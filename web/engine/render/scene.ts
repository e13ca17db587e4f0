// Frame renderer for the board canvas: the note's committed ink and labels are kept composited
// while nothing they depend on changes, so a frame during a stroke costs the same on a full note
// as on an empty one. A pan, pinch or wheel burst shows the kept layers moved and scaled by whole
// device pixels; once it settles the exact layers are redrawn into a back buffer a slice per
// frame, so no frame waits for every stroke. Once that is done every frame gives the same pixels
// as `renderScene`. Here is only the choice of what each frame shows and which layers are drawn
// on: the layer keeper draws them, the frame composer puts the frame together.
import { TURN_BUDGET_MS } from "../../document/budget";
import type { AnyCanvas, Ctx2D, Scene } from "./draw";
import { LayerKeeper } from "./keeper";
import {
  canStandIn,
  complete,
  keyOf,
  sameView,
  serves,
  type CacheKey,
  type Layers,
} from "./layers";
import { createLiveInk } from "./liveink";
import { createOverview, type Overview } from "./coarseNote";
import { showExact, showMoved, type ShowContext } from "./shown";

/** Drawn items between two looks at the clock: a look per item cost a seventh of a first fill. */
const flushEvery = 8;

interface RenderOptions {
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

/** The layers a frame shows, and whether they are drawn at another view than its own. */
interface Shown {
  layers: Layers;
  moved: boolean;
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
  const keeper = new LayerKeeper(now, Math.max(1, options.flushEvery ?? flushEvery));
  let pending = false;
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

  function fillAhead(deadline: number): boolean {
    const { kept, job } = keeper;
    const l = job ?? (kept && !complete(kept) ? kept : null);
    // The exact layers first; the picture of the whole note once they are done.
    if (!l?.scene) return overview.fill(deadline);
    keeper.fill(l, l.scene, l.key, deadline);
    return !complete(l) && !l.waiting;
  }

  function fillView(target: AnyCanvas, scene: Scene, note: string | undefined, deadline: number) {
    const k = keyOf(scene, target.width, target.height);
    const kept = keeper.kept;
    if (kept && kept.note === note && serves(kept, k) && complete(kept)) return true;
    const job = keeper.jobFor(k, note);
    keeper.fill(job, scene, k, deadline);
    return complete(job);
  }

  function exactAt(target: AnyCanvas, scene: Scene, note: string | undefined): boolean {
    const k = keyOf(scene, target.width, target.height);
    const at = (l: Layers | null) => l !== null && l.note === note && serves(l, k) && complete(l);
    return at(keeper.kept) || at(keeper.job);
  }

  /** A finished job shown as the kept layers. */
  function promoted(done: Layers): Shown {
    pending = false;
    return { layers: keeper.promote(done), moved: false };
  }

  /**
   * Which layers the frame of `k` shows, at their own view or moved, after drawing on them for
   * the frame's budget; sets whether another frame is wanted.
   */
  function choose(target: AnyCanvas, scene: Scene, k: CacheKey, opts: RenderOptions): Shown {
    const deadline = now() + budgetMs;
    const kept = keeper.kept;
    if (kept && serves(kept, k)) {
      // The common frame: the kept layers fit, at most items were appended to draw on.
      keeper.dropJob();
      keeper.fill(kept, scene, k, deadline);
      // A huge stroke's outline on its way asks for the frame itself once it is there.
      pending = !complete(kept) && !kept.waiting;
      return { layers: kept, moved: false };
    }
    if (
      kept &&
      complete(kept) &&
      kept.note === opts.note &&
      sameView(kept.key, k) &&
      keeper.patch(target, kept, scene, k)
    ) {
      keeper.dropJob();
      pending = false;
      return { layers: kept, moved: false };
    }
    const filled = keeper.job;
    if (
      opts.moving &&
      filled &&
      filled.note === opts.note &&
      serves(filled, k) &&
      complete(filled)
    ) {
      // Filled between a wheel burst's frames: the exact frame of the view it shows.
      keeper.fill(filled, scene, k, deadline);
      if (complete(filled)) return promoted(filled);
    }
    const standIn = kept !== null && canStandIn(kept, k, opts.note) ? kept : null;
    if (standIn) keeper.patchAtOwnView(target, standIn, scene, k);
    if (opts.moving && standIn) {
      pending = false;
      return { layers: standIn, moved: true };
    }
    const job = keeper.jobFor(k, opts.note);
    keeper.fill(job, scene, k, deadline);
    if (complete(job)) return promoted(job);
    pending = !job.waiting;
    // Until the exact layers are ready: the old ones moved, or the new ones as far as they go.
    return standIn ? { layers: standIn, moved: true } : { layers: job, moved: false };
  }

  function render(ctx: Ctx2D, scene: Scene, opts: RenderOptions = {}): void {
    const target = ctx.canvas;
    liveInk.keep(scene.live);
    overview.sync(scene, opts.note);
    const k = keyOf(scene, target.width, target.height);
    const shown = choose(target, scene, k, opts);
    if (shown.moved) showMoved(shows, ctx, scene, k, shown.layers, opts.note);
    else showExact(shows, ctx, scene, shown.layers);
  }

  function prepare(target: AnyCanvas): boolean {
    if (target.width === 0 || target.height === 0) return false;
    // A long live stroke's bitmaps come between the ink layers and what the first edit needs.
    return (
      keeper.prepareInk(target) ||
      liveInk.prepare(target.width, target.height) ||
      keeper.prepareEdits(target)
    );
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
      return keeper.rebuilds;
    },
    get extensions() {
      return keeper.extensions;
    },
    get patches() {
      return keeper.patches;
    },
  };
}
