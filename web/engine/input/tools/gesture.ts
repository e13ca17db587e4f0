// What the gestures that draw share: each sample of a move extends the record drawn live, and the
// release turns it into an edit of the note (or drops it) and may leave an angle waiting.
import type { AngleItem, Item } from "../../../document/model";
import { movesOf } from "../moves";
import type { ItemEdit, PointerAction } from "../pointerActions";
import type { Tool } from "../tool";
import { toWorld } from "../../base/view";
import type { Gesture, GestureBoard } from "./types";

export interface MoveSample {
  world: [number, number];
  screen: [number, number];
  pressure: number;
}

/** Where and over what a pointer is released. */
export interface Release {
  /** Unrounded world point of the release. */
  world: [number, number];
  zoom: number;
  /** The note shown at the release. */
  items: readonly Item[];
  /** The tool chosen at the release. */
  tool: Tool;
}

export interface ReleaseResult {
  edit?: ItemEdit;
  /** Set when the waiting angle changes: the new one, or null when none waits any more. */
  pendingAngle?: AngleItem | null;
}

export const done = "done";

/** A gesture that follows its pointer's samples with a record the frame draws live. */
export abstract class FollowGesture<A extends PointerAction, S extends string> implements Gesture {
  abstract state: S | typeof done;

  constructor(readonly action: A) {}

  /** One sample of the pointer's move. */
  abstract step(s: MoveSample, zoom: number): void;

  /** What the release does to the note and to the waiting angle; `r.items` is the note shown. */
  abstract finish(r: Release): ReleaseResult;

  move(board: GestureBoard, e: PointerEvent): void {
    if (this.state === done) return;
    const events = movesOf(e, board.pressedAt(e.pointerId));
    const rect = board.canvasRect();
    const view = board.view;
    for (const ev of events) {
      const p = board.localPoint(ev, rect);
      const world = toWorld(view, p.x, p.y);
      board.sampled(e.pointerId, ev);
      this.step({ world, screen: [p.x, p.y], pressure: ev.pressure }, view.zoom);
    }
    board.requestDraw();
  }

  up(board: GestureBoard, e: PointerEvent): void {
    if (this.state === done) return;
    const view = board.view;
    const p = board.localPoint(e);
    const { edit, pendingAngle } = this.finish({
      world: toWorld(view, p.x, p.y),
      zoom: view.zoom,
      items: board.items,
      tool: board.tool,
    });
    this.state = done;
    if (pendingAngle !== undefined) board.setPendingAngle(pendingAngle);
    if (edit) board.commit(edit);
    board.requestDraw();
  }

  /** A cancelled gesture keeps what it drew, as a release there would. */
  cancel(board: GestureBoard, e: PointerEvent): void {
    this.up(board, e);
  }
}
