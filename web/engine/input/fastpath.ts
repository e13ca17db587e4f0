// The gesture fast path: when a frame may be shown by moving the last one, or drawn anew only
// where the strokes under way reach. Pure: the controller passes in what the canvas shows.
import {
  isStrokeItem,
  type Item,
  type MeasureSettings,
  type Page,
  type Theme,
} from "../../document/model";
import { computeBounds, type Bounds } from "../shapes/bounds";
import { pixelRect, unionOf } from "../render/patch";
import { picturesOf, type Scene } from "../render/draw";
import type { PointerAction } from "./pointerActions";
import type { MovedShow } from "../render/movedFrame";
import { isInkTool, type Tool } from "./tool";
import type { PageView } from "../base/view";

/** Strokes lifted at once that a writing frame still redraws in their reach alone. */
const maxLiftedStrokes = 16;

/**
 * The items `now` adds to `before`, when it is `before` with a few pen or highlighter strokes
 * appended (strokes just lifted); null when it is anything else.
 */
function lifted(before: readonly unknown[], now: readonly Item[]): Item[] | null {
  if (before === now) return [];
  const n = before.length;
  if (now.length <= n || now.length - n > maxLiftedStrokes) return null;
  for (let i = 0; i < n; i++) if (before[i] !== now[i]) return null;
  const added = now.slice(n);
  return added.every((i) => typeof i === "object" && i !== null && isStrokeItem(i)) ? added : null;
}

/** The region a writing frame leaves as the canvas already shows it. */
const unchanged: Bounds = Object.freeze({ minX: 0, minY: 0, maxX: 0, maxY: 0 });

/** What a frame is drawn from: the frame last shown, or the one about to be. */
export interface ShownFrame {
  view: PageView;
  items: readonly unknown[];
  page: Page;
  theme: string;
  measure: MeasureSettings | null | undefined;
  w: number;
  h: number;
  dpr: number;
  tool: Tool;
  selectedId: string | null;
}

/** What a frame is drawn of, besides its scene. */
export interface FrameSettings {
  page: Page;
  theme: Theme | string;
  measure?: MeasureSettings | null;
  tool: Tool;
}

/** The frame `scene` draws under `settings`, with the selection `selectedId`. */
export function shownFrame(
  scene: Scene,
  settings: FrameSettings,
  selectedId: string | null,
): ShownFrame {
  const { page, theme, measure, tool } = settings;
  return {
    view: scene.view,
    items: scene.items,
    page,
    theme: String(theme),
    measure,
    w: scene.width,
    h: scene.height,
    dpr: scene.dpr,
    tool,
    selectedId,
  };
}

/** Two frames drawn alike but for their view, their items and their note. */
function sameFrame(a: ShownFrame, b: ShownFrame): boolean {
  return (
    a.theme === b.theme &&
    a.measure === b.measure &&
    a.tool === b.tool &&
    a.selectedId === b.selectedId &&
    a.w === b.w &&
    a.h === b.h &&
    a.dpr === b.dpr
  );
}

/** The frame shown may stand, moved, for `now`: the same note and items, seen elsewhere. */
function movable(shown: ShownFrame, now: ShownFrame): boolean {
  return sameFrame(shown, now) && shown.page === now.page && shown.items === now.items;
}

/**
 * During a pan, pinch or wheel burst with nothing drawn or dragged, the frame last drawn is
 * moved and scaled onto the current view by a CSS transform: the web view composites it again
 * and paints nothing, which is what brings a gesture frame to the display's rate where a
 * window-sized repaint costs several frames. The exact frame is drawn once the gesture settles.
 * The move that shows `now` so (the note's picture aside), or null when it must be drawn.
 */
export function shownMove(
  shown: ShownFrame | null,
  now: ShownFrame,
  scene: Scene,
  gesture: { moving: boolean; acting: boolean },
): Omit<MovedShow, "picture"> | null {
  if (!shown || !gesture.moving || gesture.acting || scene.live.length > 0) return null;
  if (!movable(shown, now)) return null;
  const background = String(scene.background);
  return {
    from: shown.view,
    to: scene.view,
    dpr: scene.dpr,
    background,
    theme: shown.theme,
  };
}

interface WritingState {
  /** The frame last drawn exactly, if any. */
  shown: ShownFrame | null;
  /** The frame about to be drawn. */
  now: ShownFrame;
  scene: Scene;
  actions: readonly PointerAction[];
  /**
   * Device pixels the live strokes covered in the frame last drawn, when it was exact; max ends
   * exclusive.
   */
  liveRect: Bounds | null;
  /** Layers still fill, or a gesture is under way: the frame is not exact. */
  inexact: boolean;
  canvas: { width: number; height: number };
}

