// The tools in one table, and who owns a press: the board asks here once, at the press, and the
// gesture it gets keeps the pointer to its release.
import { isCatalogueKind } from "../../shapes/catalogue";
import { eraserButton } from "../pointerActions";
import type { Tool } from "../tool";
import { angle } from "./angle";
import { eraser, startErase } from "./eraser";
import { hand } from "./hand";
import { highlighter, magic, pen } from "./ink";
import { startPan } from "./pan";
import { select } from "./select";
import { shape } from "./shape";
import type { Gesture, GestureBoard, Press, ToolModule } from "./types";

export type { Gesture, GestureBoard, Press, ToolModule } from "./types";

/** The mouse's primary button, which is also a touch's and a stylus tip's. */
const primaryButton = 0;
const middleButton = 1;
const rightButton = 2;

const tools: ReadonlyMap<string, ToolModule> = new Map([
  ["select", select],
  ["pen", pen],
  ["magic", magic],
  ["highlighter", highlighter],
  ["eraser", eraser],
  ["hand", hand],
  ["angle", angle],
]);

/** A value that is no tool draws nothing. */
const none: ToolModule = {
  cursor: "crosshair",
  press(board) {
    board.requestDraw();
    return null;
  },
};

export function toolFor(tool: Tool): ToolModule {
  return tools.get(tool) ?? (isCatalogueKind(tool) ? shape : none);
}

/**
 * The gesture a press starts, or null when it starts none. A primary press while no pointer pans
 * is the chosen tool's. Otherwise the middle and right buttons pan with every tool and every
 * button pans with the hand; another mouse button does nothing; a pen's eraser end erases; and
 * what is left is the chosen tool's again.
 */
export function gestureAt(board: GestureBoard, p: Press): Gesture | null {
  const tool = toolFor(board.tool);
  if (p.button === primaryButton && !board.panning) return tool.press(board, p, true);
  if (tool.pans === true || p.button === middleButton || p.button === rightButton) {
    return startPan(board, p);
  }
  if (p.pointerType === "mouse" && p.button !== primaryButton) return null;
  if (p.button === eraserButton) return startErase(board, p);
  return tool.press(board, p, false);
}
