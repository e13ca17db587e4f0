// What a frame shows of kept layers: drawn at its own view, or drawn at another and moved and
// scaled onto it, with the items committed since and the live items drawn exactly over them. Both
// give their parts to the one frame composer.
import type { AnyCanvas, Ctx2D, Scene } from "./draw";
import { composeFrame, type LayerRect } from "./compose";
import { complete, isPrefix, sameHidden, type CacheKey, type Layers } from "./layers";
import type { LiveInk } from "./liveink";
import type { Overview } from "./coarseNote";

/**
 * Committed items newer than the moved layers, or than the part of a fill under way, that are
 * drawn over them each frame while the exact layers are not ready; a stroke committed meanwhile
 * never vanishes nor goes under older ones. More than this (a fresh load) waits for the fill.
 */
export const maxOverlaidItems = 64;

/** What the frames share with the renderer that keeps the layers. */
export interface ShowContext {
  liveInk: LiveInk;
  overview: Overview;
  /** Takes what a frame draws beneath its live items. */
  beneath(base: readonly unknown[]): void;
}

/** What beneath its live items a frame of `scene` on `target` depends on, besides its layers. */
const baseOf = (scene: Scene, target: AnyCanvas): unknown[] => [
  scene.items,
  scene.view,
  scene.background,
  scene.theme,
  scene.dpr,
  scene.measure,
  [...scene.hidden].join("\n"),
  target.width,
  target.height,
];

/** Where layers drawn for `from` lie at `to`'s view, moved and scaled by whole device pixels. */
function movedRect(from: CacheKey, to: CacheKey, ink: AnyCanvas): LayerRect {
  const s = to.zoom / from.zoom;
  const d = to.dpr;
  const w = Math.round(ink.width * s);
  const h = Math.round(ink.height * s);
  return {
    x: Math.round((from.x - to.x) * to.zoom * d),
    y: Math.round((from.y - to.y) * to.zoom * d),
    w,
    h,
    // Scaling by nearest pixels costs a quarter of smoothing it; the exact frame follows.
    scaled: w !== ink.width || h !== ink.height,
  };
}

/** The layers drawn at the scene's own view, with the live items over them. */
export function showExact(c: ShowContext, ctx: Ctx2D, scene: Scene, l: Layers): void {
  // Items committed while the layers fill are drawn over the part filled so far, so each is on
  // top from its first frame, as the list's order says, until the fill reaches it.
  const ahead = Math.max(l.drawn, l.target);
  const n = l.key.items.length;
  const newer = !complete(l) && ahead < n && n - ahead <= maxOverlaidItems ? ahead : null;
  c.beneath(["exact", l, l.drawn, l.labelled, newer, ...baseOf(scene, ctx.canvas)]);
  composeFrame(ctx, scene, {
    layers: { ink: l.ink, labels: l.labels, labelled: l.labelled, at: null },
    newer,
    live: (ink, s) => c.liveInk.draw(ink, s),
  });
}

/**
 * The layers drawn at another view, moved and scaled onto this one by whole device pixels; the
 * uncovered edges show the board beneath. Items committed since they were drawn, when few, and
 * the live items are drawn exactly over them.
 */
export function showMoved(
  c: ShowContext,
  ctx: Ctx2D,
  scene: Scene,
  k: CacheKey,
  l: Layers,
  note?: string,
): void {
  const at = movedRect(l.key, k, l.ink);
  c.beneath(["moved", l, l.drawn, l.labelled, ...c.overview.stamp(), ...baseOf(scene, ctx.canvas)]);
  const n = k.items.length;
  const overlaid =
    sameHidden(l.key, k) && isPrefix(l.key.items, k.items) && n - l.drawn <= maxOverlaidItems;
  composeFrame(ctx, scene, {
    layers: { ink: l.ink, labels: l.labels, labelled: l.labelled, at },
    newer: overlaid && l.drawn < n ? l.drawn : null,
    live: (ink, s) => c.liveInk.draw(ink, s),
    // Where the moved layers do not reach, the whole note's picture shows what lies there.
    around: (target) => c.overview.drawAround(target, scene, note, at),
  });
}
