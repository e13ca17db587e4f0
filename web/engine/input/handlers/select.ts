// The select tool: a press on the selection's delete handle removes it, on an item picks it up to
// drag, and elsewhere lets go of the selection and pans.
import { selectPress } from "../selection";
import { removeById } from "../pointerActions";
import type { ToolHandler } from "./types";

export const select: ToolHandler = {
  cursor: "default",
  showsSelection: true,
  press(board, { pointerId, screen, world }) {
    const res = selectPress(
      screen,
      world,
      board.view,
      board.items,
      board.selectedId,
      board.selectionFrame(),
    );
    if (res.kind === "delete") {
      const id = board.selectedId as string;
      board.select(null);
      board.commit(removeById(id));
      board.requestDraw();
    } else if (res.kind === "drag") {
      board.select(res.item.id);
      board.act(pointerId, { type: "drag", orig: res.item, item: res.item, start: world });
      board.requestDraw();
    } else {
      board.select(null);
      board.pan(pointerId, screen);
    }
    return true;
  },
};
