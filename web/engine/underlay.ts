// What a gesture shows without drawing: the board canvas's last frame moved and scaled by a CSS
// transform, and beneath it, where that frame does not reach, the board's own background (its
// grid, lines or dots as CSS patterns at the current view) and the whole note's reduced-resolution
// picture, moved the same way. The web view only composites all three again.
import type { AnyCanvas } from "./render";
import { deviceSpacing, dotColor, dotRadius } from "./background";
import { themeColors } from "./themes";
import { cssMove, cssTransformText, type PageView } from "./view";

/**
 * The CSS background that stands for the board's pattern at a view, in CSS pixels: a tile of the
 * pattern's spacing, laid on a layer reaching one tile past the board on every side and shifted
 * by `shift`. A pan changes only the shift, which the web view composites without painting.
 */
export interface PatternStyle {
  color: string;
  image: string;
  spacing: number;
  shift: { x: number; y: number };
}

const mod = (v: number, s: number): number => ((v % s) + s) % s;

export function patternStyle(
  background: string,
  theme: string,
  view: PageView,
  dpr: number,
  spacing = deviceSpacing(view.zoom, dpr),
): PatternStyle {
  const colors = themeColors(theme);
  const s = spacing;
  const ox = mod(-view.x * view.zoom, s);
  const oy = mod(-view.y * view.zoom, s);
  if (background === "plain" || ![s, ox, oy].every(Number.isFinite)) {
    return { color: colors.board, image: "none", spacing: 0, shift: { x: 0, y: 0 } };
  }
  const line = (dir: string) => `linear-gradient(${dir}, ${colors.pattern} 0 1px, transparent 1px)`;
  if (background === "dots") {
    const r = dotRadius(view.zoom);
    const dot = `radial-gradient(circle, ${dotColor(colors.pattern)} ${r}px, transparent ${r + 0.5}px)`;
    // The tile's dot is at its centre.
    return { color: colors.board, image: dot, spacing: s, shift: { x: ox - s / 2, y: oy - s / 2 } };
  }
  const image =
    background === "grid" ? `${line("to bottom")}, ${line("to right")}` : line("to bottom");
  // Each line on the device pixel the canvas puts it on, not smeared across two.
  const at = (v: number) => Math.floor(v * dpr + 0.5) / dpr;
  return { color: colors.board, image, spacing: s, shift: { x: at(ox), y: at(oy) } };
}

/** How far a zoom may take the pattern's spacing from the tile last painted before it is painted anew. */
export const patternSpacingSlack = 0.1;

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
    at: (view: PageView, dpr: number) => { x: number; y: number; w: number; h: number };
  } | null;
}

/** The board canvas shown moved over its underlay, and put back. */
export class MovedFrame {
  private moved = false;
  /** The canvas's rectangle before the transform: pointer positions are read against it. */
  private restRect: DOMRect | null = null;
  private picture: HTMLCanvasElement | null = null;
  private pattern: HTMLDivElement | null = null;
  /** The spacing the pattern's tile was last painted at, in CSS pixels. */
  private spacing = 0;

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
    this.showUnder(m);
  }

  private showUnder(m: MovedShow): void {
    const under = this.under;
    if (!under) return;
    // While a pinch or wheel zoom keeps the spacing within a tenth of the tile last painted, the
    // tile stands for it as it is: painting a window-sized pattern again costs the web view a
    // frame, and the exact frame follows.
    const exact = deviceSpacing(m.to.zoom, m.dpr);
    const painted = this.spacing;
    const near = painted > 0 && Math.abs(exact / painted - 1) <= patternSpacingSlack;
    const p = patternStyle(m.background, m.theme, m.to, m.dpr, near ? painted : exact);
    this.spacing = p.spacing;
    let pattern = this.pattern;
    if (!pattern) {
      pattern = document.createElement("div");
      pattern.className = "board-pattern";
      under.prepend(pattern);
      this.pattern = pattern;
    }
    // Written only when they change: a pan changes the transform alone.
    const set = (
      st: CSSStyleDeclaration,
      key: "backgroundColor" | "backgroundImage",
      v: string,
    ) => {
      if (st[key] !== v) st[key] = v;
    };
    set(under.style, "backgroundColor", p.color);
    set(pattern.style, "backgroundImage", p.image);
    const size = `${p.spacing}px ${p.spacing}px`;
    if (pattern.style.backgroundSize !== size) {
      pattern.style.backgroundSize = size;
      pattern.style.inset = `${-p.spacing}px`;
    }
    pattern.style.transform = `translate(${p.shift.x}px, ${p.shift.y}px)`;
    const pic = m.picture;
    const el = pic && pic.canvas instanceof HTMLCanvasElement ? pic.canvas : null;
    if (el !== this.picture) {
      this.picture?.remove();
      if (el) {
        el.className = "board-picture";
        under.append(el);
      }
      this.picture = el;
    }
    if (el && pic) {
      // Its own pixels as CSS pixels, scaled by the transform alone.
      const w = `${el.width}px`;
      const h = `${el.height}px`;
      if (el.style.width !== w) el.style.width = w;
      if (el.style.height !== h) el.style.height = h;
      const at = pic.at(m.to, m.dpr);
      const d = m.dpr > 0 ? m.dpr : 1;
      const scale = at.w / el.width / d;
      el.style.transform = `translate(${at.x / d}px, ${at.y / d}px) scale(${scale})`;
    }
    if (under.style.visibility !== "visible") under.style.visibility = "visible";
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
