// Page side of the export tests: runs the export in the page and decodes what it produced, so the
// test reads the picture itself and not the canvas that made it.
import {
  storedItem,
  storedPage,
  type BoardDocument,
  type Item,
  type MeasureSettings,
  type Page,
  type StoredItem,
} from "../../web/document/model";
import { downloadPng, saveAsImage } from "../../web/app/saveAsImage";
import { exportFrame, exportPng } from "../../web/engine/render/export";
import { dotColor, dotRadius, patternSpacing } from "../../web/engine/render/background";
import { renderScene } from "../../web/engine/render/compose";
import { context2d, releaseLayers } from "../../web/engine/render/draw";
import { encodePng } from "../../web/engine/render/pngencode";
import { themeColors } from "../../web/engine/base/themes";
import type { Viewport } from "../../web/engine/base/view";

export interface ExportCase {
  /** As the board stores them; taken in where they are, so each call draws the same records. */
  items: StoredItem[];
  theme?: "light" | "chalk";
  background?: string;
  viewport?: Viewport;
  measure?: MeasureSettings | null;
  maxPx?: number;
  /** Work per turn; 0 ends a turn after every item and strip. */
  sliceMs?: number;
}

/** A document as it crosses from the test: its notes' items in their stored form. */
export type StoredDocument = Omit<BoardDocument, "pages"> & {
  pages: (Omit<Page, "items"> & { items: StoredItem[] })[];
};

function takeIn(doc: StoredDocument): BoardDocument {
  for (const page of doc.pages) storedPage(page);
  return doc as unknown as BoardDocument;
}

function itemsOf(c: ExportCase): Item[] {
  for (const item of c.items) storedItem(item);
  return c.items as Item[];
}

const lastViewport: Viewport = { view: { x: 0, y: 0, zoom: 1 }, width: 1280, height: 720 };

export function runExport(c: ExportCase): Promise<string> {
  return exportPng(
    itemsOf(c),
    c.theme ?? "light",
    c.background ?? "plain",
    c.viewport ?? lastViewport,
    c.measure ?? null,
    c.maxPx,
    c.sliceMs,
  );
}

/** The picture as it was made before it was drawn in slices: in one go, the canvas's encoder. */
function oneGoExport(c: ExportCase): string {
  const f = exportFrame(itemsOf(c), c.viewport ?? lastViewport, c.measure ?? null, c.maxPx);
  const canvas = document.createElement("canvas");
  canvas.width = f.pixelWidth;
  canvas.height = f.pixelHeight;
  renderScene(context2d(canvas), {
    items: itemsOf(c),
    live: [],
    hidden: new Set(),
    theme: c.theme ?? "light",
    background: c.background ?? "plain",
    view: f.view,
    width: f.width,
    height: f.height,
    dpr: f.scale,
    measure: c.measure ?? null,
  });
  const data = canvas.toDataURL("image/png");
  releaseLayers(canvas);
  return data;
}

async function decoded(dataUrl: string): Promise<Uint8ClampedArray> {
  const bitmap = await createImageBitmap(await (await fetch(dataUrl)).blob());
  const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d")!;
  ctx.drawImage(bitmap, 0, 0);
  return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
}

/** Pixels (RGBA) in which the exported picture differs from the one made in one go. */
export async function oneGoDifference(c: ExportCase): Promise<{ pixels: number; differ: number }> {
  const want = await decoded(oneGoExport(c));
  const have = await decoded(await runExport(c));
  if (have.length !== want.length) return { pixels: have.length / 4, differ: Infinity };
  let differ = 0;
  for (let i = 0; i < have.length; i += 4) {
    if (
      have[i] !== want[i] ||
      have[i + 1] !== want[i + 1] ||
      have[i + 2] !== want[i + 2] ||
      have[i + 3] !== want[i + 3]
    )
      differ++;
  }
  return { pixels: have.length / 4, differ };
}

/** The RGB of the given pixels, read from the decoded picture. */
export async function pixelsOf(dataUrl: string, at: [number, number][]): Promise<number[][]> {
  const blob = await (await fetch(dataUrl)).blob();
  const bitmap = await createImageBitmap(blob);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext("2d")!;
  ctx.drawImage(bitmap, 0, 0);
  return at.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3)));
}

