// A zoom out on a full note in the real host window, with the real X pointer and wheel: the
// X server's own picture of the board (the composited window, CSS transforms and all) right after
// the last notch shows every cell of the picture the board settles to, at reduced resolution
// where the exact layers are not drawn yet, never a bare board.
import { afterEach, describe, expect, it } from "vitest";
import { cellsRight } from "../support/cells";
import {
  BOARD_RGB,
  boardOnScreen,
  boardState,
  fullNote,
  grab,
  grabberOf,
  openWithBoard,
  steadyGrab,
  wheelOut,
  type OpenWindow,
} from "./screen";

const bin = process.env.INKORA_BIN;
// A full note: 5,000 distinct handwritten strokes.
const STROKES = 5000;
// Six notches of the wheel out: 100 % to the farthest out, 25 %.
const NOTCHES = 6;
const FARTHEST = "0.25";
// A note this full fills its layers for a while on a loaded machine.
const SETTLE_MS = 120_000;

let open: OpenWindow | undefined;
afterEach(async () => {
  await open?.close();
  open = undefined;
});

describe.skipIf(!bin)("zoom out on a full note in the host window", () => {
  it("the screen right after the last notch shows every cell of the settled board", async () => {
    const grabber = grabberOf(bin!);
    open = await openWithBoard(fullNote(STROKES));
    const { s, win } = open;
    // The note filled in and its whole picture drawn beside the layers.
    await boardState(s, { settled: "true", picture: "true" }, SETTLE_MS);
    const at = await boardOnScreen(s, win);
    wheelOut(win, { x: at.box.x + at.box.w / 2, y: at.box.y + at.box.h / 2 }, NOTCHES);
    // The frame that shows the last notch's view.
    await boardState(s, { zoom: FARTHEST }, SETTLE_MS);
    const shown = grab(grabber, at);
    await boardState(s, { zoom: FARTHEST, settled: "true" }, SETTLE_MS);
    const settled = await steadyGrab(s, grabber, at);
    const right = cellsRight(shown, settled, BOARD_RGB);
    expect(right.map((ok, i) => (ok ? -1 : i)).filter((i) => i >= 0)).toEqual([]);
  });
});
