// A panning pointer: the hand's presses, the middle and right buttons with every tool, and the
// select tool's press on empty board. Two of them at once pinch.
import type { Gesture, GestureBoard, Press } from "./types";

class PanGesture implements Gesture {
  state: "panning" | "done" = "panning";
  readonly action = null;

  constructor(private readonly pointerId: number) {}

  move(board: GestureBoard, e: PointerEvent): void {
    if (this.state === "panning") board.panTo(this.pointerId, board.localPoint(e));
  }

  up(board: GestureBoard): void {
    if (this.state !== "panning") return;
    this.state = "done";
    board.endPan(this.pointerId);
  }

  cancel(board: GestureBoard): void {
    this.up(board);
  }
}

export function startPan(board: GestureBoard, p: Press): Gesture {
  board.startPan(p.pointerId, p.screen);
  return new PanGesture(p.pointerId);
}
