// The select tool: a press on the selection's delete badge removes it, on an item picks it up to
// drag, and elsewhere lets go of the selection and pans; further touches while it pans do nothing.
import type { Item } from "../../../document/model";
import { translateItem } from "../../shapes/bounds";
import { dragStart, drawSelectionFrame, selectPress } from "../selection";
import { removeById, replaceById, type ItemEdit, type PointerAction } from "../pointerActions";
import { FollowGesture, type MoveSample, type ReleaseResult } from "./gesture";
import { startPan } from "./pan";
import type { ToolModule } from "./types";

type DragAction = PointerAction & { type: "drag" };

/** Moves a drag's copy; positions always come from the item as it was at the press. */
export function dragMove(a: DragAction, w: [number, number], zoom: number): void {
  const dx = w[0] - a.start[0];
  const dy = w[1] - a.start[1];
  if (a.item === a.orig && Math.hypot(dx, dy) < dragStart / zoom) return;
  a.item = translateItem(a.orig, dx, dy);
}

export function dragRelease(a: DragAction): ItemEdit | undefined {
  return a.item === a.orig ? undefined : replaceById(a.orig.id, a.item);
}

/** Holding until the pointer has gone far enough to move the item, then dragging it. */
class DragGesture extends FollowGesture<DragAction, "holding" | "dragging"> {
  state: "holding" | "dragging" | "done" = "holding";

  step(s: MoveSample, zoom: number): void {
    dragMove(this.action, s.world, zoom);
    if (this.action.item !== this.action.orig) this.state = "dragging";
  }

  finish(): ReleaseResult {
    return { edit: dragRelease(this.action) };
  }
}

export const select: ToolModule = {
  cursor: "default",
  showsSelection: true,
  press(board, p, first) {
    if (!first) {
      board.requestDraw();
      return null;
    }
    const { screen, world } = p;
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
      return null;
    }
    if (res.kind === "drag") {
      const item: Item = res.item;
      board.select(item.id);
      board.requestDraw();
      return new DragGesture({ type: "drag", orig: item, item, start: world });
    }
    board.select(null);
    return startPan(board, p);
  },
  drawOver(ctx, _scene, _actions, frame) {
    if (frame) drawSelectionFrame(ctx, frame);
  },
};
