// A zoom out on a full note in the real host window, with the real X pointer and wheel: the
// X server's own picture of the board (the composited window, CSS transforms and all) right after
// the last notch shows every cell of the picture the board settles to, at reduced resolution
// where the exact layers are not drawn yet, never a bare board; and a stroke drawn at once after
// it, where the frame shown moved leaves the view bare, is on screen whole from the first frame
// after its release.
import { afterEach, describe, expect, it } from "vitest";
import { cellsRight } from "../support/cells";
import {
  BOARD_RGB,
  boardOnScreen,
  boardState,
  chooseInk,
  fullNote,
  grab,
  grabberOf,
  openWithBoard,
  showsStroke,
  steadyGrab,
  strokeRow,
  wheelOut,
  xdoStroke,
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
// The stroke: a swatch and a size that stand out on the empty band above the zoomed-out note.
const RED = "#e5484d";
const THICK = 12;
const STROKE_STEPS = 24;
// Frames after the release checked at most, should the board take long to settle.
const MOST_FRAMES = 400;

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

  it("a stroke drawn at once after a zoom out is on screen whole from the first frame after its release", async () => {
    const grabber = grabberOf(bin!);
    open = await openWithBoard(fullNote(STROKES));
    const { s, win } = open;
    await boardState(s, { settled: "true", picture: "true" }, SETTLE_MS);
    await chooseInk(s, RED, THICK);
    const at = await boardOnScreen(s, win);
    const row = strokeRow(at);
    // The frame count when the page takes the release in: the frames after it are checked.
    await s.execute(
      `addEventListener("pointerup", () => {
         window.__upFrame = Number(document.querySelector("canvas.board").dataset.frame);
       }, { capture: true, once: true });`,
    );
    wheelOut(win, { x: at.box.x + at.box.w / 2, y: at.box.y + at.box.h / 2 }, NOTCHES);
    xdoStroke(win, row.from, row.to, STROKE_STEPS);
    const missed: number[] = [];
    let frame = 0;
    for (let i = 0; i < MOST_FRAMES; i++) {
      // The next frame after the release (and after the last one checked), once it is on screen.
      const shown = await s.executeAsync<{ frame: number; settled: boolean }>(
        `const [after, done] = arguments;
         const c = document.querySelector("canvas.board");
         const next = () => {
           const f = Number(c.dataset.frame);
           if (window.__upFrame !== undefined && f > Math.max(after, window.__upFrame))
             requestAnimationFrame(() => requestAnimationFrame(() =>
               done({ frame: f, settled: c.dataset.settled === "true" })));
           else requestAnimationFrame(next);
         };
         next();`,
        frame,
      );
      frame = shown.frame;
      if (!showsStroke(grab(grabber, row.rect), row)) missed.push(frame);
      if (shown.settled) break;
    }
    expect(missed).toEqual([]);
    expect(showsStroke(await steadyGrab(s, grabber, row.rect), row)).toBe(true);
  });
});
