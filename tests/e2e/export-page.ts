// Page side of the export tests: runs the export in the page and decodes what it produced, so the
// test reads the picture itself and not the canvas that made it.
import type { BoardDocument, Item, MeasureSettings } from "../../web/document/model";
import { downloadPng, exportPng, saveAsImage } from "../../web/engine/export";
import type { Viewport } from "../../web/engine/view";

export interface ExportCase {
  items: Item[];
  theme?: "light" | "chalk";
  background?: string;
  viewport?: Viewport;
  measure?: MeasureSettings | null;
  maxPx?: number;
}

const lastViewport: Viewport = { view: { x: 0, y: 0, zoom: 1 }, width: 1280, height: 720 };

export function runExport(c: ExportCase): string {
  return exportPng(
    c.items,
    c.theme ?? "light",
    c.background ?? "plain",
    c.viewport ?? lastViewport,
    c.measure ?? null,
    c.maxPx,
  );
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
  doc: BoardDocument | null,
  viewport: Viewport,
  nowIso: string,
): Promise<string[]> {
  const toasts: string[] = [];
  await saveAsImage({ doc, viewport, toast: (t) => toasts.push(t), now: () => new Date(nowIso) });
  return toasts;
}
