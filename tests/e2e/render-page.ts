// Page-side helpers of the renderer tests: scenes arrive as JSON, pixels leave as plain arrays.
import { storedItem, type Item, type StoredItem } from "../../web/document/model";
import { addPoint, startPoints } from "../../web/document/points";
import { outlineListener } from "../../web/engine/ink/outline";
import { imageLoadListener, loadImage } from "../../web/engine/render/pictures";
import { renderScene } from "../../web/engine/render/compose";
import type { Scene } from "../../web/engine/render/draw";
import { createSceneRenderer, type SceneRenderer } from "../../web/engine/render/scene";
import { slicePointsPerMs } from "../../web/engine/render/slice";

/** A scene as it crosses from the test: items in their stored form. */
export interface SceneJson extends Omit<Scene, "hidden" | "items" | "live"> {
  items: readonly StoredItem[];
  live: readonly (StoredItem | Item)[];
  hidden?: string[];
}

// Items are taken in where they are, so the lists and records keep their identity from call to call.
function toScene(s: SceneJson): Scene {
  for (const item of s.items) storedItem(item);
  for (const item of s.live) storedItem(item);
  return { ...s, hidden: new Set(s.hidden ?? []) } as unknown as Scene;
}

function target(s: SceneJson): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = Math.round(s.width * s.dpr);
  c.height = Math.round(s.height * s.dpr);
  return c;
}

function read(c: HTMLCanvasElement): number[] {
  return Array.from(c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data);
}

/** RGBA bytes of one straightforward frame. */
export function renderPixels(s: SceneJson): number[] {
  const c = target(s);
  renderScene(c.getContext("2d")!, toScene(s));
  return read(c);
}

/** Texts written and paths filled while rendering one frame. */
export function renderCalls(s: SceneJson): { texts: string[]; fills: number } {
  const proto = CanvasRenderingContext2D.prototype;
  const fillText = proto.fillText;
  const fill = proto.fill;
  const texts: string[] = [];
  let fills = 0;
  proto.fillText = function (this: CanvasRenderingContext2D, text: string, x: number, y: number) {
    texts.push(text);
    return fillText.call(this, text, x, y);
  };
  proto.fill = function (this: CanvasRenderingContext2D, ...args: unknown[]) {
    fills++;
    return (fill as (...a: unknown[]) => void).apply(this, args);
  };
  try {
    renderPixels(s);
  } finally {
    proto.fillText = fillText;
    proto.fill = fill;
  }
  return { texts, fills };
}

/**
 * Renders the same frames straightforwardly and through one cached renderer (which keeps its
 * layers across the frames) and counts differing bytes per frame once the renderer has settled
 * (a slow first frame may leave layers to fill in over the next ones).
 */
export function cachedDiffs(frames: SceneJson[]): {
  diffs: number[];
  rebuilds: number;
  extensions: number;
  patches: number;
} {
  const renderer: SceneRenderer = createSceneRenderer();
  const c = target(frames[0]!);
  const diffs = frames.map((s) => {
    const w = Math.round(s.width * s.dpr);
    const h = Math.round(s.height * s.dpr);
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
    renderer.render(c.getContext("2d")!, toScene(s));
    for (let k = 0; renderer.pending && k < 1000; k++)
      renderer.render(c.getContext("2d")!, toScene(s));
    const got = read(c);
    const want = renderPixels(s);
    let n = 0;
    for (let i = 0; i < want.length; i++) if (got[i] !== want[i]) n++;
    return n + Math.abs(got.length - want.length);
  });
  return {
    diffs,
    rebuilds: renderer.rebuilds,
    extensions: renderer.extensions,
    patches: renderer.patches,
  };
}

/** Resolves once every picture of the items has loaded (or failed), counting load callbacks. */
export async function loadPictures(items: Item[]): Promise<number> {
  let loads = 0;
  imageLoadListener.onLoad = () => loads++;
  const imgs = items.flatMap((i) => (i.kind === "image" ? [loadImage(i.src)] : []));
  await Promise.all(
    imgs.map((img) =>
      img.complete
        ? null
        : new Promise((r) => {
            img.addEventListener("load", r, { once: true });
            img.addEventListener("error", r, { once: true });
          }),
    ),
  );
  imageLoadListener.onLoad = () => {};
  return loads;
}

