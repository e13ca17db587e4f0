// The board canvas's controller: per-note views, press routing, panning and pinching, the
// pointer actions of the tools, and the one draw per animation frame. The React component only
// mounts it and mirrors the three bits of UI state (zoom chip, hint chip, selection).
import {
  drawableItems,
  pageItems,
  type AngleItem,
  type Item,
  type MeasureSettings,
  type Page,
  type Theme,
} from "../document/model";
import { outlineListener } from "./outline";
import { computeBounds } from "./bounds";
import { pixelRect, unionOf, type PixelRect } from "./patch";
import { imageLoadListener } from "./pictures";
import { inkLayer, picturesOf, touchCanvas, type Scene } from "./render";
import { createSceneRenderer, type SceneRenderer } from "./scene";
import { nextTask, timeouts, type Later, type Soon } from "./tasks";
import { MovedFrame, showPicture, showState } from "./underlay";
import {
  dragMove,
  dragRelease,
  drawEraserCircle,
  drawPictureFrames,
  drawSelectionFrame,
  frameOf,
  imageHandleAt,
  imageMove,
  imageRelease,
  selectPress,
  selectedItem,
  type Rect,
} from "./selection";
import {
  finishDrawing,
  moveDrawing,
  removeById,
  startAction,
  type ItemEdit,
  type PointerAction,
} from "./tools";
import {
  clampZoom,
  defaultView,
  makeAnchor,
  panPinchView,
  toWorld,
  viewportOf,
  wheelView,
  type CanvasSize,
  type PageView,
  type PinchAnchor,
  type ScreenPoint,
  type Viewport,
} from "./view";

export interface BoardProps {
  page: Page;
  theme: Theme | string;
  tool: string;
  color: string;
  size: number;
  onCommit: (edit: ItemEdit) => void;
  onPointerStart?: () => void;
  viewportRef: { current: Viewport };
  measure?: MeasureSettings | null;
}

/** UI state the component renders; the controller tells it when they change. */
export interface BoardUi {
  setZoomLevel(zoom: number): void;
  setShowArmHint(show: boolean): void;
  setSelectedId(id: string | null): void;
}

export type { Later, Soon } from "./tasks";

export interface FrameScheduler {
  request(cb: () => void): number;
  cancel(id: number): void;
}

const animationFrames: FrameScheduler = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};

/**
 * Layer drawing per task while a note fills between frames: under a 60 Hz frame, so a press or a
 * key that comes meanwhile waits less than a frame for its turn.
 */
export const fillSliceMs = 12;
/**
 * A fill goes on between frames only once the board has had no input this long: while a hand is
 * on it the frames keep their own half-frame budget and the rest of the page's time is the hand's.
 */
export const fillAfterInputMs = 100;
/**
 * While a note fills between frames, a frame shows how far it got this often, and the fill waits
 * for it: where a frame repaints the whole window (tens of ms in some web views) a frame per slice
 * would cost more than the slices themselves.
 */
export const fillShowEveryMs = 400;

/**
 * How long the board must have had no input before the renderer makes a buffer a later frame
 * needs: making one holds the page for a moment, which nobody sees while no hand is on the board,
 * and a hand that just lifted rarely comes back this fast.
 */
export const prepareAfterMs = 250;
/** Between two buffers made in a row: a few frames, so a note's first fill goes on meanwhile. */
export const prepareGapMs = 50;

/**
 * Wheel events closer together than this count as one burst: the board shows its kept layers moved
 * until the wheel has rested this long, then draws the exact frame. Notches of a wheel or a
 * touchpad's scroll arrive well within it.
 */
export const wheelSettleMs = 150;

/** The mouse's primary button. */
const primaryButton = 0;
const middleButton = 1;
const rightButton = 2;

// Scene items are the drawable records; the list is kept per stored list so the renderer's cache
// sees the same object frame after frame.
const drawableLists = new WeakMap<object, Item[]>();
function sceneItems(page: Page): Item[] {
  const raw = pageItems(page);
  let list = drawableLists.get(raw);
  if (!list) {
    list = drawableItems(page);
    drawableLists.set(raw, list);
  }
  return list;
}

