// Pen, highlighter and magic pen: a press starts a stroke, each sample far enough from the last
// adds a point, and the release commits it; the magic pen's may become a shape.
import { newId, type StrokeItem } from "../../../document/model";
import {
  addPoint,
  pointX,
  pointY,
  settledPoints,
  startPoints,
  toTriples,
} from "../../../document/points";
import { recognizeShape } from "../../ink/recognize";
import { append, defaultPressure, roundedPoint } from "../pointerActions";
import { roundCoord } from "../../base/view";
import { FollowGesture, type MoveSample, type ReleaseResult } from "./gesture";
import type { Gesture, GestureBoard, Press, ToolModule } from "./types";

/** Next ink point at least this many screen px from the last: short lists, smooth curves. */
const inkSpacing = 0.6;
/** Stylus pressure is stored to hundredths after the first point. */
const pressureSteps = 100;

/** One sample of a stroke: a point added unless it lies too close to the last. */
export function inkStep(it: StrokeItem, s: MoveSample, zoom: number): void {
  const [wx, wy] = s.world;
  const n = it.points.length - 1;
  const gap = Math.hypot(wx - pointX(it.points, n), wy - pointY(it.points, n));
  if (gap < inkSpacing / zoom) return;
  const pressure = it.pen ? Math.round(s.pressure * pressureSteps) / pressureSteps : 0.5;
  it.points = addPoint(it.points, roundCoord(wx), roundCoord(wy), pressure);
}

type InkAction = { type: "item"; item: StrokeItem; magic: boolean };

class InkGesture extends FollowGesture<InkAction, "drawing"> {
  state: "drawing" | "done" = "drawing";

  step(s: MoveSample, zoom: number): void {
    inkStep(this.action.item, s, zoom);
  }

  finish(): ReleaseResult {
    const it = this.action.item;
    // From here on the stroke is an item: its points lose their room to grow.
    it.points = settledPoints(it.points);
    if (!this.action.magic) return { edit: append(it) };
    const shape = recognizeShape(toTriples(it.points), {
      id: it.id,
      color: it.color,
      size: it.size,
    });
    return { edit: append(shape ?? it) };
  }
}

function startStroke(
  board: GestureBoard,
  p: Press,
  kind: StrokeItem["kind"],
  magic: boolean,
): Gesture {
  const w = roundedPoint(p.world);
  const stylus = p.pointerType === "pen" && p.pressure > 0;
  const item: StrokeItem = {
    id: newId(),
    kind,
    color: board.chosenColor,
    size: board.chosenSize,
    pen: stylus,
    points: startPoints(w[0], w[1], stylus ? p.pressure : defaultPressure),
  };
  board.requestDraw();
  return new InkGesture({ type: "item", item, magic });
}

export const pen: ToolModule = {
  cursor: "crosshair",
  press: (board, p) => startStroke(board, p, "pen", false),
};
export const highlighter: ToolModule = {
  cursor: "crosshair",
  press: (board, p) => startStroke(board, p, "highlighter", false),
};
export const magic: ToolModule = {
  cursor: "crosshair",
  press: (board, p) => startStroke(board, p, "pen", true),
};
