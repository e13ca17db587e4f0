// Live ink as a teacher sees it: a stroke drawn with real X pointer input (xdotool), each move
// timed from the moment it is sent until the X server's picture (grabbed from the screen, not the
// canvas) shows ink at the pointer. The same for the host window and Chromium --app, so the two
// are measured alike: what is timed includes the web view's composite and the window's paint.
import type { RgbPicture } from "../tests/support/cells";
import { grab, onScreen, xrun, type ScreenRect } from "../tests/functional/screen";
import type { BoardPage } from "./board-figures";

// Moves of the stroke, each this far right of the one before; figures are their median.
const MOVES = 25;
const STEP_PX = 24;
// The strip that must change: from the move before to this one, this far above and below and past
// the point (the pen's line is a few pixels wide, its smoothed end may stop short of the pointer).
const HALF_PX = 10;
// Pixels of that strip that must differ, and by how much per channel, to count as ink shown
// (well above a cursor-free grab's noise, which is none, and below one short segment's pixels).
const CHANGED_PIXELS = 12;
const CHANNEL_DIFF = 40;
// A move not shown (or a screen not steady) after this long fails the run: a stalled window, not
// a figure.
const MOST_MS = 5000;
// Between moves the screen is left until it stays the same for this many grabs this far apart,
// so the next move's change is its own.
const STEADY_GRABS = 3;
const STEADY_EVERY_MS = 20;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function changed(a: RgbPicture, b: RgbPicture): number {
  let n = 0;
  for (let i = 0; i + 2 < a.data.length; i += 3) {
    if (
      Math.abs(a.data[i]! - b.data[i]!) > CHANNEL_DIFF ||
      Math.abs(a.data[i + 1]! - b.data[i + 1]!) > CHANNEL_DIFF ||
      Math.abs(a.data[i + 2]! - b.data[i + 2]!) > CHANNEL_DIFF
    )
      n++;
  }
  return n;
}

const same = (a: RgbPicture, b: RgbPicture) =>
  Buffer.compare(a.data as Buffer, b.data as Buffer) === 0;

async function steady(grabber: string, r: ScreenRect): Promise<RgbPicture> {
  let last = grab(grabber, r);
  const t0 = performance.now();
  for (let n = 1; n < STEADY_GRABS;) {
    if (performance.now() - t0 > MOST_MS)
      throw new Error(`the screen kept changing at ${r.x}, ${r.y}`);
    await sleep(STEADY_EVERY_MS);
    const next = grab(grabber, r);
    n = same(next, last) ? n + 1 : 1;
    last = next;
  }
  return last;
}

// Where on the board the stroke goes: in this band of its height, each move up or down by at most
// this much to where its segment crosses the least ink of the pen's own dark colour (over which
// it would show nothing), as a hand finds its way between lines of writing. A pixel whose
// brightest channel is under INKLIKE could be that ink.
const BAND = [0.25, 0.85];
const WANDER_PX = 16;
const INKLIKE = 110;

type Point = { x: number; y: number };

function pathClearOfInk(grabber: string, board: ScreenRect, x0: number): Point[] {
  const top = Math.round(board.y + board.h * BAND[0]!);
  const r = {
    x: x0,
    y: top,
    w: MOVES * STEP_PX + 1,
    h: Math.round(board.h * (BAND[1]! - BAND[0]!)),
  };
  const pic = grab(grabber, r);
  const light = (x: number, y: number) => {
    const i = (y * pic.width + x) * 3;
    return Math.max(pic.data[i]!, pic.data[i + 1]!, pic.data[i + 2]!) >= INKLIKE;
  };
  // Pixels along a segment where the pen's ink shows, its width about its line.
  const bare = (ya: number, yb: number, k: number) => {
    let n = 0;
    for (let i = 0; i < STEP_PX; i++) {
      const yc = Math.round(ya + ((yb - ya) * i) / STEP_PX);
      for (let dy = -1; dy <= 1; dy++) if (light((k - 1) * STEP_PX + i, yc + dy)) n++;
    }
    return n;
  };
  const middle = Math.round(r.h / 2);
  const ys = [middle];
  for (let k = 1; k <= MOVES; k++) {
    const from = ys[k - 1]!;
    let best = { y: from, n: -1 };
    for (let dy = -WANDER_PX; dy <= WANDER_PX; dy += 2) {
      const to = from + dy;
      if (to < HALF_PX || to >= r.h - HALF_PX) continue;
      const n = bare(from, to, k);
      const nearer = Math.abs(to - middle) < Math.abs(best.y - middle);
      if (n > best.n || (n === best.n && nearer)) best = { y: to, n };
    }
    ys.push(best.y);
  }
  return ys.map((y, k) => ({ x: x0 + k * STEP_PX, y: top + y }));
}

const BOARD_BOX = `const done = arguments[arguments.length - 1];
const r = document.querySelector("canvas.board").getBoundingClientRect();
done({ x: r.left, y: r.top, w: r.width, h: r.height });`;

/**
 * The median time from a pointer move (the left button held, so the pen draws) to its ink on
 * the screen, over one stroke across the middle of the board of `page`, shown in X window `win`.
 */
export async function liveInkMs(page: BoardPage, win: string, grabber: string): Promise<number> {
  const board = onScreen(win, await page.run(BOARD_BOX));
  const path = pathClearOfInk(grabber, board, Math.round(board.x + board.w * 0.2));
  const at = (k: number) => path[k]!;
  const strip = (k: number): ScreenRect => {
    const [a, b] = [at(k - 1), at(k)];
    const y = Math.min(a.y, b.y) - HALF_PX;
    return { x: a.x, y, w: STEP_PX + HALF_PX, h: Math.abs(a.y - b.y) + 2 * HALF_PX + 1 };
  };
  xrun("xdotool", "mousemove", String(at(0).x), String(at(0).y));
  xrun("xdotool", "mousedown", "1");
  const times: number[] = [];
  try {
    await steady(grabber, strip(1));
    for (let k = 1; k <= MOVES; k++) {
      const p = at(k);
      const r = strip(k);
      const before = await steady(grabber, r);
      const t0 = performance.now();
      xrun("xdotool", "mousemove", String(p.x), String(p.y));
      for (;;) {
        // Shown by the end of the grab that saw it.
        const shown = changed(grab(grabber, r), before) >= CHANGED_PIXELS;
        const t = performance.now() - t0;
        if (shown) {
          times.push(t);
          break;
        }
        if (t > MOST_MS) throw new Error(`move ${k} showed no ink after ${MOST_MS} ms`);
      }
    }
  } finally {
    xrun("xdotool", "mouseup", "1");
  }
  return [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)]!;
}
