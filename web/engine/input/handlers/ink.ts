// Pen, highlighter and magic pen: a press starts a stroke; the magic pen's may become a shape.
import { newId, type StrokeItem } from "../../../document/model";
import { startPoints } from "../../../document/points";
import {
  defaultPressure,
  roundedPoint,
  type PointerAction,
  type PressInput,
} from "../pointerActions";
import type { ToolHandler } from "./types";

function startStroke(p: PressInput, kind: StrokeItem["kind"], magic: boolean): PointerAction {
  const w = roundedPoint(p.world);
  const stylus = p.pointerType === "pen" && p.pressure > 0;
  const item: StrokeItem = {
    id: newId(),
    kind,
    color: p.color,
    size: p.size,
    pen: stylus,
    points: startPoints(w[0], w[1], stylus ? p.pressure : defaultPressure),
  };
  return { type: "item", item, magic };
}

export const pen: ToolHandler = {
  cursor: "crosshair",
  start: (p) => startStroke(p, "pen", false),
};
export const highlighter: ToolHandler = {
  cursor: "crosshair",
  start: (p) => startStroke(p, "highlighter", false),
};
export const magic: ToolHandler = {
  cursor: "crosshair",
  start: (p) => startStroke(p, "pen", true),
};
