// The tools' handlers in one table: the board looks a tool up here instead of asking what it is.
// What an action does on a pointer's moves and at its release is told here too, by its kind.
import type { Item } from "../../../document/model";
import { isCatalogueKind } from "../../shapes/catalogue";
import { dragMove, dragRelease, imageMove, imageRelease } from "../selection";
import {
  eraserButton,
  finishDrawing,
  moveDrawing,
  type MoveSample,
  type PointerAction,
  type PressInput,
  type ReleaseResult,
} from "../pointerActions";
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

/** One sample of a pointer's move: a drag or a picture follows it, a drawing extends its item. */
export function moveAction(action: PointerAction, s: MoveSample, zoom: number): void {
  if (action.type === "drag") dragMove(action, s.world, zoom);
  else if (action.type === "image") imageMove(action, s.world);
  else moveDrawing(action, s, zoom);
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

/** What an action's release or cancel does to the note and to the waiting angle. */
export function releaseAction(action: PointerAction, r: Release): ReleaseResult {
  if (action.type === "drag") return { edit: dragRelease(action) };
  if (action.type === "image") return { edit: imageRelease(action, r.world, r.zoom) };
  const res = finishDrawing(action, r.items);
  // A tool changed during the first drag: the arm no longer waits for anything.
  if (res.pendingAngle === undefined || handlerFor(r.tool).keepsArm === true) return res;
  return { ...res, pendingAngle: null };
}
