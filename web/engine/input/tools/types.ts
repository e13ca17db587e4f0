// What a tool is to the board: how the board looks under it, and the gesture a press with it
// starts, which then holds the pointer from its press to its release.
import type { AngleItem, Item } from "../../../document/model";
import type { Bounds } from "../../shapes/bounds";
import type { ItemEdit, PointerAction } from "../pointerActions";
import type { Tool } from "../tool";
import type { Scene } from "../../render/draw";
import type { PageView, ScreenPoint } from "../../base/view";

/** A press as a tool sees it, where it lies on the screen and on the board. */
export interface Press {
  readonly pointerId: number;
  readonly button: number;
  readonly pointerType: string;
  readonly pressure: number;
  readonly screen: ScreenPoint;
  /** Unrounded world point of the press. */
  readonly world: [number, number];
}

/** The board as a gesture reads and changes it, from its press to its release. */
export interface GestureBoard {
  readonly view: PageView;
  /** The note shown now. */
  readonly items: readonly Item[];
  /** The tool chosen now: it may have changed since the press. */
  readonly tool: Tool;
  /** The colour and size chosen now, which a new item takes. */
  readonly chosenColor: string;
  readonly chosenSize: number;
  readonly selectedId: string | null;
  /** The angle whose first arm waits for the second drag, if any. */
  readonly pendingAngle: AngleItem | null;
  /** A pointer pans the board. */
  readonly panning: boolean;
  selectionFrame(): Bounds | null;
  select(id: string | null): void;
  setPendingAngle(angle: AngleItem | null): void;
  commit(edit: ItemEdit): void;
  startPan(pointerId: number, p: ScreenPoint): void;
  panTo(pointerId: number, p: ScreenPoint): void;
  endPan(pointerId: number): void;
  localPoint(e: { clientX: number; clientY: number }, rect?: DOMRect): ScreenPoint;
  /** The canvas's rectangle, read once for all the samples of a move. */
  canvasRect(): DOMRect | undefined;
  /** When the pointer went down: a move's samples from before then are another stroke's. */
  pressedAt(pointerId: number): number;
  /** Each sample a gesture took from a move, as the web view delivered it. */
  sampled(pointerId: number, sample: PointerEvent): void;
  requestDraw(): void;
}

/**
 * One pointer's gesture, made at its press by the tool that took it. It keeps that owner to its
 * release or cancel, whatever tool or note is chosen meanwhile; after either it is done and
 * ignores what follows.
 */
export interface Gesture {
  /** Where the gesture stands; each gesture names its own states, "done" ends them all. */
  readonly state: string;
  /** The record the frame draws live while the gesture runs; a pan has none. */
  readonly action: PointerAction | null;
  move(board: GestureBoard, e: PointerEvent): void;
  up(board: GestureBoard, e: PointerEvent): void;
  cancel(board: GestureBoard, e: PointerEvent): void;
  /** Draws what the gesture shows over each frame, in CSS pixels. */
  drawOver?(ctx: CanvasRenderingContext2D, scene: Scene): void;
}

export interface ToolModule {
  /** The canvas's cursor while the tool is chosen. */
  readonly cursor: string;
  /** Every press the tool does not take pans the board. */
  readonly pans?: boolean;
  /** The selected item shows its frame. */
  readonly showsSelection?: boolean;
  /**
   * The gesture a press with the tool starts, or null for none. `first` is a primary press
   * while no pointer pans; the others reach the tool only where no other rule took them.
   */
  press(board: GestureBoard, p: Press, first: boolean): Gesture | null;
  /**
   * Draws what the tool shows over each frame while it is chosen, in CSS pixels; `frame` is the
   * selection's frame on the screen, when the tool shows one.
   */
  drawOver?(
    ctx: CanvasRenderingContext2D,
    scene: Scene,
    actions: ReadonlyMap<number, PointerAction>,
    frame: Bounds | null,
  ): void;
}