/**
 * Renders a frame with a picture that has not loaded yet, waits for the load listener to fire
 * (as the board canvas does, it redraws then) and renders again.
 */
export async function framesAroundLoad(
  s: SceneJson,
): Promise<{ before: number[]; after: number[]; loads: number }> {
  let loads = 0;
  const loaded = new Promise<void>((resolve) => {
    imageLoadListener.onLoad = () => {
      loads++;
      resolve();
    };
  });
  const before = renderPixels(s);
  await loaded;
  imageLoadListener.onLoad = () => {};
  return { before, after: renderPixels(s), loads };
}

/** A solid-colour PNG data address made in the page. */
export function solidPng(w: number, h: number, colour: string): string {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const ctx = c.getContext("2d")!;
  ctx.fillStyle = colour;
  ctx.fillRect(0, 0, w, h);
  return c.toDataURL("image/png");
}

export interface GestureStep {
  scene: SceneJson;
  moving?: boolean;
  note?: string;
}

export interface GestureFrame {
  /** Bytes of the step's first frame that differ from the straightforward frame by more than the tolerance. */
  over: number;
  /** The largest difference of one byte in that frame. */
  most: number;
  /** Frames until the renderer had nothing left to draw (1 when the first frame was exact). */
  frames: number;
  /** Differing bytes once it settled (steps that are not moving). */
  settled: number;
}

/**
 * Renders the steps through one renderer that draws a single item per frame, as on a note far too
 * big for one frame: each step gets one frame, and a step that is not moving gets frames until the
 * renderer has nothing pending.
 */
export function gestureFrames(steps: GestureStep[], tolerance: number): GestureFrame[] {
  const renderer = createSceneRenderer({ budgetMs: 0, now: () => 0, flushEvery: 1 });
  const c = target(steps[0]!.scene);
  const ctx = c.getContext("2d")!;
  return steps.map(({ scene: s, moving = false, note = "n" }) => {
    renderer.render(ctx, toScene(s), { moving, note });
    const want = renderPixels(s);
    let got = read(c);
    let over = 0;
    let most = 0;
    for (let i = 0; i < want.length; i++) {
      const d = Math.abs(got[i]! - want[i]!);
      if (d > tolerance) over++;
      if (d > most) most = d;
    }
    let frames = 1;
    while (!moving && renderer.pending && frames < 10_000) {
      renderer.render(ctx, toScene(s), { moving, note });
      frames++;
    }
    got = read(c);
    let settled = 0;
    for (let i = 0; i < want.length; i++) if (got[i] !== want[i]) settled++;
    return { over, most, frames, settled };
  });
}

export interface LiveCheck {
  points: number;
  /** Bytes that differ from the straightforward frame by more than the tolerance. */
  over: number;
  /** The largest difference of one byte. */
  most: number;
  /** Pixels the live item changes in the straightforward frame. */
  inked: number;
}

/**
 * Grows a live item (or `copies` of it at once) point by point, as the tools do (the same object,
 * points pushed), rendering a frame through one renderer every `every` points; at each length in `checks` compares the frame
 * with the straightforward one of the same scene.
 */
