// One frame put together from its parts, whichever path asks for it: the board's background and
// pictures, whatever is drawn around the layers (the whole note's picture where moved layers leave
// the view bare), the layers at their own view or moved and scaled onto it, the committed items
// newer than them and the live ink drawn exactly over them, and the labels laid over the ink.
import type { Placement } from "../base/canvas";
import { isDrawableItem } from "../../document/model";
import {
  clearLayer,
  context2d,
  drawCommittedInk,
  drawLabels,
  drawLiveInk,
  drawTargetBase,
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

/** Where layers drawn at another view lie on this one, in device pixels. */
export interface LayerRect extends Placement {
  /** Their size differs from their own: drawn by nearest pixels. */
  scaled: boolean;
}

/** Layers drawn ahead of the frame and laid on it. */
interface FrameLayers {
  ink: AnyCanvas;
  labels: AnyCanvas | null;
  labelled: boolean;
  /** Null at their own view. */
  at: LayerRect | null;
}

export interface FrameParts {
  layers: FrameLayers | null;
  /** Committed items from this position on are drawn exactly over the layers; null for none. */
  newer: number | null;
  /** Draws the live items onto the ink layer, which carries the world transform. */
  live(ink: Ctx2D, scene: Scene): void;
  /** Drawn over the background before the layers, on the target at identity. */
  around?: (ctx: Ctx2D) => void;
}

function lay(onto: Ctx2D, layer: AnyCanvas, at: LayerRect | null): void {
  if (!at) {
    onto.drawImage(layer, 0, 0);
    return;
  }
  if (!at.scaled) {
    onto.drawImage(layer, at.x, at.y, at.w, at.h);
    return;
  }
  const smooth = onto.imageSmoothingEnabled;
  onto.imageSmoothingEnabled = false;
  onto.drawImage(layer, at.x, at.y, at.w, at.h);
  onto.imageSmoothingEnabled = smooth;
}

/** Lays the ink layer (with the labels over it) onto the target at identity. */
function layInk(target: Ctx2D, ink: Ctx2D, labels: AnyCanvas | null): void {
  if (labels) {
    ink.setTransform(1, 0, 0, 1, 0, 0);
    ink.drawImage(labels, 0, 0);
  }
  target.setTransform(1, 0, 0, 1, 0, 0);
  target.drawImage(ink.canvas, 0, 0);
}

/** Draws the frame of `scene` from `parts`; leaves the target's transform at identity. */
export function composeFrame(ctx: Ctx2D, scene: Scene, parts: FrameParts): void {
  drawTargetBase(ctx, scene);
  const { layers, newer } = parts;
  if (parts.around) parts.around(ctx);
  const labelled = layers?.labelled ?? false;
  const hasLiveInk = scene.live.some((item) => item.kind !== "image");
  if (!hasLiveInk && !labelled && newer === null) {
    // The ink layer would be an exact copy of the given one: lay that on directly.
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (layers) lay(ctx, layers.ink, layers.at);
    return;
  }
  const target = ctx.canvas;
  const ink = context2d(inkLayer(target));
  clearLayer(ink);
  if (layers) lay(ink, layers.ink, layers.at);
  setWorldTransform(ink, scene);
  if (newer !== null) drawCommittedInk(ink, scene, newer);
  parts.live(ink, scene);
  // No label layer unless something may carry a label: a picture-sized layer costs its full size.
  const newerMayLabel = newer !== null && itemsMayLabel(scene);
  if (!labelled && !newerMayLabel && !liveMayLabel(scene)) {
    layInk(ctx, ink, null);
    return;
  }
  const labelCanvas = labelLayer(target);
  const labels = context2d(labelCanvas);
  clearLayer(labels);
  if (labelled && layers?.labels) lay(labels, layers.labels, layers.at);
  setWorldTransform(labels, scene);
  const style = labelStyleOf(scene);
  let any = newer !== null ? drawLabels(labels, scene, style, false, labelled, newer) : labelled;
  any = drawLabels(labels, scene, style, true, any);
  layInk(ctx, ink, any ? labelCanvas : null);
}

/**
 * Draws one frame of any item lists whole, skipping records that cannot be drawn; leaves the
 * target's transform at identity.
 */
export function renderScene(ctx: Ctx2D, given: Scene): void {
  const scene = { ...given, live: given.live.filter((item) => isDrawableItem(item)) };
  composeFrame(ctx, scene, { layers: null, newer: 0, live: drawLiveInk });
}
