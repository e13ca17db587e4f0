// The board canvas's controller: each press handed to the gesture its owner starts, panning and
// pinching the note's view (kept in the application's views), and the draw of each frame the
// pacer asks for. The React component only mounts it and mirrors the three bits of
// UI state (zoom chip, hint chip, selection).
import {
  pageItems,
  type AngleItem,
  type Item,
  type MeasureSettings,
  type Page,
  type Theme,
} from "../../document/model";
import { outlineListener } from "../ink/outline";
import { drawWritingFrame, liveReach, shownFrame, shownMove, type ShownFrame } from "./fastpath";
import { gestureAt, type Gesture, type GestureBoard } from "./tools";
import { drawOverlays, liveItems, selectionFrame } from "./toolOverlays";
import { animationFrames, FramePacer, type FrameScheduler } from "./pacer";
import { imageLoadListener } from "../render/pictures";
import { sceneItems } from "./moves";
import type { Scene } from "../render/draw";
import { createSceneRenderer, type SceneRenderer } from "../render/scene";
import { SpareFrame } from "../render/spare";
import { nextTask, timeouts, type Later, type Soon } from "../base/tasks";
import { MovedFrame, showState } from "../render/movedFrame";
import { amendWhenFetched, SeenStrokes, type SeenStroke, type TrailHost } from "./trail";
import type { Bounds } from "../shapes/bounds";
import type { Tool } from "./tool";
import { removeById, type ItemEdit, type PointerAction } from "./pointerActions";
import { toWorld, wheelView, type CanvasSize, type PageView, type ScreenPoint } from "../base/view";
import { Panning } from "./panning";
import type { NoteViews } from "../base/noteViews";

export interface BoardProps extends TrailHost {
  page: Page;
  theme: Theme | string;
  tool: Tool;
  color: string;
  size: number;
  onCommit: (edit: ItemEdit) => void;
  onPointerStart?: () => void;
  /** Each note's view and the canvas's size, held by the application. */
  views: NoteViews;
  measure?: MeasureSettings | null;
}

/** UI state the component renders; the controller tells it when they change. */
export interface BoardUi {
  setZoomLevel(zoom: number): void;
  setShowArmHint(show: boolean): void;
  setSelectedId(id: string | null): void;
}

/**
 * Wheel events closer together than this count as one burst: the board shows its kept layers moved
 * until the wheel has rested this long, then draws the exact frame. Notches of a wheel or a
 * touchpad's scroll arrive well within it.
 */
const wheelSettleMs = 150;

export { movesOf } from "./moves";

export class BoardController implements GestureBoard {
  props: BoardProps;
  canvas: HTMLCanvasElement | null = null;
  size: CanvasSize = { w: 0, h: 0, dpr: 1 };
  /** Each pointer's gesture, from its press to its release. */
  readonly gestures = new Map<number, Gesture>();
  /** The records the gestures draw live, by pointer. */
  readonly actions = new Map<number, PointerAction>();
  private readonly seen = new SeenStrokes();
  /** The gesture ending now committed an edit. */
  private committed = false;
  /** When each pointer went down. */
  private readonly pressTimes = new Map<number, number>();
  private readonly pans = new Panning();
  pendingAngle: AngleItem | null = null;
  selectedId: string | null = null;
  /** Until this clock time a wheel burst counts as under way. */
  wheelUntil = -Infinity;
  readonly renderer: SceneRenderer;
  private readonly pacer: FramePacer;
  private shown: ShownFrame | null = null;
  /** Frames the board has shown, and the inputs it had taken by the last of them: marks for tests. */
  private framesShown = 0;
  private inputsTaken = 0;
  /** The canvas shown moved by a CSS transform over its underlay instead of drawn anew. */
  private moved: MovedFrame | null = null;
  readonly spare = new SpareFrame();
  /** Device pixels the live strokes covered in the frame last drawn, when exact; max exclusive. */
  private liveRect: Bounds | null = null;

  constructor(
    props: BoardProps,
    private readonly ui: BoardUi,
    frames: FrameScheduler = animationFrames,
    private readonly clock: () => number = () => performance.now(),
    renderer?: SceneRenderer,
    later: Later = timeouts,
    soon: Soon = nextTask,
  ) {
    this.renderer = renderer ?? createSceneRenderer({ now: clock });
    this.props = props;
    this.pacer = new FramePacer(this, frames, clock, later, soon);
  }

  /** The animation frame asked for, 0 when none is. */
  get frame(): number {
    return this.pacer.frame;
  }

  /** Pointers hold an action (a pan aside). */
  acting(): boolean {
    return this.actions.size > 0;
  }

  /** Pointers hold an action or a pan. */
  handsOn(): boolean {
    return this.actions.size > 0 || this.pans.active;
  }

  // ---- view ----------------------------------------------------------------------------------

