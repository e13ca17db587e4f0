// Zooms on a full note in the host window (acceleration off, real X input), timed on the screen
// the X server shows: a zoom out until 95 % of the board's cells are right, a zoom in until the
// screen is exactly the settled one, and a stroke drawn right after a zoom until it is on screen
// whole. Any build is measured alike: the page's marks are read only where a build has them.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { cellsRight, type RgbPicture } from "../tests/support/cells";
import {
  BOARD_RGB,
  boardOnScreen,
  chooseInk,
  fullNote,
  grab,
  grabberOf,
  openWithBoard,
  strokeRow,
  showsStroke,
  wheelZoom,
  xdoStroke,
  type ScreenRect,
} from "../tests/functional/screen";
import type { Session } from "../tests/functional/webdriver";
import { QUIET, READY } from "./board-scripts";
import { PICTURE } from "./pan-host";

const STROKES = 5000;
export const NOTCHES = 6;
/** Share of the board's cells that must match the settled picture. */
export const MATCHING = 0.95;
// Grabs of every second pixel each way: a series of full grabs would hold gigabytes.
const GRAB_STEP = 2;
// The screen counts as settled once unchanged this long; a grab series ends there or at the cap.
const STEADY_MS = 2500;
const MOST_MS = 30_000;
// A stroke's row is watched this long after its release.
const STROKE_WATCH_MS = 3000;
// The page's fill of a full note, and its whole picture beside it, before the gesture.
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
const QUIET_MOST_MS = 25_000;
const PICTURE_MOST_MS = 60_000;
/** The stroke's colour and size: a swatch no cell of the empty band it crosses holds. */
const STROKE_COLOUR = "#e5484d";
const STROKE_SIZE = 12;
const STROKE_STEPS = 24;

const text = fullNote(STROKES);

/**
 * The screen grabber: beside the build under test, or this checkout's own where that build has
 * none (a base from before it), or INKORA_GRABBER.
 */
function screenGrabber(): string {
  const beside = grabberOf(process.env.INKORA_BIN ?? "");
  if (process.env.INKORA_GRABBER) return process.env.INKORA_GRABBER;
  return existsSync(beside) ? beside : join(process.cwd(), "build", "tools", "screen_grab");
}

async function settled(s: Session): Promise<void> {
  await s.setScriptTimeout(PICTURE_MOST_MS + 5000);
  for (let i = 0; i < 600 && !(await s.executeAsync(READY)); i++);
  await s.executeAsync(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
  await s.executeAsync(PICTURE, PICTURE_MOST_MS);
}

/** Grabs from now until the screen holds still, each with its time in ms from now. */
function grabSeries(grabber: string, at: ScreenRect): { t: number; pic: RgbPicture }[] {
  const t0 = performance.now();
  const shots: { t: number; pic: RgbPicture }[] = [];
  let steadySince = 0;
  for (;;) {
    const pic = grab(grabber, at, GRAB_STEP);
    const t = performance.now() - t0;
    const last = shots[shots.length - 1];
    if (last && Buffer.compare(last.pic.data as Buffer, pic.data as Buffer) === 0) {
      if (t - steadySince >= STEADY_MS) break;
    } else {
      steadySince = t;
      shots.push({ t, pic });
    }
    if (t > MOST_MS) break;
  }
  return shots;
}

export interface ZoomTimes {
  /** From the last notch until 95 % of the cells are right (zoom out) or all is exact (zoom in). */
  ms: number;
  settledMs: number;
}

/** Six notches out or in over the board's middle, timed on the screen. */
export async function zoomRun(bin: string, way: "out" | "in"): Promise<ZoomTimes> {
  const open = await openWithBoard(text, { INKORA_GPU: "0" }, bin);
  try {
    const { s, win } = open;
    await settled(s);
    const at = await boardOnScreen(s, win);
    const grabber = screenGrabber();
    wheelZoom(win, { x: at.box.x + at.box.w / 2, y: at.box.y + at.box.h / 2 }, NOTCHES, way);
    const shots = grabSeries(grabber, at);
    const last = shots[shots.length - 1]!;
    const right =
      way === "out"
        ? (g: RgbPicture) =>
            cellsRight(g, last.pic, BOARD_RGB).filter(Boolean).length >= MATCHING * 128
        : (g: RgbPicture) => Buffer.compare(g.data as Buffer, last.pic.data as Buffer) === 0;
    const first = shots.find((g) => right(g.pic));
    return { ms: first?.t ?? Infinity, settledMs: last.t };
  } finally {
    await open.close();
  }
}

export interface StrokeTimes {
  /** From the release until the last grab that did not show the stroke whole; 0 when none. */
  hiddenMs: number;
  /** Grabs after the release that did not. */
  hidden: number;
  grabs: number;
}

/**
 * Six notches in, six out, then at once a stroke across the empty band above the note; its row
 * grabbed from the release on.
 */
export async function strokeAfterZoomRun(bin: string): Promise<StrokeTimes> {
  const open = await openWithBoard(text, { INKORA_GPU: "0" }, bin);
  try {
    const { s, win } = open;
    await settled(s);
    await chooseInk(s, STROKE_COLOUR, STROKE_SIZE);
    await s.executeAsync(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    const at = await boardOnScreen(s, win);
    const grabber = screenGrabber();
    const mid = { x: at.box.x + at.box.w / 2, y: at.box.y + at.box.h / 2 };
    const row = strokeRow(at);
    wheelZoom(win, mid, NOTCHES, "in");
    wheelZoom(win, mid, NOTCHES, "out");
    xdoStroke(win, row.from, row.to, STROKE_STEPS);
    const t0 = performance.now();
    let hiddenMs = 0;
    let hidden = 0;
    let grabs = 0;
    for (let t = 0; t < STROKE_WATCH_MS; t = performance.now() - t0) {
      grabs++;
      if (!showsStroke(grab(grabber, row.rect), row)) {
        hidden++;
        hiddenMs = performance.now() - t0;
      }
    }
    return { hiddenMs, hidden, grabs };
  } finally {
    await open.close();
  }
}