/** How many distinct colours a decoded picture holds. */
export async function colourCount(dataUrl: string): Promise<number> {
  const blob = await (await fetch(dataUrl)).blob();
  const bitmap = await createImageBitmap(blob);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext("2d")!;
  ctx.drawImage(bitmap, 0, 0);
  const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const seen = new Set<number>();
  for (let i = 0; i < data.length; i += 4)
    seen.add((data[i]! << 16) | (data[i + 1]! << 8) | data[i + 2]!);
  return seen.size;
}

/** A picture of random pixels, kept in the page for `downloadNoise`; answers its PNG's size. */
export function noisePng(side: number): number {
  const canvas = document.createElement("canvas");
  canvas.width = side;
  canvas.height = side;
  const ctx = canvas.getContext("2d")!;
  const img = ctx.createImageData(side, side);
  for (let i = 0; i < img.data.length; i++) {
    img.data[i] = i % 4 === 3 ? 255 : Math.floor(Math.random() * 256);
  }
  ctx.putImageData(img, 0, 0);
  noise = canvas.toDataURL("image/png");
  return noise.length;
}

let noise = "";

export function downloadNoise(stem: string): string {
  return downloadPng(noise, stem);
}

export function noiseData(): string {
  return noise;
}

/** Runs "Save as image" and answers the toasts it showed. */
export async function saveImage(
  stored: StoredDocument | null,
  viewport: Viewport,
  nowIso: string,
): Promise<string[]> {
  const toasts: string[] = [];
  const doc = stored && takeIn(stored);
  const views = { viewport: () => viewport };
  await saveAsImage({ doc, views, toast: (t) => toasts.push(t), now: () => new Date(nowIso) });
  return toasts;
}

export interface ExportWork {
  /** Width and height of the picture, or the error text of a refused export. */
  size?: [number, number];
  error?: string;
  /** Path starts the export made: one per pattern line or dot, a few per item. */
  moves: number;
}

/** Runs the export counting its path starts, so a test can bound its work by the picture's pixels. */
export async function exportWork(c: ExportCase): Promise<ExportWork> {
  const protos = [CanvasRenderingContext2D.prototype, OffscreenCanvasRenderingContext2D.prototype];
  const originals = protos.map((p) => p.moveTo);
  let moves = 0;
  protos.forEach((p, i) => {
    const original = originals[i]!;
    p.moveTo = function (this: CanvasPath, x: number, y: number) {
      moves++;
      original.call(this, x, y);
    };
  });
  try {
    const data = await runExport(c);
    return { size: sizeOf(data), moves };
  } catch (err) {
    return { error: (err as Error).message, moves };
  } finally {
    protos.forEach((p, i) => (p.moveTo = originals[i]!));
  }
}

// Width and height from a PNG data address's header chunk.
function sizeOf(dataUrl: string): [number, number] {
  const head = atob(dataUrl.slice(dataUrl.indexOf(",") + 1, dataUrl.indexOf(",") + 33));
  const word = (at: number) =>
    ((head.charCodeAt(at) << 24) |
      (head.charCodeAt(at + 1) << 16) |
      (head.charCodeAt(at + 2) << 8) |
      head.charCodeAt(at + 3)) >>>
    0;
  return [word(16), word(20)];
}

/**
 * The background drawn the straightforward way, every line and dot at the pattern's spacing in
 * CSS pixels; a picture of a note that is not huge must match it pixel for pixel.
 */
function straightBackground(
  ctx: CanvasRenderingContext2D,
  background: string,
  view: Viewport["view"],
  width: number,
  height: number,
): void {
  const colors = themeColors("light");
  ctx.fillStyle = colors.board;
  ctx.fillRect(0, 0, width, height);
  if (background === "plain") return;
  const s = patternSpacing(view.zoom);
  const offset = (o: number) => (((-o * view.zoom) % s) + s) % s;
  const ox = offset(view.x);
  const oy = offset(view.y);
  ctx.lineWidth = 1;
  ctx.strokeStyle = colors.pattern;
  ctx.fillStyle = dotColor(colors.pattern);
  ctx.beginPath();
  if (background === "dots") {
    const r = dotRadius(view.zoom);
    for (let x = ox; x < width; x += s) {
      for (let y = oy; y < height; y += s) {
        ctx.moveTo(x + r, y);
        ctx.arc(x, y, r, 0, Math.PI * 2);
      }
    }
    ctx.fill();
    return;
  }
  for (let y = oy; y < height; y += s) {
    const ly = Math.floor(y + 0.5) + 0.5;
    ctx.moveTo(0, ly);
    ctx.lineTo(width, ly);
  }
  if (background === "grid") {
    for (let x = ox; x < width; x += s) {
      const lx = Math.floor(x + 0.5) + 0.5;
      ctx.moveTo(lx, 0);
      ctx.lineTo(lx, height);
    }
  }
  ctx.stroke();
}