/**
 * While only pen or highlighter strokes are under way or just lifted, on an exact frame of the
 * same view, all that changes on the canvas lies within their reach now and a frame ago (whole
 * device pixels): only that region of the board is drawn anew, and the web view repaints and
 * shows that alone, not the window.
 */
function writingRegion(st: WritingState): Bounds | null {
  const { shown: s, now, scene } = st;
  const inking =
    st.actions.length === scene.live.length &&
    st.actions.every((a) => a.type === "item" && isStrokeItem(a.item));
  if (!inking || !isInkTool(now.tool)) return null;
  if (!s || st.inexact) return null;
  const same =
    sameFrame(s, now) &&
    s.view === now.view &&
    s.page.id === now.page.id &&
    s.page.background === now.page.background &&
    scene.hidden.size === 0;
  if (!same) return null;
  const added = lifted(s.items, scene.items);
  // A stroke lifted carries no label unless every item is labelled.
  if (added === null || (added.length > 0 && now.measure?.show === true)) return null;
  // Nothing drawn, nothing lifted, nothing left of a stroke, no picture that may have loaded:
  // the canvas shows this frame already.
  if (scene.live.length === 0 && added.length === 0 && !st.liveRect) {
    return picturesOf(scene.items).length === 0 ? unchanged : null;
  }
  const reach = unionOf([...scene.live, ...added].map(computeBounds));
  const fresh = pixelRect(reach, scene, st.canvas.width, st.canvas.height);
  const before = st.liveRect;
  if (!fresh) return before;
  if (!before) return fresh;
  return {
    minX: Math.min(fresh.minX, before.minX),
    minY: Math.min(fresh.minY, before.minY),
    maxX: Math.max(fresh.maxX, before.maxX),
    maxY: Math.max(fresh.maxY, before.maxY),
  };
}

/**
 * Device pixels the live strokes of `scene` cover on a canvas of that size (pictures aside), max
 * ends exclusive.
 */
export function liveReach(scene: Scene, canvas: { width: number; height: number }): Bounds | null {
  const live = unionOf(scene.live.filter((i) => i.kind !== "image").map(computeBounds));
  return pixelRect(live, scene, canvas.width, canvas.height);
}

/** What a board frame is drawn with: the writing state (but for exactness) and the renderer. */
export interface BoardFrame {
  ctx: CanvasRenderingContext2D;
  writing: Omit<WritingState, "inexact">;
  /** Layers still fill, or a gesture is under way: the frame is not exact. */
  inexact: boolean;
  render: (target: CanvasRenderingContext2D) => void;
  spare: () => CanvasRenderingContext2D;
  /** The frame last rendered drew beneath its live items what the one before it did. */
  baseUnchanged: () => boolean;
}

/**
 * Draws a board frame: whole, or off screen with only the region its strokes reach copied on.
 * While layers fill or the kept ones stand in, moved, a writing frame is drawn off screen too and,
 * when beneath its strokes it draws what the last frame did, only their reach is copied. Says
 * whether the frame was such a writing frame.
 */
export function drawWritingFrame(f: BoardFrame): boolean {
  const { ctx } = f;
  const region = writingRegion({ ...f.writing, inexact: f.inexact });
  const standing =
    f.inexact && region === null ? writingRegion({ ...f.writing, inexact: false }) : null;
  const copy = (from: HTMLCanvasElement, r: Bounds) => {
    const w = r.maxX - r.minX;
    const h = r.maxY - r.minY;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(from, r.minX, r.minY, w, h, r.minX, r.minY, w, h);
  };
  if (region === unchanged) {
    // Already on the canvas.
  } else if (region) {
    // WebKit counts a clipped draw as changing all it would cover: the frame is drawn whole off
    // screen and only the region copied onto the board, so that alone is repainted. The frame is
    // opaque (the board's colour beneath all), so the copy gives its bytes exactly.
    const spare = f.spare();
    f.render(spare);
    copy(spare.canvas, region);
  } else if (standing && standing !== unchanged) {
    const spare = f.spare();
    f.render(spare);
    const { width, height } = ctx.canvas;
    copy(
      spare.canvas,
      f.baseUnchanged() ? standing : { minX: 0, minY: 0, maxX: width, maxY: height },
    );
  } else {
    f.render(ctx);
  }
  return standing !== null && standing !== unchanged;
}
