// The hand: a press on a picture's handle moves, resizes or deletes it; every other press pans.
// While it is chosen the note's pictures show their frames and handles.
import type { ImageItem } from "../../../document/model";
import {
  drawPictureFrames,
  imageHandleAt,
  deleteReleaseRadius,
  minPictureWidth,
} from "../selection";
import { removeById, replaceById, type ItemEdit, type PointerAction } from "../pointerActions";
import { picturesOf } from "../../render/draw";
import { roundCoord } from "../../base/view";
import { FollowGesture, type MoveSample, type Release, type ReleaseResult } from "./gesture";
import { startPan } from "./pan";
import type { ToolModule } from "./types";

type PictureAction = PointerAction & { type: "image" };

export function imageMove(a: PictureAction, w: [number, number]): void {
  const o = a.orig;
  const dx = w[0] - a.start[0];
  const dy = w[1] - a.start[1];
  if (a.mode === "move") {
    a.item = { ...o, x: roundCoord(o.x + dx), y: roundCoord(o.y + dy) };
  } else if (a.mode === "resize") {
    const width = Math.max(minPictureWidth, o.w + dx);
    // A stored width of 0 has no aspect ratio: such a picture keeps its height.
    const height = o.w > 0 ? (width * o.h) / o.w : o.h;
    a.item = { ...o, w: roundCoord(width), h: roundCoord(height) };
  }
}

export function imageRelease(
  a: PictureAction,
  w: [number, number],
  zoom: number,
): ItemEdit | undefined {
  const o = a.orig;
  if (a.mode === "delete") {
    const near = Math.hypot(w[0] - (o.x + o.w), w[1] - o.y) < deleteReleaseRadius / zoom;
    return near ? removeById(o.id) : undefined;
  }
  const c = a.item;
  return c.x !== o.x || c.y !== o.y || c.w !== o.w ? replaceById(o.id, c) : undefined;
}

/** A picture held by its body, its resize handle or its delete badge, the state its handle. */
class PictureGesture extends FollowGesture<PictureAction, PictureAction["mode"]> {
  state: PictureAction["mode"] | "done";

  constructor(action: PictureAction) {
    super(action);
    this.state = action.mode;
  }

  step(s: MoveSample): void {
    imageMove(this.action, s.world);
  }

  finish(r: Release): ReleaseResult {
    return { edit: imageRelease(this.action, r.world, r.zoom) };
  }
}

export const hand: ToolModule = {
  cursor: "grab",
  pans: true,
  press(board, p, first) {
    const hit = first ? imageHandleAt(board.items, board.view, p.screen.x, p.screen.y) : null;
    if (!hit) return startPan(board, p);
    const item: ImageItem = { ...hit.orig };
    board.requestDraw();
    return new PictureGesture({
      type: "image",
      mode: hit.mode,
      orig: hit.orig,
      item,
      start: p.world,
    });
  },
  drawOver(ctx, scene, actions) {
    // The note's pictures are kept per list: a pan frame does not walk every stroke.
    drawPictureFrames(ctx, picturesOf(scene.items), actions.values(), scene.view);
  },
};
