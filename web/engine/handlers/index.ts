// The tools' handlers in one table: the board looks a tool up here instead of asking what it is.
import { isCatalogueKind } from "../catalogue";
import { eraserButton, type PointerAction, type PressInput } from "../tools";
import type { Tool } from "../tool";
import { angle } from "./angle";
import { eraser, startErase } from "./eraser";
import { hand } from "./hand";
import { highlighter, magic, pen } from "./ink";
import { select } from "./select";
import { shape } from "./shape";
import type { ToolHandler } from "./types";

export type { Press, PressBoard, ToolHandler } from "./types";

const handlers: ReadonlyMap<string, ToolHandler> = new Map([
  ["select", select],
  ["pen", pen],
  ["magic", magic],
  ["highlighter", highlighter],
  ["eraser", eraser],
  ["hand", hand],
  ["angle", angle],
]);

/** A value that is no tool draws nothing. */
const none: ToolHandler = { cursor: "crosshair" };

export function handlerFor(tool: Tool): ToolHandler {
  return handlers.get(tool) ?? (isCatalogueKind(tool) ? shape : none);
}

/** The action a drawing tool starts at a press, or null when the tool draws nothing. */
export function startAction(p: PressInput): PointerAction | null {
  if (p.button === eraserButton) return startErase(p);
  return handlerFor(p.tool).start?.(p) ?? null;
}