export function liveStrokeFrames(
  s: SceneJson,
  item: StoredItem,
  points: number[][],
  every: number,
  checks: number[],
  tolerance: number,
  copies = 1,
): LiveCheck[] {
  const renderer = createSceneRenderer();
  const c = target(s);
  const ctx = c.getContext("2d")!;
  // Several fingers: the copies are the same stroke moved down by a row each. Ink points grow as
  // the drawing tool grows them; an eraser's are a plain list, points pushed.
  const grown = Array.from(
    { length: copies },
    (_, i) => ({ ...item, id: `${item.id}${i}`, points: [] as unknown }) as Item,
  );
  const frame = { ...s, live: grown };
  const out: LiveCheck[] = [];
  for (let n = 1; n <= points.length; n++) {
    const p = points[n - 1]!;
    grown.forEach((g, i) => {
      const y = p[1]! + i * 60;
      if (g.kind === "erase") g.points.push([p[0]!, y]);
      else if (g.kind === "pen" || g.kind === "highlighter")
        g.points = n === 1 ? startPoints(p[0]!, y, p[2]!) : addPoint(g.points, p[0]!, y, p[2]!);
    });
    const check = checks.includes(n);
    if (n % every !== 0 && !check) continue;
    renderer.render(ctx, toScene(frame));
    if (!check) continue;
    const got = read(c);
    const want = renderPixels(frame);
    const bare = renderPixels({ ...s, live: [] });
    let over = 0;
    let most = 0;
    let inked = 0;
    for (let i = 0; i < want.length; i++) {
      const d = Math.abs(got[i]! - want[i]!);
      if (d > tolerance) over++;
      if (d > most) most = d;
    }
    for (let i = 0; i < want.length; i += 4)
      if (want[i] !== bare[i] || want[i + 1] !== bare[i + 1] || want[i + 2] !== bare[i + 2])
        inked++;
    out.push({ points: n, over, most, inked });
  }
  return out;
}

/**
 * Opens the first scene through one renderer drawing a single item per frame, lets it prepare
 * its buffers, then renders the steps as `gestureFrames` does, counting the canvases made: while
 * opening (and preparing), and in each step.
 */
export function canvasesMade(
  first: SceneJson,
  steps: GestureStep[],
): { opening: number; steps: number[] } {
  const make = document.createElement;
  let made = 0;
  document.createElement = function (
    this: Document,
    tag: string,
    options?: ElementCreationOptions,
  ) {
    if (tag.toLowerCase() === "canvas") made++;
    return make.call(this, tag, options);
  } as typeof document.createElement;
  try {
    const renderer = createSceneRenderer({ budgetMs: 0, now: () => 0, flushEvery: 1 });
    const c = target(first);
    made = 0;
    const ctx = c.getContext("2d")!;
    const settle = (s: SceneJson, note: string) => {
      for (let k = 0; renderer.pending && k < 10_000; k++)
        renderer.render(ctx, toScene(s), { note });
    };
    renderer.render(ctx, toScene(first), { note: "n" });
    settle(first, "n");
    for (let k = 0; renderer.prepare(c) && k < 100; k++);
    const opening = made;
    const counts = steps.map(({ scene: s, moving = false, note = "n" }) => {
      made = 0;
      renderer.render(ctx, toScene(s), { moving, note });
      if (!moving) settle(s, note);
      return made;
    });
    return { opening, steps: counts };
  } finally {
    document.createElement = make;
  }
}

/** Clock reads of one renderer filling a note in a single frame (its budget never runs out). */
export function clockReads(s: SceneJson): { reads: number; pending: boolean } {
  let reads = 0;
  const renderer = createSceneRenderer({
    budgetMs: Number.MAX_VALUE,
    now: () => {
      reads++;
      return 0;
    },
  });
  renderer.render(target(s).getContext("2d")!, toScene(s));
  return { reads, pending: renderer.pending };
}

export interface MadeOutlines {
  /** Frames until the exact one, each with `budgetMs` and a clock that never moves. */
  frames: number;
  /** Stroke points a frame of that budget draws at most. */
  pointsPerFrame: number;
  /** Bytes of the last frame that differ from one drawn with no budget. */
  differ: number;
}

/**
 * Draws a note once with no budget, so every outline is made, then again with a fresh renderer
 * whose clock never moves: only the points bound ends its frames.
 */
