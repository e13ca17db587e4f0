// The catalogue's two-point shapes (the measuring ones among them): a press starts the shape
// dragged out from there.
import { newId, type ShapeItem } from "../../../document/model";
import { roundedPoint, type PointerAction, type PressInput } from "../pointerActions";
import type { ToolHandler } from "./types";

function startShape(p: PressInput): PointerAction {
  const w = roundedPoint(p.world);
  const item = {
    id: newId(),
    kind: p.tool,
    color: p.color,
    size: p.size,
    a: w,
    b: [w[0], w[1]],
  } as ShapeItem;
  return { type: "item", item };
}

export const shape: ToolHandler = { cursor: "crosshair", start: startShape };
