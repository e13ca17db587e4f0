// What a frame shows of the kept layers: drawn at its own view, or drawn at another and moved and
// scaled onto it, with the items committed since and the live items drawn exactly over them.
import {
  clearLayer,
  composite,
  context2d,
  drawCommittedInk,
  drawLabels,
  inkLayer,
  itemsMayLabel,
  labelLayer,
  labelStyleOf,
  liveMayLabel,
  setWorldTransform,
  type AnyCanvas,
  type Ctx2D,
  type Scene,
} from "./draw";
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

function drawMovedLayer(
  ctx: Ctx2D,
  layer: AnyCanvas,
  x: number,
  y: number,
  w: number,
  h: number,
  scaled: boolean,
): void {
  if (!scaled) {
    ctx.drawImage(layer, x, y, w, h);
    return;
  }
  const smooth = ctx.imageSmoothingEnabled;
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(layer, x, y, w, h);
  ctx.imageSmoothingEnabled = smooth;
}

/** The layers drawn at the scene's own view, with the live items over them. */
export function showExact(c: ShowContext, ctx: Ctx2D, scene: Scene, l: Layers): void {
  const target = ctx.canvas;
  const hasLiveInk = scene.live.some((item) => item.kind !== "image");
  // Items committed while the layers fill are drawn over the part filled so far, so each is on
  // top from its first frame, as the list's order says, until the fill reaches it.
  const ahead = Math.max(l.drawn, l.target);
  const n = l.key.items.length;
  const newer = !complete(l) && ahead < n && n - ahead <= maxOverlaidItems ? ahead : null;
  c.beneath(["exact", l, l.drawn, l.labelled, newer, ...baseOf(scene, target)]);
  if (!hasLiveInk && !l.labelled && newer === null) {
    // The ink layer would be an exact copy of the kept one: lay it on directly.
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(l.ink, 0, 0);
    return;
  }
  const ink = context2d(inkLayer(target));
  clearLayer(ink);
  ink.drawImage(l.ink, 0, 0);
  setWorldTransform(ink, scene);
  if (newer !== null) drawCommittedInk(ink, scene, newer);
  c.liveInk.draw(ink, scene);
  const newerMayLabel = newer !== null && itemsMayLabel(scene);
  if (!l.labelled && !newerMayLabel && !liveMayLabel(scene)) {
    composite(ctx, ink, null);
    return;
  }
  const labelCanvas = labelLayer(target);
  const labels = context2d(labelCanvas);
  clearLayer(labels);
  if (l.labelled && l.labels) labels.drawImage(l.labels, 0, 0);
  setWorldTransform(labels, scene);
  const style = labelStyleOf(scene);
  let any =
    newer !== null ? drawLabels(labels, scene, style, false, l.labelled, newer) : l.labelled;
  any = drawLabels(labels, scene, style, true, any);
  composite(ctx, ink, any ? labelCanvas : null);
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
  const from = l.key.zoom;
  const s = k.zoom / from;
  const d = k.dpr;
  const tx = Math.round((l.key.x - k.x) * k.zoom * d);
  const ty = Math.round((l.key.y - k.y) * k.zoom * d);
  const dw = Math.round(l.ink.width * s);
  const dh = Math.round(l.ink.height * s);
  c.beneath(["moved", l, l.drawn, l.labelled, ...c.overview.stamp(), ...baseOf(scene, ctx.canvas)]);
  // Where the moved layers do not reach, the whole note's picture shows what lies there.
  c.overview.drawAround(ctx, scene, note, { x: tx, y: ty, w: dw, h: dh });
  const newer =
    sameHidden(l.key, k) &&
    isPrefix(l.key.items, k.items) &&
    k.items.length - l.drawn <= maxOverlaidItems
      ? l.drawn
      : k.items.length;
  const hasLiveInk = scene.live.some((item) => item.kind !== "image");
  // Scaling by nearest pixels costs a quarter of smoothing it; the exact frame follows.
  const scaled = dw !== l.ink.width || dh !== l.ink.height;
  if (!hasLiveInk && !l.labelled && newer === k.items.length) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    drawMovedLayer(ctx, l.ink, tx, ty, dw, dh, scaled);
    return;
  }
  const target = ctx.canvas;
  const ink = context2d(inkLayer(target));
  clearLayer(ink);
  drawMovedLayer(ink, l.ink, tx, ty, dw, dh, scaled);
  setWorldTransform(ink, scene);
  drawCommittedInk(ink, scene, newer);
  c.liveInk.draw(ink, scene);
  const newerMayLabel = newer < k.items.length && itemsMayLabel(scene);
  if (!l.labelled && !newerMayLabel && !liveMayLabel(scene)) {
    composite(ctx, ink, null);
    return;
  }
  const labelCanvas = labelLayer(target);
  const labels = context2d(labelCanvas);
  clearLayer(labels);
  if (l.labelled && l.labels) drawMovedLayer(labels, l.labels, tx, ty, dw, dh, scaled);
  setWorldTransform(labels, scene);
  const style = labelStyleOf(scene);
  let any = drawLabels(labels, scene, style, false, l.labelled, newer);
  any = drawLabels(labels, scene, style, true, any);
  composite(ctx, ink, any ? labelCanvas : null);
}
