// "Save as image": the current note rendered whole (or the visible board when it is empty) through
// the one scene renderer onto an offscreen canvas, encoded as PNG, and handed to the shell's
// `save_png` or offered as a browser download.
import {
  drawTheme,
  measureSettings,
  pageItems,
  type Background,
  type BoardDocument,
  type Item,
  type MeasureSettings,
  type Theme,
} from "../document/model";
import { currentIndex, shownPage } from "../document/ops";
import { failureText, inShell, invoke } from "../document/storage";
import { unionBounds } from "./bounds";
import { context2d, releaseLayers, renderScene } from "./render";
import type { PageView, Viewport } from "./view";

/** World units of board around the items, so strokes do not touch the picture's edge. */
export const EXPORT_MARGIN = 48;
/** The margin when labels may show: a label pill sticks out of its item's box. */
export const LABELLED_EXPORT_MARGIN = 80;
/** Device pixels per world unit: sharp on a projector without a huge file. */
export const MAX_EXPORT_SCALE = 2;
/** The longest side of a picture in pixels; larger notes are scaled down to fit. */
export const MAX_EXPORT_PX = 8000;
/**
 * The largest world coordinate a picture can place: the canvas holds path points and its
 * transform as 32-bit floats, which end near 3.4e38, and past that a note draws as garbage.
 */
export const MAX_EXPORT_COORDINATE = 1e38;
/** Why a note whose box the canvas cannot hold is not exported. */
export const TOO_LARGE_TEXT = "the note is too large to draw";
/** Where a browser puts a download, as the toast names it. */
export const DOWNLOADS_LOCATION = "your Downloads folder";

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
export function isDrawableFrame(f: ExportFrame): boolean {
  const edges = [f.view.x, f.view.y, f.view.x + f.width, f.view.y + f.height];
  return (
    edges.every((v) => Math.abs(v) <= MAX_EXPORT_COORDINATE) &&
    f.scale > 0 &&
    Number.isFinite(f.scale)
  );
}

/**
 * The note as a PNG data address, rendered with the board's own renderer. Throws when the note's
 * box is too large for the canvas to draw.
 */
export function exportPng(
  items: readonly Item[],
  theme: Theme,
  background: Background | string,
  viewport: Viewport,
  measure: MeasureSettings | null | undefined,
  maxPx: number = MAX_EXPORT_PX,
): string {
  const f = exportFrame(items, viewport, measure, maxPx);
  if (!isDrawableFrame(f)) throw new Error(TOO_LARGE_TEXT);
  const canvas = document.createElement("canvas");
  canvas.width = f.pixelWidth;
  canvas.height = f.pixelHeight;
  renderScene(context2d(canvas), {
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
  });
  const data = canvas.toDataURL("image/png");
  // Let the large backing stores go now rather than at the next collection.
  releaseLayers(canvas);
  canvas.width = 0;
  canvas.height = 0;
  return data;
}

/** Offers the picture as a browser download named `stem` + ".png". */
export function downloadPng(dataUrl: string, stem: string): string {
  const link = document.createElement("a");
  link.href = dataUrl;
  link.download = stem + ".png";
  link.click();
  return DOWNLOADS_LOCATION;
}

/**
 * Saves the picture: through the shell's `save_png` (answering the file's full path), or as a
 * browser download (answering where downloads go). Fails with the save's error.
 */
export async function savePng(dataUrl: string, stem: string): Promise<string> {
  if (!inShell) return downloadPng(dataUrl, stem);
  const path = await invoke<unknown>("save_png", {
    fileName: stem,
    dataBase64: dataUrl.slice(dataUrl.indexOf(",") + 1),
  });
  return String(path);
}

/** "inkora-" + the UTC date and time to the minute + "-p" + the note's number from 1. */
export function exportStem(now: Date, noteNumber: number): string {
  const stamp = now.toISOString().slice(0, 16).replace(/[:T]/g, "-");
  return `inkora-${stamp}-p${noteNumber}`;
}

export interface SaveAsImageInput {
  /** The document as it is now; nothing happens while none is loaded. */
  doc: BoardDocument | null;
  /** The view and visible size the board canvas last drew. */
  viewport: Viewport;
  /** Shows a toast text. */
  toast: (text: string) => void;
  /** The clock of the file name. */
  now?: () => Date;
  /** The hand-over; `savePng` unless given. */
  save?: (dataUrl: string, stem: string) => Promise<string>;
  /** Whether the picture goes to the shell (a saved file) or the browser (a download). */
  shell?: boolean;
}

/**
 * The dock's "Save as image": renders the current note at once, then awaits the save and tells
 * the outcome in a toast. The document's other keys (the board link with its key among them)
 * never reach the picture, the file name, a toast or the console.
 */
export async function saveAsImage(input: SaveAsImageInput): Promise<void> {
  const { doc, viewport, toast } = input;
  if (!doc) return;
  // A stored note the board cannot read exports as the empty note the board shows for it.
  const page = shownPage(doc);
  const shell = input.shell ?? inShell;
  try {
    const data = exportPng(
      pageItems(page),
      drawTheme(doc),
      page.background,
      viewport,
      measureSettings(doc),
    );
    const stem = exportStem((input.now ?? (() => new Date()))(), currentIndex(doc) + 1);
    const location = await (input.save ?? savePng)(data, stem);
    toast((shell ? "Saved to " : "Downloaded to ") + location);
  } catch (err) {
    toast("Export failed: " + failureText(err));
  }
}