  currentView(): PageView {
    return this.props.views.view(this.props.page.id);
  }

  setView(view: PageView): void {
    const v = this.props.views.setView(this.props.page.id, view);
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
    return this.pans.active || this.clock() < this.wheelUntil;
  }

  // ---- drawing -------------------------------------------------------------------------------

  get requestDraw(): () => void {
    return this.pacer.requestDraw;
  }

  scene(): Scene {
    const { page, theme, measure } = this.props;
    const { w, h, dpr } = this.size;
    const { live, hidden } = liveItems(this.actions.values(), this.pendingAngle);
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

  selectionFrame(): Bounds | null {
    const { tool, page } = this.props;
    const { selectedId, actions } = this;
    return selectionFrame({ tool, page, selectedId, actions, view: this.currentView() });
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
    const drawable = measured && ctx.canvas.width > 0 && ctx.canvas.height > 0;
    // Read once: a wheel burst ends by the clock, and a frame shown moved is never the settled one.
    const moving = this.isMoving();
    if (drawable && !this.moveShown(scene, moving)) {
      this.moved?.rest();
      this.drawFrame(ctx, scene, moving);
      this.shown = this.shownOf(scene);
    }
    if (drawable) this.framesShown++;
    // What the frame shows, for whoever watches the board from outside (tests, benchmarks).
    showState(ctx.canvas, {
      view: scene.view,
      settled: measured && !this.renderer.pending && !moving,
      frame: this.framesShown,
      input: this.inputsTaken,
    });
  }

  private shownOf(scene: Scene): ShownFrame {
    return shownFrame(scene, this.props, this.selectedId);
  }

  /** Shows the frame last drawn moved onto this one, per the fast path; says whether it did. */
  private moveShown(scene: Scene, moving: boolean): boolean {
    const gesture = { moving, acting: this.actions.size > 0 };
    const move = shownMove(this.shown, this.shownOf(scene), scene, gesture);
    if (!move || !this.canvas || !this.moved) return false;
    const wheel = !this.pans.active;
    const note = this.props.page.id;
    if (wheel && this.renderer.exactAt(this.canvas, scene, note)) {
      // The exact frame of the view, filled between the burst's frames: drawn, or already shown.
      if (!this.moved.isMoved && move.from === move.to) {
        this.requestDraw();
        return true;
      }
      return false;
    }
    this.moved.show({ ...move, picture: this.renderer.overview.shown() });
    // A wheel burst ends without an event of its own.
    if (wheel) this.requestDraw();
    // Zoomed in from the frame shown, the view holds a part of what it did: its exact layers fill
    // in a task or two between the burst's frames. Zoomed out they are the whole note, and would
    // only hold up the burst's frames, which the strips already complete.
    if (wheel && move.to.zoom > move.from.zoom) this.pacer.scheduleFillView(this.fillView);
    return true;
  }

  /** One slice of the exact layers of a wheel burst's view; says whether to go on. */
  private readonly fillView = (deadline: number): boolean => {
    const canvas = this.canvas;
    if (!canvas || this.pans.active || this.actions.size > 0 || !this.isMoving()) {
      return false;
    }
    if (!this.renderer.fillView(canvas, this.scene(), this.props.page.id, deadline)) return true;
    this.requestDraw();
    return false;
  };

  /** The canvas's rectangle where it lies, whatever transform a gesture shows it moved by. */
  canvasRect(): DOMRect | undefined {
    return this.moved?.rect() ?? this.canvas?.getBoundingClientRect();
  }

  private drawFrame(ctx: CanvasRenderingContext2D, scene: Scene, moving: boolean): void {
    this.pacer.drawing();
    const inexact = this.renderer.pending || moving;
    const writing = {
      shown: this.shown,
      now: this.shownOf(scene),
      scene,
      actions: [...this.actions.values()],
      liveRect: this.liveRect,
      canvas: ctx.canvas,
    };
    const note = this.props.page.id;
    const standing = drawWritingFrame({
      ctx,
      writing,
      inexact,
      render: (target) => this.renderer.render(target, scene, { moving, note }),
      spare: () => this.spare.frame(ctx.canvas),
      baseUnchanged: () => this.renderer.baseUnchanged,
    });
    const exact = !this.renderer.pending && !moving;
    this.liveRect = exact || standing ? liveReach(scene, ctx.canvas) : null;
    // A wheel burst ends without an event of its own, and the exact layers fill in over frames,
    // or between them (the fill then asks for its frames) while the board rests.
    const fillsBetween = this.renderer.pending && !moving && this.pacer.fillsBetweenFrames();
    if ((this.renderer.pending && !fillsBetween) || (moving && !this.pans.active)) {
      this.requestDraw();
    }
    if ((this.renderer.pending || this.renderer.overview.pending) && !moving) {
      this.pacer.scheduleFill();
    }
    this.pacer.schedulePrepare();
    drawOverlays(ctx, scene, this.props.tool, this.gestures, this.actions, this.selectionFrame());
  }

  /** A resize report: new backing store, drawn at once because resizing cleared it. */
  resize(w: number, h: number, dpr: number): void {
    const d = dpr > 0 && Number.isFinite(dpr) ? dpr : 1;
    this.size = { w, h, dpr: d };
    this.props.views.setSize(this.size);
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
      this.moved?.rest();
      const r = canvas.getBoundingClientRect();
      this.resize(r.width, r.height, window.devicePixelRatio || 1);
    });
    observer.observe(canvas);
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      this.handleWheel(e);
    };
    // Beneath the moved canvas too: a zoom out may leave the pointer over the bare view.
    const wheeled = under ? [canvas, under] : [canvas];
    for (const el of wheeled) el.addEventListener("wheel", wheel, { passive: false });
    return () => {
      observer.disconnect();
      for (const el of wheeled) el.removeEventListener("wheel", wheel);
      if (imageLoadListener.onLoad === this.requestDraw) imageLoadListener.onLoad = () => {};
      if (outlineListener.onReady === this.requestDraw) outlineListener.onReady = () => {};
      this.pacer.stop();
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
    this.inputsTaken++;
    this.pacer.input();
    this.pressTimes.set(e.pointerId, e.timeStamp);
    this.props.onPointerStart?.();
    try {
      this.canvas?.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its events still arrive or end.
    }
    const screen = this.localPoint(e);
    const { pointerId, button, pointerType, pressure } = e;
    const press = { pointerId, button, pointerType, pressure, screen, world: this.toWorld(screen) };
    const gesture = gestureAt(this, press);
    if (!gesture) return;
    this.gestures.set(pointerId, gesture);
    if (gesture.action) this.actions.set(pointerId, gesture.action);
    if (gesture.action?.type === "item") this.seen.start(e);
  }

  handlePointerMove(e: PointerEvent): void {
    this.inputsTaken++;
    this.pacer.input();
    this.gestures.get(e.pointerId)?.move(this, e);
  }

  handlePointerUp(e: PointerEvent): void {
    this.endGesture(e, false);
  }

  handlePointerCancel(e: PointerEvent): void {
    this.endGesture(e, true);
  }

  private endGesture(e: PointerEvent, cancelled: boolean): void {
    this.inputsTaken++;
    this.pacer.input();
    this.pressTimes.delete(e.pointerId);
    const gesture = this.gestures.get(e.pointerId);
    if (!gesture) return;
    this.gestures.delete(e.pointerId);
    this.actions.delete(e.pointerId);
    const seen = this.seen.take(e.pointerId);
    this.committed = false;
    if (cancelled) gesture.cancel(this, e);
    else gesture.up(this, e);
    // A stroke the web view merged positions of is drawn again from the host's trail.
    if (this.committed && seen && gesture.action?.type === "item") {
      this.amendLater(gesture.action, seen);
    }
  }

  // ---- the board as a gesture sees it --------------------------------------------------------

  get view(): PageView {
    return this.currentView();
  }

  get items(): readonly Item[] {
    return sceneItems(this.props.page);
  }

  get tool(): Tool {
    return this.props.tool;
  }

  get chosenColor(): string {
    return this.props.color;
  }

  get chosenSize(): number {
    return this.props.size;
  }

  get panning(): boolean {
    return this.pans.active;
  }

  pressedAt(pointerId: number): number {
    return this.pressTimes.get(pointerId) ?? -Infinity;
  }

  commit(edit: ItemEdit): void {
    this.committed = true;
    this.props.onCommit(edit);
  }

  sampled(pointerId: number, sample: PointerEvent): void {
    this.seen.add(pointerId, sample);
  }

  startPan(id: number, p: ScreenPoint): void {
    this.pans.start(id, p, this.currentView());
  }

  panTo(id: number, p: ScreenPoint): void {
    const next = this.pans.to(id, p);
    if (next) this.setView(next);
  }

  endPan(id: number): void {
    this.pans.end(id, this.currentView());
    // The gesture may have settled: the next frame starts the exact redraw.
    this.requestDraw();
  }

  /** Asks the host for what the web view merged away; the stroke is in and drawn meanwhile. */
  private amendLater(action: PointerAction, seen: SeenStroke): void {
    const rect = this.canvasRect();
    const view = this.currentView();
    amendWhenFetched(action, seen, this.props, view.zoom, (x, y) => {
      const p = this.localPoint({ clientX: x, clientY: y }, rect);
      return toWorld(view, p.x, p.y);
    });
  }

  handleWheel(e: WheelEvent): void {
    this.inputsTaken++;
    this.pacer.input();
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
