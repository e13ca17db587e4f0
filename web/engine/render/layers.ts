// What a kept pair of layers was drawn for: the items, the view and everything else a frame's pixels
// depend on, and the tests of whether layers drawn for one key serve another.
import type { Item } from "../../document/model";
import type { AnyCanvas, Scene } from "./draw";

export interface CacheKey {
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

export function keyOf(scene: Scene, pixelW: number, pixelH: number): CacheKey {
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
export function isPrefix(a: readonly Item[], b: readonly Item[]): boolean {
  if (a === b) return true;
  if (b.length < a.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function sameHidden(a: CacheKey, b: CacheKey): boolean {
  if (a.hidden.length !== b.hidden.length) return false;
  const set = new Set(a.hidden);
  return b.hidden.every((id) => set.has(id));
}

function sameExceptItems(a: CacheKey, b: CacheKey): boolean {
  return sameView(a, b) && sameHidden(a, b);
}

/** Same view, size, colours and labels: an edit's region can be redrawn on such layers. */
export function sameView(a: CacheKey, b: CacheKey): boolean {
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
    a.pixelH === b.pixelH
  );
}

/**
 * A pair of kept layers and how far through its key's items they are drawn. The label layer is
 * only made once an item may carry a label: a full-size canvas costs its first use.
 */
export interface Layers {
  ink: AnyCanvas;
  /** The scene the layers are being drawn for, so a fill between frames can go on with it. */
  scene: Scene | null;
  labels: AnyCanvas | null;
  key: CacheKey;
  note: string | undefined;
  drawn: number;
  labelled: boolean;
  /** The fill stopped at a huge stroke whose outline is being computed off the page's thread. */
  waiting: boolean;
  /** Items the fill under way set out to draw; those committed after them show over its part. */
  target: number;
}

export const complete = (l: Layers): boolean => l.drawn >= l.key.items.length;

/** Layers drawn for `k` (or for its items before some were appended) serve it as they are. */
export const serves = (l: Layers, k: CacheKey): boolean =>
  sameExceptItems(l.key, k) && isPrefix(l.key.items, k.items);

/** Layers of the same note, colours and pixel density can stand in, moved, for the exact ones. */
export function canStandIn(l: Layers, k: CacheKey, note: string | undefined): boolean {
  return (
    l.note === note &&
    l.key.dpr === k.dpr &&
    l.key.theme === k.theme &&
    l.key.show === k.show &&
    l.key.unit === k.unit
  );
}