/** Strokes lifted at once that a writing frame still redraws in their reach alone. */
export const maxLiftedStrokes = 16;

const isInk = (item: { kind: unknown }): boolean =>
  item.kind === "pen" || item.kind === "highlighter";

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
  return added.every((i) => typeof i === "object" && i !== null && isInk(i)) ? added : null;
}

const unchanged: PixelRect = Object.freeze({ x0: 0, y0: 0, x1: 0, y1: 0 });

/** What the canvas's pixels show: the frame last drawn and what it was drawn from. */
interface ShownFrame {
  view: PageView;
  items: readonly unknown[];
  page: Page;
  theme: string;
  measure: MeasureSettings | null | undefined;
  w: number;
  h: number;
  dpr: number;
  tool: string;
  selectedId: string | null;
}

/**
 * The samples of a move since `since` (the pointer's last sample taken): its coalesced ones from
 * then up to the event itself, which ends them. A web view that held moves while the page was busy
 * (WebKit, as a large board opens) can add samples of other strokes, from before the pointer went
 * down or later than the event; taken in, they would bend the stroke across the board.
 */
export function movesOf(e: PointerEvent, since: number): readonly PointerEvent[] {
  const coalesced = typeof e.getCoalescedEvents === "function" ? e.getCoalescedEvents() : [];
  const own = coalesced.filter((c) => c.timeStamp > since && c.timeStamp <= e.timeStamp);
  const last = own[own.length - 1];
  return last !== undefined && last.clientX === e.clientX && last.clientY === e.clientY
    ? own
    : [...own, e];
}

export class BoardController {
  props: BoardProps;
  canvas: HTMLCanvasElement | null = null;
  size: CanvasSize = { w: 0, h: 0, dpr: 1 };
  readonly views = new Map<string, PageView>();
  readonly actions = new Map<number, PointerAction>();
  /** When each pointer's last sample was taken: a move's samples go on from there. */
  private readonly sampledAt = new Map<number, number>();
  readonly panPointers = new Map<number, ScreenPoint>();
  pinch: PinchAnchor | null = null;
  pendingAngle: AngleItem | null = null;
  selectedId: string | null = null;
  frame = 0;
  /** Until this clock time a wheel burst counts as under way. */
  wheelUntil = -Infinity;
  readonly renderer: SceneRenderer;
  private cancelPrepare: (() => void) | null = null;
  /** A fill task is queued. */
  private filling = false;
  /** Clock time of the last frame drawn. */
  private frameAt = -Infinity;
  /** Clock time of the last pointer or wheel event. */
  private inputAt = -Infinity;
  private shown: ShownFrame | null = null;
  /** The canvas shown moved by a CSS transform over its underlay instead of drawn anew. */
  private moved: MovedFrame | null = null;
  private spare: CanvasRenderingContext2D | null = null;
  /** The size the spare frame and its ink layer were first drawn at, each. */
  private spareReady = ["", ""];
  /** Device pixels the live strokes covered in the frame last drawn, when it was exact. */
  private liveRect: PixelRect | null = null;

  constructor(
    props: BoardProps,
    private readonly ui: BoardUi,
    private readonly frames: FrameScheduler = animationFrames,
    private readonly clock: () => number = () => performance.now(),
    renderer?: SceneRenderer,
    private readonly later: Later = timeouts,
    private readonly soon: Soon = nextTask,
  ) {
    this.renderer = renderer ?? createSceneRenderer({ now: clock });
    this.props = props;
  }

  // ---- view ----------------------------------------------------------------------------------

  currentView(): PageView {
    const id = this.props.page.id;
    let v = this.views.get(id);
    if (!v) {
      v = defaultView;
      this.views.set(id, v);
    }
    return v;
  }

  setView(view: PageView): void {
    const v = { x: view.x, y: view.y, zoom: clampZoom(view.zoom) };
    this.views.set(this.props.page.id, v);
    this.ui.setZoomLevel(v.zoom);
    this.requestDraw();
  }

