// The picture of a note: rendered whole (or the visible board when it is empty) through the one
// scene renderer onto an offscreen canvas and encoded as PNG. Drawing and encoding go a slice per
// turn of the page's thread, so the board keeps its frames and input meanwhile.
import { TURN_BUDGET_MS } from "../../document/budget";
import { type Background, type Item, type MeasureSettings, type Theme } from "../../document/model";
import { unionBounds } from "../shapes/bounds";
import { canEncodeInStrips, encodePng } from "./pngencode";
import {
  context2d,
  drawCommittedSlice,
  drawTargetBase,
  inkLayer,
  itemsMayLabel,
  labelLayer,
  releaseLayers,
  type AnyCanvas,
  type Ctx2D,
  type Scene,
} from "./draw";
import type { PageView, Viewport } from "../base/view";

/** World units of board around the items, so strokes do not touch the picture's edge. */
const EXPORT_MARGIN = 48;
/** The margin when labels may show: a label pill sticks out of its item's box. */
const LABELLED_EXPORT_MARGIN = 80;
/** Device pixels per world unit: sharp on a projector without a huge file. */
const MAX_EXPORT_SCALE = 2;
/** The longest side of a picture in pixels; larger notes are scaled down to fit. */
const MAX_EXPORT_PX = 8000;
/**
 * The largest world coordinate a picture can place: the canvas holds path points and its
 * transform as 32-bit floats, which end near 3.4e38, and past that a note draws as garbage.
 */
const MAX_EXPORT_COORDINATE = 1e38;
/** Why a note whose box the canvas cannot hold is not exported. */
const TOO_LARGE_TEXT = "the note is too large to draw";
/** Rows of a finished layer copied per step: a full-width strip costs a few ms to lay on. */
const COPY_ROWS = 256;

/** The world rectangle a picture shows, its scale and its size in pixels. */
export interface ExportFrame {
  view: PageView;
  width: number;
  height: number;
  scale: number;
  pixelWidth: number;
  pixelHeight: number;
}

function labelsMayShow(items: readonly Item[], measure: MeasureSettings | null | undefined) {
  if (measure?.show === true) return true;
  return items.some((item) => {
    const kind = (item as { kind?: unknown } | null)?.kind;
    return kind === "angle" || kind === "ruler";
  });
}

/** Where and how large the picture of a note is. */
export function exportFrame(
  items: readonly Item[],
  viewport: Viewport,
  measure: MeasureSettings | null | undefined,
  maxPx: number = MAX_EXPORT_PX,
): ExportFrame {
  const box = unionBounds(items);
  let view: PageView;
  let width: number;
  let height: number;
  if (box) {
    const m = labelsMayShow(items, measure) ? LABELLED_EXPORT_MARGIN : EXPORT_MARGIN;
    view = { x: box.minX - m, y: box.minY - m, zoom: 1 };
    width = box.maxX - box.minX + 2 * m;
    height = box.maxY - box.minY + 2 * m;
  } else {
    view = { ...viewport.view };
    width = viewport.width;
    height = viewport.height;
  }
  const scale = Math.min(MAX_EXPORT_SCALE, maxPx / Math.max(width, height));
  // A canvas needs at least one pixel each way: an empty one cannot be drawn or encoded.
  const pixels = (worldLength: number) => Math.max(1, Math.ceil(worldLength * scale));
  return { view, width, height, scale, pixelWidth: pixels(width), pixelHeight: pixels(height) };
}

/** True when the canvas can hold every number of the frame. */
function isDrawableFrame(f: ExportFrame): boolean {
  const edges = [f.view.x, f.view.y, f.view.x + f.width, f.view.y + f.height];
  return (
    edges.every((v) => Math.abs(v) <= MAX_EXPORT_COORDINATE) &&
    f.scale > 0 &&
    Number.isFinite(f.scale)
  );
}

/**
 * A task of its own after the page's waiting work (its frames, its input): a message, which no
 * web view clamps as it does a chain of zero timeouts (4 ms a turn from the fifth on, a third of
 * each 12 ms turn lost).
 */
let channel: MessageChannel | undefined;
const waiting: (() => void)[] = [];
function nextTask(): Promise<void> {
  if (typeof MessageChannel === "undefined") {
    return new Promise<void>((resolve) => setTimeout(resolve, 0));
  }
  // Made at the first turn, so merely loading this code holds no port open.
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
  }
  const port = channel.port2;
  return new Promise<void>((resolve) => {
    waiting.push(resolve);
    port.postMessage(null);
  });
}

/** Ends a turn once its time is spent: the next one starts after the page's waiting work. */
function turns(sliceMs: number = TURN_BUDGET_MS, now: () => number = () => performance.now()) {
  let deadline = now() + sliceMs;
  return {
    spent: () => now() >= deadline,
    /** With `end`, the turn ends here whatever time is left, before work that fills one alone. */
    async turn(end = false): Promise<void> {
      if (!end && now() < deadline) return;
      await nextTask();
      deadline = now() + sliceMs;
    },
  };
}

type Turns = ReturnType<typeof turns>;

