// What a gesture shows without drawing the frame: the board canvas's last frame moved and scaled
// by a CSS transform, and only where that frame leaves the view bare, strips drawn at the current
// view with the board's own background (its pattern anchored as the frame draws it) and the whole
// note's reduced-resolution picture. Where the web view repaints the whole window for a moved
// layer, a frame then costs one window of pixels, as the moved frame alone did.
import { drawBackground } from "./background";
import type { AnyCanvas } from "./draw";
import { cssMove, cssTransformText, type PageView } from "../base/view";
import type { Placement } from "../base/canvas";

/**
 * Device pixels a strip's backing store grows by: a pan's strip widens a few pixels a frame, and a
 * new backing store every frame would cost its memory's first touch each time.
 */
const stripChunk = 128;

export interface MovedShow {
  /** The view the canvas's frame was drawn at, and the view to show it at. */
  from: PageView;
  to: PageView;
  dpr: number;
  background: string;
  theme: string;
  /** The note's picture and where it lies on a view, in device pixels; null while none. */
  picture: {
    canvas: AnyCanvas;
    at: (view: PageView, dpr: number) => Placement;
  } | null;
}

/**
 * The parts of a `w` × `h` view (device pixels) that a frame covering `frame` leaves bare: above,
 * below, left and right of it, in that order, each empty (no width or height) where nothing is bare.
 * Pixels the frame covers only in part count as bare, so no seam shows between frame and strip.
 */
export function bareStrips(w: number, h: number, frame: Placement): Placement[] {
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  const x0 = clamp(Math.ceil(frame.x), 0, w);
  const x1 = clamp(Math.floor(frame.x + frame.w), x0, w);
  const y0 = clamp(Math.ceil(frame.y), 0, h);
  const y1 = clamp(Math.floor(frame.y + frame.h), y0, h);
  return [
    { x: 0, y: 0, w, h: y0 },
    { x: 0, y: y1, w, h: h - y1 },
    { x: 0, y: y0, w: x0, h: y1 - y0 },
    { x: x1, y: y0, w: w - x1, h: y1 - y0 },
  ];
}

const empty = (r: Placement): boolean => r.w <= 0 || r.h <= 0;

interface Strip {
  box: HTMLDivElement;
  canvas: HTMLCanvasElement;
}