  localPoint(e: { clientX: number; clientY: number }, rect?: DOMRect): ScreenPoint {
    const r = rect ?? this.canvasRect();
    return { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) };
  }

  toWorld(p: ScreenPoint): [number, number] {
    return toWorld(this.currentView(), p.x, p.y);
  }

  /** A pan, pinch or wheel burst is under way: frames show the kept layers moved. */
  isMoving(): boolean {
    return this.panPointers.size > 0 || this.clock() < this.wheelUntil;
  }

  isPanGesture(e: { button: number }): boolean {
    return this.props.tool === "hand" || e.button === middleButton || e.button === rightButton;
  }

  resetPanAnchor(): void {
    this.pinch = makeAnchor([...this.panPointers.values()], this.currentView());
  }

  // ---- drawing -------------------------------------------------------------------------------

  requestDraw = (): void => {
    if (this.frame !== 0) return;
    this.frame = this.frames.request(() => {
      this.frame = 0;
      this.draw();
    });
  };

  scene(): Scene {
    const { page, theme, measure } = this.props;
    const { w, h, dpr } = this.size;
    const live: Item[] = [];
    const hidden = new Set<string>();
    let angleRunning = false;
    for (const a of this.actions.values()) {
      live.push(a.item);
      if (a.type === "drag" || a.type === "image") hidden.add(a.orig.id);
      if (a.type === "angle") angleRunning = true;
    }
    if (this.pendingAngle && !angleRunning) live.push(this.pendingAngle);
    return {
      // The stored list as it is: the renderer skips what it cannot draw as it reaches it, so a
      // freshly loaded note's first frame does not wait for every item to be checked.
      items: pageItems(page),
      live,
      hidden,
      theme: theme as Theme,
      background: page.background,
      view: this.currentView(),
      width: w,
      height: h,
      dpr,
      measure,
    };
  }

  selectionFrame(): Rect | null {
    if (this.props.tool !== "select" || this.selectedId === null) return null;
    const item = selectedItem(this.selectedId, sceneItems(this.props.page), this.actions.values());
    return item ? frameOf(item, this.currentView()) : null;
  }

  draw(): void {
    const canvas = this.canvas;
    const ctx = canvas?.getContext("2d");
    if (!ctx) return;
    const scene = this.scene();
    // A board of no width or height has an empty backing store, which drawImage refuses. Until
    // the first size report the canvas has its default backing store: layers drawn at that size
    // would stand in, moved, for the whole first fill of a full note, showing it blank meanwhile.
    const measured = scene.width > 0 && scene.height > 0;
    if (measured && ctx.canvas.width > 0 && ctx.canvas.height > 0 && !this.moveShown(scene)) {
      this.unmoveShown();
      this.drawFrame(ctx, scene);
      this.shown = this.shownOf(scene);
    }
    // What the frame shows, for whoever watches the board from outside (tests, benchmarks).
    showState(ctx.canvas, scene.view, measured && !this.renderer.pending && !this.isMoving());
    this.props.viewportRef.current = viewportOf(scene.view, scene.width, scene.height);
  }

  private shownOf(scene: Scene): ShownFrame {
    const { page, theme, measure, tool } = this.props;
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
      selectedId: this.selectedId,
    };
  }

  /**
   * During a pan, pinch or wheel burst with nothing drawn or dragged, the frame last drawn is
   * moved and scaled onto the current view by a CSS transform: the web view composites it again
   * and paints nothing, which is what brings a gesture frame to the display's rate where a
   * window-sized repaint costs several frames. The exact frame is drawn once the gesture settles.
   * Says whether it did so.
   */
  private moveShown(scene: Scene): boolean {
    const s = this.shown;
    const canvas = this.canvas;
    if (!s || !canvas || !this.isMoving() || this.actions.size > 0 || scene.live.length > 0) {
      return false;
    }
    const { page, theme, measure, tool } = this.props;
    const same =
      s.page === page &&
      s.items === scene.items &&
      s.theme === String(theme) &&
      s.measure === measure &&
      s.tool === tool &&
      s.selectedId === this.selectedId &&
      s.w === scene.width &&
      s.h === scene.height &&
      s.dpr === scene.dpr;
    if (!same || !this.moved) return false;
    this.moved.show({
      from: s.view,
      to: scene.view,
      dpr: scene.dpr,
      background: String(scene.background),
      theme: s.theme,
      picture: this.renderer.overview.shown(),
    });
    // A wheel burst ends without an event of its own.
    if (this.panPointers.size === 0) this.requestDraw();
    return true;
  }

  private unmoveShown(): void {
    this.moved?.rest();
  }

  /** The canvas's rectangle where it lies, whatever transform a gesture shows it moved by. */
  canvasRect(): DOMRect | undefined {
    return this.moved?.rect() ?? this.canvas?.getBoundingClientRect();
  }

  /**
   * While only pen or highlighter strokes are under way or just lifted, on an exact frame of the
   * same view, all that changes on the canvas lies within their reach now and a frame ago (whole
   * device pixels): only that region of the board is drawn anew, and the web view repaints and
   * shows that alone, not the window.
   */
  private writingRegion(scene: Scene): PixelRect | null {
    const s = this.shown;
    const c = this.canvas;
    const inking =
      this.actions.size === scene.live.length &&
      [...this.actions.values()].every((a) => a.type === "item" && isInk(a.item));
    // The inking tools draw no overlays of their own over the frame.
    const { page, tool } = this.props;
    if (!inking || (tool !== "pen" && tool !== "highlighter")) return null;
    if (!c || !s || this.renderer.pending || this.isMoving()) return null;
    const same =
      s.view === scene.view &&
      s.page.id === page.id &&
      s.page.background === page.background &&
      s.theme === String(this.props.theme) &&
      s.measure === this.props.measure &&
      s.tool === tool &&
      s.selectedId === this.selectedId &&
      s.w === scene.width &&
      s.h === scene.height &&
      s.dpr === scene.dpr &&
      scene.hidden.size === 0;
    if (!same) return null;
    const added = lifted(s.items, scene.items);
    // A stroke lifted carries no label unless every item is labelled.
    if (added === null || (added.length > 0 && this.props.measure?.show === true)) return null;
    // Nothing drawn, nothing lifted, nothing left of a stroke, no picture that may have loaded:
    // the canvas shows this frame already.
    if (scene.live.length === 0 && added.length === 0 && !this.liveRect) {
      return picturesOf(scene.items).length === 0 ? unchanged : null;
    }
    const reach = unionOf([...scene.live, ...added].map(computeBounds));
    const now = pixelRect(reach, scene, c.width, c.height);
    const before = this.liveRect;
    if (!now) return before;
    if (!before) return now;
    return {
      x0: Math.min(now.x0, before.x0),
      y0: Math.min(now.y0, before.y0),
      x1: Math.max(now.x1, before.x1),
      y1: Math.max(now.y1, before.y1),
    };
  }

  /** An off-screen canvas of the board's size that writing frames are drawn on whole. */
  private spareFrame(target: HTMLCanvasElement): CanvasRenderingContext2D {
    let spare = this.spare;
    if (!spare) {
      spare = document.createElement("canvas").getContext("2d")!;
      this.spare = spare;
    }
    if (spare.canvas.width !== target.width) spare.canvas.width = target.width;
    if (spare.canvas.height !== target.height) spare.canvas.height = target.height;
    return spare;
  }

  /** Makes the spare frame and then its ink layer at the board's size; says whether it made one. */
  private prepareSpare(target: HTMLCanvasElement): boolean {
    if (target.width === 0 || target.height === 0) return false;
    const size = `${target.width}x${target.height}`;
    const spare = this.spareFrame(target).canvas;
    const canvases = [spare, inkLayer(spare)];
    for (const [i, c] of canvases.entries()) {
      if (this.spareReady[i] === size) continue;
      touchCanvas(c);
      this.spareReady[i] = size;
      return true;
    }
    return false;
  }

  private drawFrame(ctx: CanvasRenderingContext2D, scene: Scene): void {
    const moving = this.isMoving();
    this.frameAt = this.clock();
    const region = this.writingRegion(scene);
    if (region === unchanged) {
      // Already on the canvas.
    } else if (region) {
      // WebKit counts a clipped draw as changing all it would cover: the frame is drawn whole off
      // screen and only the region copied onto the board, so that alone is repainted. The frame is
      // opaque (the board's colour beneath all), so the copy gives its bytes exactly.
      const spare = this.spareFrame(ctx.canvas);
      this.renderer.render(spare, scene, { moving, note: this.props.page.id });
      const w = region.x1 - region.x0;
      const h = region.y1 - region.y0;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(spare.canvas, region.x0, region.y0, w, h, region.x0, region.y0, w, h);
    } else {
      this.renderer.render(ctx, scene, { moving, note: this.props.page.id });
    }
    const live = unionOf(scene.live.filter((i) => i.kind !== "image").map(computeBounds));
    this.liveRect =
      this.renderer.pending || moving
        ? null
        : pixelRect(live, scene, ctx.canvas.width, ctx.canvas.height);
    // A wheel burst ends without an event of its own, and the exact layers fill in over frames.
    if (this.renderer.pending || (moving && this.panPointers.size === 0)) this.requestDraw();
    if ((this.renderer.pending || this.renderer.overview.pending) && !moving) this.scheduleFill();
    this.schedulePrepare();
    ctx.setTransform(scene.dpr, 0, 0, scene.dpr, 0, 0);
    if (this.props.tool === "hand") {
      // The note's pictures are kept per list: a pan frame does not walk every stroke.
      drawPictureFrames(ctx, picturesOf(scene.items), this.actions.values(), scene.view);
    }
    const frame = this.selectionFrame();
    if (frame) drawSelectionFrame(ctx, frame);
    for (const a of this.actions.values()) {
      if (a.type === "erase") {
        drawEraserCircle(ctx, a.screen, a.item.size, scene.view.zoom, String(scene.theme));
      }
    }
  }

  /**
   * While layers fill and nothing else is asked, the page's time between frames goes to the fill
   * a task at a time, each a slice of under a frame, so input is still answered within a frame;
   * a frame every `fillShowEveryMs` shows how far it got. With input or a gesture the frames alone
   * go on with it.
   */
  private scheduleFill(): void {
    if (this.filling) return;
    this.filling = true;
    this.soon(() => {
      const quiet = this.clock() - this.inputAt;
      const busy = this.isMoving() || this.actions.size > 0 || quiet < fillAfterInputMs;
      if (this.canvas && busy && !this.renderer.pending) {
        // Frames carry an exact fill on; the note's picture waits until the board rests.
        this.later(() => {
          this.filling = false;
          this.scheduleFill();
        }, fillAfterInputMs);
        return;
      }
      this.filling = false;
      if (!this.canvas || busy) return;
      const exact = this.renderer.pending;
      const more = this.renderer.fillAhead(this.clock() + fillSliceMs);
      showPicture(this.canvas, !this.renderer.overview.pending);
      // The frame asks for the next task once it has shown the progress; the note's picture
      // beside the layers changes nothing on screen.
      if (exact && (!more || this.clock() - this.frameAt >= fillShowEveryMs)) this.requestDraw();
      else if (more || this.renderer.overview.pending) this.scheduleFill();
    });
  }

  /**
   * Once no hand has been on the board for a moment, the renderer makes the buffers later frames
   * need, one per turn; a draw asks again, so a resize is caught up on.
   */
  private schedulePrepare(delay = prepareAfterMs): void {
    if (this.cancelPrepare) return;
    this.cancelPrepare = this.later(() => {
      this.cancelPrepare = null;
      const canvas = this.canvas;
      if (!canvas) return;
      const idle = this.clock() - this.inputAt;
      if (this.actions.size > 0 || this.panPointers.size > 0) {
        this.schedulePrepare();
        return;
      }
      if (idle < prepareAfterMs) {
        this.schedulePrepare(prepareAfterMs - idle);
        return;
      }
      if (this.renderer.prepare(canvas) || this.prepareSpare(canvas)) {
        this.schedulePrepare(prepareGapMs);
      }
    }, delay);
  }

  /** A resize report: new backing store, drawn at once because resizing cleared it. */
  resize(w: number, h: number, dpr: number): void {
    const d = dpr > 0 && Number.isFinite(dpr) ? dpr : 1;
    this.size = { w, h, dpr: d };
    if (this.canvas) {
      this.canvas.width = Math.round(w * d);
      this.canvas.height = Math.round(h * d);
    }
    this.draw();
  }

  attach(canvas: HTMLCanvasElement, under: HTMLElement | null = null): () => void {
    this.canvas = canvas;
    this.moved = new MovedFrame(canvas, under);
    imageLoadListener.onLoad = this.requestDraw;
    outlineListener.onReady = this.requestDraw;
    const observer = new ResizeObserver(() => {
      // The size of the board itself, not of the frame a gesture shows moved.
      this.unmoveShown();
      const r = canvas.getBoundingClientRect();
      this.resize(r.width, r.height, window.devicePixelRatio || 1);
    });
    observer.observe(canvas);
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      this.handleWheel(e);
    };
    canvas.addEventListener("wheel", wheel, { passive: false });
    return () => {
      observer.disconnect();
      canvas.removeEventListener("wheel", wheel);
      if (imageLoadListener.onLoad === this.requestDraw) imageLoadListener.onLoad = () => {};
      if (outlineListener.onReady === this.requestDraw) outlineListener.onReady = () => {};
      if (this.frame !== 0) this.frames.cancel(this.frame);
      this.frame = 0;
      this.cancelPrepare?.();
      this.cancelPrepare = null;
      this.canvas = null;
      this.moved = null;
    };
  }

  // ---- selection and angle state -------------------------------------------------------------

  select(id: string | null): void {
    if (this.selectedId === id) return;
    this.selectedId = id;
    this.ui.setSelectedId(id);
  }

  setPendingAngle(angle: AngleItem | null): void {
    this.pendingAngle = angle;
    this.ui.setShowArmHint(angle !== null);
  }

  /** The tool or the note changed: drop the waiting arm and the selection. */
  resetToolState(): void {
    this.setPendingAngle(null);
    this.select(null);
  }

  /** The note changed: a selected item that is gone is no longer selected. */
  checkSelection(): void {
    const id = this.selectedId;
    // The stored list as it is: a selection only ever comes from a drawable item, and checking
    // every record of a fresh list would cost each edit a pass over the whole note.
    const items: readonly unknown[] = pageItems(this.props.page);
    const has = (i: unknown) => (i as { id?: unknown } | null)?.id === id;
    if (id !== null && !items.some(has)) this.select(null);
    this.requestDraw();
  }

  /** Props that the zoom chip and the frame depend on changed. */
  propsChanged(): void {
    this.ui.setZoomLevel(this.currentView().zoom);
    this.requestDraw();
  }

  // ---- input ---------------------------------------------------------------------------------

  handlePointerDown(e: PointerEvent): void {
    this.inputAt = this.clock();
    this.sampledAt.set(e.pointerId, e.timeStamp);
    this.props.onPointerStart?.();
    try {
      this.canvas?.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its events still arrive or end.
    }
    const p = this.localPoint(e);
    const w = this.toWorld(p);
    const { tool } = this.props;
    const items = sceneItems(this.props.page);
    const noPan = this.panPointers.size === 0;
    if (tool === "select" && e.button === primaryButton && noPan) {
      const res = selectPress(
        p,
        w,
        this.currentView(),
        items,
        this.selectedId,
        this.selectionFrame(),
      );
      if (res.kind === "delete") {
        const id = this.selectedId as string;
        this.select(null);
        this.props.onCommit(removeById(id));
        this.requestDraw();
      } else if (res.kind === "drag") {
        this.select(res.item.id);
        this.actions.set(e.pointerId, { type: "drag", orig: res.item, item: res.item, start: w });
        this.requestDraw();
      } else {
        this.select(null);
        this.startPan(e.pointerId, p);
      }
      return;
    }
    if (tool === "hand" && e.button === primaryButton && noPan) {
      const hit = imageHandleAt(items, this.currentView(), p.x, p.y);
      if (hit) {
        const item = { ...hit.orig };
        this.actions.set(e.pointerId, {
          type: "image",
          mode: hit.mode,
          orig: hit.orig,
          item,
          start: w,
        });
        this.requestDraw();
        return;
      }
    }
    if (this.isPanGesture(e)) {
      this.startPan(e.pointerId, p);
      return;
    }
    if (e.pointerType === "mouse" && e.button !== primaryButton) return;
    const action = startAction({
      tool,
      color: this.props.color,
      size: this.props.size,
      button: e.button,
      pointerType: e.pointerType,
      pressure: e.pressure,
      world: w,
      screen: [p.x, p.y],
      pendingAngle: this.pendingAngle,
    });
    if (action) this.actions.set(e.pointerId, action);
    this.requestDraw();
  }

  private startPan(id: number, p: ScreenPoint): void {
    this.panPointers.set(id, p);
    this.resetPanAnchor();
  }

  handlePointerMove(e: PointerEvent): void {
    this.inputAt = this.clock();
    if (this.panPointers.has(e.pointerId)) {
      this.panPointers.set(e.pointerId, this.localPoint(e));
      if (!this.pinch) return;
      const next = panPinchView(this.pinch, [...this.panPointers.values()]);
      if (next) this.setView(next);
      return;
    }
    const action = this.actions.get(e.pointerId);
    if (!action) return;
    const events = movesOf(e, this.sampledAt.get(e.pointerId) ?? -Infinity);
    this.sampledAt.set(e.pointerId, e.timeStamp);
    const rect = this.canvasRect();
    const view = this.currentView();
    for (const ev of events) {
      const p = this.localPoint(ev, rect);
      const w = toWorld(view, p.x, p.y);
      if (action.type === "drag") dragMove(action, w, view.zoom);
      else if (action.type === "image") imageMove(action, w);
      else moveDrawing(action, { world: w, screen: [p.x, p.y], pressure: ev.pressure }, view.zoom);
    }
    this.requestDraw();
  }

  handlePointerUp(e: PointerEvent): void {
    this.inputAt = this.clock();
    this.sampledAt.delete(e.pointerId);
    if (this.panPointers.delete(e.pointerId)) {
      this.resetPanAnchor();
      // The gesture may have settled: the next frame starts the exact redraw.
      this.requestDraw();
      return;
    }
    const action = this.actions.get(e.pointerId);
    if (!action) return;
    this.actions.delete(e.pointerId);
    let edit: ItemEdit | undefined;
    if (action.type === "drag") {
      edit = dragRelease(action);
    } else if (action.type === "image") {
      edit = imageRelease(action, this.toWorld(this.localPoint(e)), this.currentView().zoom);
    } else {
      const res = finishDrawing(action, sceneItems(this.props.page));
      // A tool changed during the first drag: the arm no longer waits for anything.
      if (res.pendingAngle !== undefined) {
        this.setPendingAngle(this.props.tool === "angle" ? res.pendingAngle : null);
      }
      edit = res.edit;
    }
    if (edit) this.props.onCommit(edit);
    this.requestDraw();
  }

  handleWheel(e: WheelEvent): void {
    this.inputAt = this.clock();
    this.wheelUntil = this.clock() + wheelSettleMs;
    this.setView(wheelView(this.currentView(), e, this.localPoint(e)));
  }

  /** Delete and Backspace remove the selection, except while typing in a field. */
  handleDeleteKey(e: KeyboardEvent): void {
    if (e.key !== "Delete" && e.key !== "Backspace") return;
    const id = this.selectedId;
    if (id === null) return;
    const target = e.target as Element | null;
    if (target && typeof target.closest === "function" && target.closest("input, textarea")) return;
    this.select(null);
    this.props.onCommit(removeById(id));
  }
}
