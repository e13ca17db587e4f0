// The eraser (and a stylus's eraser end with any tool): a press starts a rubbing.
import { newId, type EraseItem } from "../../../document/model";
import { eraserWidth, roundedPoint, type PointerAction, type PressInput } from "../pointerActions";
import type { ToolHandler } from "./types";

export function startErase(p: PressInput): PointerAction {
  const w = roundedPoint(p.world);
  const item: EraseItem = { id: newId(), kind: "erase", size: eraserWidth(p.size), points: [w] };
  return { type: "erase", item, screen: [p.screen[0], p.screen[1]] };
}

export const eraser: ToolHandler = { cursor: "cell", start: startErase };
