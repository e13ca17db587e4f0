// The catalogue's two-point shapes (the measuring ones among them): a press starts the shape
// dragged out from there, the release keeps it unless it is a slip of the finger.
import { newId, type ShapeItem } from "../../../document/model";
import { constrainCorner } from "../../shapes/catalogue";
import { append, roundedPoint } from "../pointerActions";
import { FollowGesture, type MoveSample, type ReleaseResult } from "./gesture";
import type { ToolModule } from "./types";

/** Shapes shorter than this (world units) are slips of the finger. */
const minShapeLength = 3;

type ShapeAction = { type: "item"; item: ShapeItem };

class ShapeGesture extends FollowGesture<ShapeAction, "dragging"> {
  state: "dragging" | "done" = "dragging";

  step(s: MoveSample): void {
    const it = this.action.item;
    // Only the far corner moves; the press point stays.
    it.b = roundedPoint(constrainCorner(it.kind, it.a, s.world));
  }

  finish(): ReleaseResult {
    const { a, b } = this.action.item;
    return Math.hypot(a[0] - b[0], a[1] - b[1]) < minShapeLength
      ? {}
      : { edit: append(this.action.item) };
  }
}

export const shape: ToolModule = {
  cursor: "crosshair",
  press(board, p) {
    const w = roundedPoint(p.world);
    const item = {
      id: newId(),
      kind: board.tool,
      color: board.chosenColor,
      size: board.chosenSize,
      a: w,
      b: [w[0], w[1]],
    } as ShapeItem;
    board.requestDraw();
    return new ShapeGesture({ type: "item", item });
  },
};