// `from` laid over `onto` at identity, a strip of rows per turn: at whole pixels and 1:1 each strip
// gives the pixels one full copy would.
async function layOn(onto: Ctx2D, from: AnyCanvas, t: Turns): Promise<void> {
  onto.setTransform(1, 0, 0, 1, 0, 0);
  const { width, height } = from;
  for (let y = 0; y < height; y += COPY_ROWS) {
    const h = Math.min(COPY_ROWS, height - y);
    onto.drawImage(from, 0, y, width, h, 0, y, width, h);
    await t.turn();
  }
}

// Runs `fill` over the canvas a strip of rows per turn, at identity.
async function inStrips(
  ctx: Ctx2D,
  t: Turns,
  fill: (y: number, h: number, width: number) => void,
): Promise<void> {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const { width, height } = ctx.canvas;
  for (let y = 0; y < height; y += COPY_ROWS) {
    fill(y, Math.min(COPY_ROWS, height - y), width);
    await t.turn();
  }
  ctx.restore();
}

// A layer cleared a strip per turn: the first touch of a picture-sized layer's memory costs
// tens of milliseconds, which a clear in one go would spend in one turn.
async function clearInStrips(layer: Ctx2D, t: Turns): Promise<void> {
  await inStrips(layer, t, (y, h, width) => layer.clearRect(0, y, width, h));
}

/**
 * The same picture `renderScene` draws of a scene without live items, in slices: the background
 * and pictures, the ink and labels a run of items per turn, then the layers laid on in strips.
 */
async function renderSceneInSlices(ctx: Ctx2D, scene: Scene, t: Turns): Promise<void> {
  // Cleared first, a strip per turn, so the background in one go finds the picture's memory in
  // place (a clip per strip would change the pixels at its edges); it stays as transparent as a
  // fresh canvas, so even the picture's last partly covered row and column come out as they would.
  await clearInStrips(ctx, t);
  drawTargetBase(ctx, scene);
  await t.turn(true);
  const ink = context2d(inkLayer(ctx.canvas));
  await clearInStrips(ink, t);
  // No label layer unless something may carry a label: a picture-sized layer costs its full size.
  const labels = itemsMayLabel(scene) ? context2d(labelLayer(ctx.canvas)) : null;
  if (labels) await clearInStrips(labels, t);
  let next = 0;
  let labelled = false;
  while (next < scene.items.length) {
    const p = drawCommittedSlice(ink, labels, scene, next, labelled, t.spent);
    next = p.next;
    labelled = p.labelled;
    await t.turn();
  }
  if (labels && labelled) await layOn(ink, labels.canvas, t);
  await layOn(ctx, ink.canvas, t);
  // Letting a picture-sized layer go takes tens of milliseconds: each in a turn of its own.
  releaseLayers(ctx.canvas);
  await t.turn(true);
}

/** Bytes turned to base64 per step: a multiple of 3, so the parts join into one text. */
const BASE64_STEP_BYTES = 3 * 64 * 1024;
const DATA_URL_HEAD = "data:image/png;base64,";

type WithBase64 = Uint8Array & { toBase64?: () => string };

function base64Of(bytes: Uint8Array): string {
  const own = (bytes as WithBase64).toBase64;
  if (typeof own === "function") return own.call(bytes);
  let text = "";
  // Arguments per call stay far under any engine's limit.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

/** The picture's data address, its base64 made a step per turn (in one go it holds the page). */
async function dataUrlInSlices(blob: Blob, t: Turns): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const parts: string[] = [DATA_URL_HEAD];
  for (let i = 0; i < bytes.length; i += BASE64_STEP_BYTES) {
    parts.push(base64Of(bytes.subarray(i, i + BASE64_STEP_BYTES)));
    await t.turn();
  }
  return parts.join("");
}

function canvasBlob(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (b) => (b ? resolve(b) : reject(new Error("the picture could not be encoded"))),
      "image/png",
    ),
  );
}

/**
 * The note as a PNG data address, rendered with the board's own renderer a slice at a time.
 * Fails when the note's box is too large for the canvas to draw.
 */
export async function exportPng(
  items: readonly Item[],
  theme: Theme,
  background: Background | string,
  viewport: Viewport,
  measure: MeasureSettings | null | undefined,
  maxPx: number = MAX_EXPORT_PX,
  sliceMs: number = TURN_BUDGET_MS,
): Promise<string> {
  const f = exportFrame(items, viewport, measure, maxPx);
  if (!isDrawableFrame(f)) throw new Error(TOO_LARGE_TEXT);
  const canvas = document.createElement("canvas");
  canvas.width = f.pixelWidth;
  canvas.height = f.pixelHeight;
  const t = turns(sliceMs);
  try {
    const ctx = context2d(canvas);
    await renderSceneInSlices(
      ctx,
      {
        items,
        live: [],
        hidden: new Set(),
        theme,
        background,
        view: f.view,
        width: f.width,
        height: f.height,
        dpr: f.scale,
        measure,
      },
      t,
    );
    // The canvas's own encoder runs in one go on the page's thread in some web views.
    const blob = canEncodeInStrips()
      ? await encodePng(ctx, canvas.width, canvas.height, () => t.turn())
      : await canvasBlob(canvas);
    canvas.width = 0;
    canvas.height = 0;
    await t.turn(true);
    return await dataUrlInSlices(blob, t);
  } finally {
    // Let the large backing stores go now rather than at the next collection.
    releaseLayers(canvas);
    canvas.width = 0;
    canvas.height = 0;
  }
}
