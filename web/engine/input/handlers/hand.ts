// The hand: a press on a picture's handle moves, resizes or deletes it; any other press pans.
import { imageHandleAt } from "../selection";
import type { ToolHandler } from "./types";

export const hand: ToolHandler = {
  cursor: "grab",
  pans: true,
  framesPictures: true,
  press(board, { pointerId, screen, world }) {
    const hit = imageHandleAt(board.items, board.view, screen.x, screen.y);
    if (!hit) return false;
    const item = { ...hit.orig };
    board.act(pointerId, { type: "image", mode: hit.mode, orig: hit.orig, item, start: world });
    board.requestDraw();
    return true;
  },
};