export function fillOfMadeOutlines(s: SceneJson, budgetMs: number): MadeOutlines {
  const sc = toScene(s);
  const first = target(s);
  createSceneRenderer({ budgetMs: Number.MAX_VALUE }).render(first.getContext("2d")!, sc);
  const want = read(first);
  const renderer = createSceneRenderer({ budgetMs, now: () => 0 });
  const c = target(s);
  const ctx = c.getContext("2d")!;
  let frames = 0;
  do renderer.render(ctx, sc);
  while (renderer.pending && ++frames < 1000);
  const differ = read(c).filter((v, i) => v !== want[i]).length;
  return { frames: frames + 1, pointsPerFrame: budgetMs * slicePointsPerMs, differ };
}

export interface FillAhead {
  /** fillAhead calls until nothing was left, each with its deadline already past. */
  calls: number;
  /** Pixel reads (getImageData) any canvas made meanwhile. */
  reads: number;
  pending: boolean;
  /** Bytes of the next frame that differ from the straightforward frame. */
  differ: number;
}

/**
 * Opens a note with one frame of a renderer that draws one item per frame, then lets it fill the
 * rest between frames; the next frame must be the exact one.
 */
export function fillAhead(s: SceneJson): FillAhead {
  const protos = [CanvasRenderingContext2D.prototype, OffscreenCanvasRenderingContext2D.prototype];
  const originals = protos.map((p) => p.getImageData);
  let reads = 0;
  protos.forEach((p, i) => {
    const original = originals[i]! as (...a: unknown[]) => ImageData;
    p.getImageData = function (this: unknown, ...a: unknown[]) {
      reads++;
      return original.apply(this, a);
    } as typeof p.getImageData;
  });
  const renderer = createSceneRenderer({ budgetMs: 0, now: () => 0, flushEvery: 1 });
  const c = target(s);
  const ctx = c.getContext("2d")!;
  let calls = 0;
  try {
    renderer.render(ctx, toScene(s));
    while (calls < 10_000 && renderer.fillAhead(0)) calls++;
    if (renderer.pending) calls++;
  } finally {
    protos.forEach((p, i) => (p.getImageData = originals[i]! as typeof p.getImageData));
  }
  renderer.render(ctx, toScene(s));
  const got = read(c);
  const want = renderPixels(s);
  let differ = 0;
  for (let i = 0; i < want.length; i++) if (got[i] !== want[i]) differ++;
  return { calls, reads, pending: renderer.pending, differ };
}

export interface HugeFill {
  /** Bytes of the first frame that differ from the straightforward frame. */
  firstDiffer: number;
  /** Whether the first frame left the renderer asking for more frames, or the fill for tasks. */
  firstPending: boolean;
  firstFillsAhead: boolean;
  /** Bytes that differ once the outline came and the fill went on to the end. */
  settled: number;
}

/**
 * Opens a note holding a huge stroke with a renderer whose budget never runs out: the huge
 * outline is computed off the page's thread meanwhile. The straightforward frame is drawn from a
 * copy of the items, so its outline is computed on the page, as before.
 */
export async function hugeStrokeFill(s: SceneJson): Promise<HugeFill> {
  const want = renderPixels(JSON.parse(JSON.stringify(s)) as SceneJson);
  let outlined = () => {};
  const ready = new Promise<void>((r) => (outlined = r));
  outlineListener.onReady = () => outlined();
  const renderer = createSceneRenderer({ budgetMs: Number.MAX_VALUE });
  const c = target(s);
  const ctx = c.getContext("2d")!;
  const differ = (got: number[]) => got.filter((v, i) => v !== want[i]).length;
  try {
    renderer.render(ctx, toScene(s));
    const firstDiffer = differ(read(c));
    const firstPending = renderer.pending;
    const firstFillsAhead = renderer.fillAhead(Number.MAX_VALUE);
    // The huge outline comes from the helper script when it is done, however long that takes.
    await ready;
    renderer.render(ctx, toScene(s));
    for (let k = 0; renderer.pending && k < 100; k++) renderer.render(ctx, toScene(s));
    return { firstDiffer, firstPending, firstFillsAhead, settled: differ(read(c)) };
  } finally {
    outlineListener.onReady = () => {};
  }
}
