// Pan and zoom of one note: pure view arithmetic shared by the board canvas and its tests.

export interface PageView {
  readonly x: number;
  readonly y: number;
  readonly zoom: number;
}

export interface Viewport {
  view: PageView;
  width: number;
  height: number;
}

export interface CanvasSize {
  w: number;
  h: number;
  dpr: number;
}

export interface ScreenPoint {
  x: number;
  y: number;
}

export interface PinchAnchor {
  dist: number;
  mid: ScreenPoint;
  zoom: number;
  view: PageView;
}

/** Farthest out: a whole classroom board still fits on a TV. */
export const minZoom = 0.25;
/** Farthest in: handwriting stays legible without the grid turning into huge squares. */
export const maxZoom = 4;
/** The wheel's zoom speed: a notch of 100 px scales the zoom by e. */
const wheelZoomRate = 0.01;
/** The zoom chip hides while the zoom is this close to 100 %. */
const zoomChipTolerance = 0.01;

export const defaultView: PageView = Object.freeze({ x: 0, y: 0, zoom: 1 });

export function clampZoom(zoom: number): number {
  return Math.min(maxZoom, Math.max(minZoom, zoom));
}

/**
 * From this magnitude on every double is a whole number, so already on the 0.1 grid; times ten it
 * could overflow to infinity (above about 1.8e307), which a save would store as null.
 */
const UNROUNDED_MAGNITUDE = 2 ** 52;

/** Nearest tenth, halves toward positive infinity. */
export function roundCoord(v: number): number {
  if (Math.abs(v) >= UNROUNDED_MAGNITUDE) return v;
  return Math.floor(v * 10 + 0.5) / 10;
}

/**
 * Rounds to 0.1 with an exact half going up (−0.05 → 0, 0.25 → 0.3): the rounding of moved and
 * recognised coordinates. Never gives −0.
 */
export function roundTenth(v: number): number {
  if (Math.abs(v) >= UNROUNDED_MAGNITUDE) return v;
  // Adding 0 turns the −0 of Math.round(−0.5) into 0.
  return Math.round(v * 10) / 10 + 0;
}

export function toWorld(view: PageView, x: number, y: number): [number, number] {
  return [x / view.zoom + view.x, y / view.zoom + view.y];
}

export function toScreen(view: PageView, x: number, y: number): [number, number] {
  return [(x - view.x) * view.zoom, (y - view.y) * view.zoom];
}

/** Keeps world point under screen point `p` of `view` fixed while zooming to `zoom`. */
function zoomAbout(view: PageView, p: ScreenPoint, zoom: number): PageView {
  const z = clampZoom(zoom);
  const [wx, wy] = toWorld(view, p.x, p.y);
  return { x: wx - p.x / z, y: wy - p.y / z, zoom: z };
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** Deltas count as screen pixels whatever the delta mode. */
export function wheelView(view: PageView, e: WheelInput, p: ScreenPoint): PageView {
  if (e.ctrlKey || e.metaKey) {
    return zoomAbout(view, p, view.zoom * Math.exp(-e.deltaY * wheelZoomRate));
  }
  return { x: view.x + e.deltaX / view.zoom, y: view.y + e.deltaY / view.zoom, zoom: view.zoom };
}

/** Anchor over the first two panning pointers, or the only one; none without pointers. */
export function makeAnchor(points: readonly ScreenPoint[], view: PageView): PinchAnchor | null {
  if (points.length === 0) return null;
  const copy = { x: view.x, y: view.y, zoom: view.zoom };
  if (points.length === 1) {
    const p = points[0]!;
    return { dist: 0, mid: { x: p.x, y: p.y }, zoom: view.zoom, view: copy };
  }
  const p = points[0]!;
  const q = points[1]!;
  return {
    dist: Math.hypot(q.x - p.x, q.y - p.y),
    mid: { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 },
    zoom: view.zoom,
    view: copy,
  };
}

/** The view after panning pointers moved, or null when nothing moves. */
export function panPinchView(anchor: PinchAnchor, points: readonly ScreenPoint[]): PageView | null {
  const { view, mid } = anchor;
  if (points.length >= 2) {
    if (anchor.dist <= 0) return null;
    const p = points[0]!;
    const q = points[1]!;
    const m = { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 };
    const d = Math.hypot(q.x - p.x, q.y - p.y);
    const z = clampZoom((anchor.zoom * d) / anchor.dist);
    const [wx, wy] = toWorld(view, mid.x, mid.y);
    return { x: wx - m.x / z, y: wy - m.y / z, zoom: z };
  }
  if (points.length === 1) {
    const p = points[0]!;
    return {
      x: view.x - (p.x - mid.x) / view.zoom,
      y: view.y - (p.y - mid.y) / view.zoom,
      zoom: view.zoom,
    };
  }
  return null;
}

export function viewportOf(view: PageView, w: number, h: number): Viewport {
  return {
    view: { x: view.x, y: view.y, zoom: view.zoom },
    width: w / view.zoom,
    height: h / view.zoom,
  };
}

export function showsZoomChip(zoom: number): boolean {
  return Math.abs(zoom - 1) > zoomChipTolerance;
}

export function zoomChipText(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

/** A CSS transform (translate then scale, from the top-left corner) in CSS pixels. */
export interface CssMove {
  tx: number;
  ty: number;
  scale: number;
}

/**
 * The transform that shows a frame drawn at `from` as `to` would place it: every world point
 * lands where `to` puts it, the shift rounded to whole device pixels as the moved layers are.
 */
export function cssMove(from: PageView, to: PageView, dpr: number): CssMove {
  const d = dpr > 0 ? dpr : 1;
  return {
    tx: Math.round((from.x - to.x) * to.zoom * d) / d,
    ty: Math.round((from.y - to.y) * to.zoom * d) / d,
    scale: to.zoom / from.zoom,
  };
}

export function cssTransformText(m: CssMove): string {
  return m.scale === 1
    ? `translate(${m.tx}px, ${m.ty}px)`
    : `translate(${m.tx}px, ${m.ty}px) scale(${m.scale})`;
}