/** The board canvas shown moved over strips of the view it leaves bare, and put back. */
export class MovedFrame {
  private moved = false;
  /** The canvas's rectangle before the transform: pointer positions are read against it. */
  private restRect: DOMRect | null = null;
  private readonly strips: Strip[] = [];

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly under: HTMLElement | null,
  ) {}

  get isMoved(): boolean {
    return this.moved;
  }

  show(m: MovedShow): void {
    const canvas = this.canvas;
    if (!this.moved) this.restRect = canvas.getBoundingClientRect();
    const move = cssMove(m.from, m.to, m.dpr);
    canvas.style.transform = cssTransformText(move);
    // Scaled by nearest pixels: smoothing a window-sized picture costs the web view several
    // times more per frame, and the exact frame follows.
    canvas.style.imageRendering = move.scale === 1 ? "" : "pixelated";
    this.moved = true;
    const d = m.dpr > 0 ? m.dpr : 1;
    this.showUnder(m, {
      x: Math.round(move.tx * d),
      y: Math.round(move.ty * d),
      w: canvas.width * move.scale,
      h: canvas.height * move.scale,
    });
  }

  private strip(i: number): Strip {
    const have = this.strips[i];
    if (have) return have;
    const box = document.createElement("div");
    box.className = "board-strip";
    const canvas = document.createElement("canvas");
    canvas.width = 0;
    canvas.height = 0;
    box.append(canvas);
    this.under!.append(box);
    const made: Strip = { box, canvas };
    this.strips[i] = made;
    return made;
  }

  private showUnder(m: MovedShow, frame: Placement): void {
    const under = this.under;
    if (!under) return;
    const d = m.dpr > 0 ? m.dpr : 1;
    // Drawn at the current view each frame, only where the moved frame leaves the view bare.
    bareStrips(this.canvas.width, this.canvas.height, frame).forEach((r, i) => {
      const strip = this.strip(i);
      const st = strip.box.style;
      if (empty(r)) {
        if (st.display !== "none") st.display = "none";
        return;
      }
      this.drawStrip(strip, r, m, m.to, d);
      if (st.display === "none") st.display = "";
    });
    if (under.style.visibility !== "visible") under.style.visibility = "visible";
  }

  /** Draws the board at `view` into a strip covering `r` (device pixels of that view). */
  private drawStrip(strip: Strip, r: Placement, m: MovedShow, view: PageView, d: number): void {
    const { box, canvas } = strip;
    // Grown by whole chunks, never shrunk: the box clips it to the strip.
    const fit = (need: number, have: number) =>
      need <= have ? have : Math.ceil(need / stripChunk) * stripChunk;
    const bw = fit(r.w, canvas.width);
    const bh = fit(r.h, canvas.height);
    if (bw !== canvas.width || bh !== canvas.height) {
      canvas.width = bw;
      canvas.height = bh;
      canvas.style.width = `${bw / d}px`;
      canvas.style.height = `${bh / d}px`;
    }
    const st = box.style;
    const px = (v: number) => `${v / d}px`;
    st.left = px(r.x);
    st.top = px(r.y);
    st.width = px(r.w);
    st.height = px(r.h);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    // The board's background as its frame draws it, from a whole CSS pixel at or before the
    // strip's corner (a strip may lie past the board's edges): the same pixels, its pattern
    // anchored to the world origin.
    const cx = Math.floor(r.x / d);
    const cy = Math.floor(r.y / d);
    const from = { x: view.x + cx / view.zoom, y: view.y + cy / view.zoom, zoom: view.zoom };
    ctx.setTransform(d, 0, 0, d, cx * d - r.x, cy * d - r.y);
    drawBackground(ctx, m.background, m.theme, from, r.w / d + 1, r.h / d + 1, d);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    const pic = m.picture;
    if (pic) {
      const at = pic.at(view, d);
      ctx.drawImage(pic.canvas, at.x - r.x, at.y - r.y, at.w, at.h);
    }
  }

  /** The canvas back in place, showing what is drawn on it, the underlay hidden beneath. */
  rest(): void {
    if (!this.moved) return;
    this.canvas.style.transform = "";
    this.canvas.style.imageRendering = "";
    if (this.under) this.under.style.visibility = "hidden";
    this.moved = false;
    this.restRect = null;
  }

  /** The canvas's rectangle where it lies, whatever transform a gesture shows it moved by. */
  rect(): DOMRect {
    if (this.moved && this.restRect) return this.restRect;
    return this.canvas.getBoundingClientRect();
  }
}

/** What one frame of the board shows, as marks on its canvas. */
export interface ShownState {
  view: PageView;
  /** The exact, settled frame of the current view. */
  settled: boolean;
  /** How many frames the board has shown, this one included. */
  frame: number;
  /** How many board inputs (pointer presses, moves, releases, wheel turns) this frame has taken in. */
  input: number;
}

/**
 * Marks the board canvas with what its frame shows, so a test or a benchmark can tell which frame
 * followed its input; each mark written only when it changes.
 */
export function showState(canvas: HTMLCanvasElement, state: ShownState): void {
  const d = canvas.dataset;
  const marks = {
    zoom: String(state.view.zoom),
    settled: String(state.settled),
    frame: String(state.frame),
    input: String(state.input),
  };
  for (const [k, v] of Object.entries(marks)) if (d[k] !== v) d[k] = v;
}

/** Marks the board canvas with whether the whole note's picture is drawn up to date. */
export function showPicture(canvas: HTMLCanvasElement, ready: boolean): void {
  const v = String(ready);
  if (canvas.dataset.picture !== v) canvas.dataset.picture = v;
}