/** How many pixels of a background-only export differ from the straightforward background. */
export async function backgroundDifference(c: ExportCase): Promise<number> {
  const f = exportFrame(itemsOf(c), c.viewport ?? lastViewport, c.measure ?? null, c.maxPx);
  const reference = document.createElement("canvas");
  reference.width = f.pixelWidth;
  reference.height = f.pixelHeight;
  const ctx = reference.getContext("2d")!;
  ctx.setTransform(f.scale, 0, 0, f.scale, 0, 0);
  straightBackground(ctx, c.background ?? "plain", f.view, f.width, f.height);
  const want = ctx.getImageData(0, 0, f.pixelWidth, f.pixelHeight).data;
  const bitmap = await createImageBitmap(await (await fetch(await runExport(c))).blob());
  const got = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d")!;
  got.drawImage(bitmap, 0, 0);
  const have = got.getImageData(0, 0, bitmap.width, bitmap.height).data;
  if (have.length !== want.length) return Number.POSITIVE_INFINITY;
  let differ = 0;
  for (let i = 0; i < have.length; i += 4) {
    if (have[i] !== want[i] || have[i + 1] !== want[i + 1] || have[i + 2] !== want[i + 2]) differ++;
  }
  return differ;
}

/** Two presses of "Save as image", the second while the first runs; answers the toasts. */
export async function saveImageTwice(
  stored: StoredDocument,
  viewport: Viewport,
  nowIso: string,
): Promise<string[]> {
  const toasts: string[] = [];
  const input = {
    doc: takeIn(stored),
    views: { viewport: () => viewport },
    toast: (t: string) => toasts.push(t),
    now: () => new Date(nowIso),
  };
  await Promise.all([saveAsImage(input), saveAsImage(input)]);
  return toasts;
}

/**
 * A canvas of many colours, opaque or with a clear corner, through `encodePng` (a strip of a few
 * rows at a time): the PNG's colour type, and the pixels in which its decoding differs (a
 * clear pixel's colour does not count).
 */
export async function encodedCanvas(
  clearCorner: boolean,
): Promise<{ colourType: number; differ: number }> {
  // Wide enough that a strip holds a few rows only, so rows are filtered across strips.
  const [w, h] = [2001, 41];
  const canvas = new OffscreenCanvas(w, h);
  const ctx = canvas.getContext("2d")!;
  const source = new ImageData(w, h);
  for (let i = 0; i < w * h; i++) {
    source.data.set([(i * 7) % 256, (i * 11) % 253, (i * 13) % 251, 255], i * 4);
  }
  ctx.putImageData(source, 0, 0);
  if (clearCorner) ctx.clearRect(w - 5, h - 4, 5, 4);
  const want = ctx.getImageData(0, 0, w, h).data;
  const blob = await encodePng(ctx, w, h, async () => {});
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const bitmap = await createImageBitmap(blob, { premultiplyAlpha: "none" });
  const out = new OffscreenCanvas(w, h).getContext("2d")!;
  out.drawImage(bitmap, 0, 0);
  const have = out.getImageData(0, 0, w, h).data;
  let differ = 0;
  for (let i = 0; i < have.length; i += 4) {
    const colour = want[i + 3] === 0 || [0, 1, 2].every((k) => have[i + k] === want[i + k]);
    if (!colour || have[i + 3] !== want[i + 3]) differ++;
  }
  // The colour type is the byte after IHDR's width, height and bit depth.
  return { colourType: bytes[25]!, differ };
}
