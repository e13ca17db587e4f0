// Frame renderer for the board canvas: the note's committed ink and labels are kept composited
// while nothing they depend on changes, so a frame during a stroke costs the same on a full note
// as on an empty one. Gives the same pixels as `renderScene`.
import type { Item } from "../document/model";
import {
  clearLayer,
  composite,
  context2d,
  drawCommittedInk,
  drawLabels,
  drawLiveInk,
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

function sameKey(a: CacheKey, b: CacheKey): boolean {
  return a.items === b.items && sameExceptItems(a, b);
}

/** True when `b.items` is `a.items` with items appended: the layers can simply draw on. */
function appendedTo(a: CacheKey, b: CacheKey): boolean {
  if (b.items.length < a.items.length || !sameExceptItems(a, b)) return false;
  for (let i = 0; i < a.items.length; i++) if (a.items[i] !== b.items[i]) return false;
  return true;
}

function sameExceptItems(a: CacheKey, b: CacheKey): boolean {
  if (
    a.theme !== b.theme ||
    a.x !== b.x ||
    a.y !== b.y ||
    a.zoom !== b.zoom ||
    a.width !== b.width ||
    a.height !== b.height ||
    a.dpr !== b.dpr ||
    a.show !== b.show ||
    a.unit !== b.unit ||
    a.pixelW !== b.pixelW ||
    a.pixelH !== b.pixelH ||
    a.hidden.length !== b.hidden.length
  ) {
    return false;
  }
  const set = new Set(a.hidden);
  return b.hidden.every((id) => set.has(id));
}

function fit(canvas: AnyCanvas | null, w: number, h: number): AnyCanvas {
  if (!canvas) return makeCanvas(w, h);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  return canvas;
}

export interface SceneRenderer {
  render(ctx: Ctx2D, scene: Scene): void;
  /** How many times the committed layers were rebuilt (for tests and benchmarks). */
  readonly rebuilds: number;
  /** How many times appended items were drawn onto the kept layers. */
  readonly extensions: number;
}

export function createSceneRenderer(): SceneRenderer {
  let key: CacheKey | null = null;
  let inkCache: AnyCanvas | null = null;
  let labelCache: AnyCanvas | null = null;
  let labelled = false;
  let rebuilds = 0;
  let extensions = 0;

  function rebuild(scene: Scene, w: number, h: number): void {
    inkCache = fit(inkCache, w, h);
    const ink = context2d(inkCache);
    clearLayer(ink);
    setWorldTransform(ink, scene);
    drawCommittedInk(ink, scene);
    ink.setTransform(1, 0, 0, 1, 0, 0);
    labelCache = fit(labelCache, w, h);
    const labels = context2d(labelCache);
    clearLayer(labels);
    setWorldTransform(labels, scene);
    labelled = drawLabels(labels, scene, labelStyleOf(scene), false, false);
    labels.setTransform(1, 0, 0, 1, 0, 0);
    rebuilds++;
  }

  // A commit appends to the note: draw only the new items on top, as a rebuild would last.
  function extend(scene: Scene, from: number): void {
    const ink = context2d(inkCache as AnyCanvas);
    setWorldTransform(ink, scene);
    drawCommittedInk(ink, scene, from);
    ink.setTransform(1, 0, 0, 1, 0, 0);
    const labels = context2d(labelCache as AnyCanvas);
    setWorldTransform(labels, scene);
    labelled = drawLabels(labels, scene, labelStyleOf(scene), false, labelled, from);
    labels.setTransform(1, 0, 0, 1, 0, 0);
    extensions++;
  }

  function render(ctx: Ctx2D, scene: Scene): void {
    const target = ctx.canvas;
    drawTargetBase(ctx, scene);
    const k = keyOf(scene, target.width, target.height);
    // The unchanged key is the common frame: test it first, since the append test walks the list.
    if (!key || !sameKey(key, k)) {
      if (key && appendedTo(key, k)) extend(scene, key.items.length);
      else rebuild(scene, target.width, target.height);
      key = k;
    }
    const cachedInk = inkCache as AnyCanvas;
    const hasLiveInk = scene.live.some((item) => item.kind !== "image");
    if (!hasLiveInk && !labelled) {
      // The ink layer would be an exact copy of the cache: lay the cache on directly.
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(cachedInk, 0, 0);
      return;
    }
    const ink = context2d(inkLayer(target));
    clearLayer(ink);
    ink.drawImage(cachedInk, 0, 0);
    setWorldTransform(ink, scene);
    drawLiveInk(ink, scene);
    const labelCanvas = labelLayer(target);
    const labels = context2d(labelCanvas);
    clearLayer(labels);
    if (labelled) labels.drawImage(labelCache as AnyCanvas, 0, 0);
    setWorldTransform(labels, scene);
    const any = drawLabels(labels, scene, labelStyleOf(scene), true, labelled);
    composite(ctx, ink, any ? labelCanvas : null);
  }

  return {
    render,
    get rebuilds() {
      return rebuilds;
    },
    get extensions() {
      return extensions;
    },
  };
}
