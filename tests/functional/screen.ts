// The host window's board as the X server shows it, shared by the window tests and benchmarks:
// a full handwritten note, the board's rectangle on the screen, grabs of it, and the board's own
// marks of what its frame shows (`data-zoom`, `data-settled`, `data-picture` on canvas.board).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { handwriting } from "../../bench/board-strokes";
import type { RgbPicture } from "../support/cells";
import { canvasBox, type Box } from "./strokes";
import { Session } from "./webdriver";

/**
 * The grabber, built beside the host binary (build/src/inkora → build/tools/screen_grab); for a
 * build without one (a base the guard built only the host of), the one INKORA_GRABBER names.
 */
export function grabberOf(bin: string): string {
  const beside = join(bin, "..", "..", "tools", "screen_grab");
  const other = process.env.INKORA_GRABBER;
  return other && !existsSync(beside) ? other : beside;
}
/** The light theme's board colour: what a cell missing all it holds shows. */
export const BOARD_RGB = [0xfb, 0xfb, 0xf9];
// Grabs in a row that must agree before a picture counts as the one the screen settled on: the
// X server's picture may follow the page's settled frame by a repaint or two.
const STEADY_GRABS = 3;

/**
 * A document of one note of `strokes` distinct handwritten strokes over about 3,900 × 2,000 px
 * (two screens across, two rows of writing down), on the grid.
 */
export function fullNote(strokes: number): string {
  const half = Math.floor(strokes / 2);
  const lower = handwriting(strokes - half, { screens: 2, seed: 32, prefix: "b", top: 900 });
  const items = [...handwriting(half, { screens: 2, seed: 31, prefix: "a" }), ...lower];
  return JSON.stringify({
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: "full", background: "grid", items }],
  });
}

export const xrun = (cmd: string, ...args: string[]): string =>
  execFileSync(cmd, args, { encoding: "utf8" }).trim();

export interface OpenWindow {
  s: Session;
  /** The window's X id. */
  win: string;
  close(): Promise<void>;
}

/** The host window (INKORA_BIN unless `binary`) on a data folder of its own holding `text`. */
export async function openWithBoard(
  text: string,
  env: Record<string, string> = {},
  binary?: string,
) {
  const home = mkdtempSync(join(tmpdir(), "inkora-screen-"));
  mkdirSync(join(home, "com.brenlow.inkora"), { recursive: true });
  writeFileSync(join(home, "com.brenlow.inkora", "boards.json"), text);
  const s = await Session.launch({ env: { XDG_DATA_HOME: home, ...env }, binary });
  const win = xrun("xdotool", "search", "--onlyvisible", "--classname", "inkora").split("\n")[0]!;
  return {
    s,
    win,
    async close() {
      await s.close().catch(() => {});
      rmSync(home, { recursive: true, force: true });
    },
  } satisfies OpenWindow;
}

/** Once the board's marks say what `want` asks, waited for frame by frame. */
export function boardState(s: Session, want: Record<string, string>, timeoutMs: number) {
  return s.waitFor(
    () =>
      s.executeAsync<boolean>(
        `const [want, done] = arguments;
         const c = document.querySelector("canvas.board");
         // Two frames, so the frame that set the marks is the one on screen.
         requestAnimationFrame(() => requestAnimationFrame(() =>
           done(!!c && Object.entries(want).every(([k, v]) => c.dataset[k] === v))));`,
        want,
      ),
    timeoutMs,
  );
}

export type ScreenRect = { x: number; y: number; w: number; h: number };

/** The board canvas's rectangle on the screen in X pixels, and in the window's own. */
export async function boardOnScreen(s: Session, win: string): Promise<ScreenRect & { box: Box }> {
  return onScreen(win, await canvasBox(s));
}

/** A box in window `win`'s own pixels as a rectangle of the screen, and the box itself. */
export function onScreen(win: string, box: Box): ScreenRect & { box: Box } {
  // Where the window's own origin lies on the screen, as the pointer put there finds it (the
  // window's reported geometry counts the frame's title bar twice).
  xrun("xdotool", "mousemove", "--window", win, "0", "0");
  const loc = Object.fromEntries(
    xrun("xdotool", "getmouselocation", "--shell")
      .split("\n")
      .map((l) => l.split("=") as [string, string]),
  );
  return {
    x: Number(loc.X) + Math.round(box.x),
    y: Number(loc.Y) + Math.round(box.y),
    w: Math.round(box.w),
    h: Math.round(box.h),
    box,
  };
}

/** What the X server shows of a rectangle of the screen, every `step`-th pixel each way. */
export function grab(grabber: string, r: ScreenRect, step = 1): RgbPicture {
  const data = execFileSync(grabber, [r.x, r.y, r.w, r.h, step].map(String), {
    maxBuffer: r.w * r.h * 3 + 1024,
  });
  return { width: Math.ceil(r.w / step), height: Math.ceil(r.h / step), stride: 3, data };
}

/** The screen's picture once it has stopped changing, grabbed frame after frame. */
export async function steadyGrab(s: Session, grabber: string, r: ScreenRect, step = 1) {
  let last = grab(grabber, r, step);
  for (let same = 1; same < STEADY_GRABS;) {
    await s.executeAsync(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
    const next = grab(grabber, r, step);
    same = Buffer.compare(next.data as Buffer, last.data as Buffer) === 0 ? same + 1 : 1;
    last = next;
  }
  return last;
}

/** Ctrl and `notches` turns of the wheel over `at`: towards the user zooms out, away zooms in. */
export function wheelZoom(
  win: string,
  at: { x: number; y: number },
  notches: number,
  way: "in" | "out",
): void {
  xrun("xdotool", "mousemove", "--window", win, String(at.x), String(at.y));
  xrun("xdotool", "keydown", "ctrl");
  xrun("xdotool", "click", "--repeat", String(notches), "--delay", "40", way === "out" ? "5" : "4");
  xrun("xdotool", "keyup", "ctrl");
}

/** Ctrl and `notches` turns of the wheel towards the user (zooming out) over `at`. */
export function wheelOut(win: string, at: { x: number; y: number }, notches: number): void {
  wheelZoom(win, at, notches, "out");
}

/**
 * A stroke with the primary button in one xdotool run, window coordinates: from `from` to `to` in
 * `steps` moves 8 ms apart.
 */
export function xdoStroke(
  win: string,
  from: { x: number; y: number },
  to: { x: number; y: number },
  steps: number,
): void {
  const r = (v: number) => String(Math.round(v));
  const args = ["mousemove", "--window", win, r(from.x), r(from.y), "mousedown", "1"];
  for (let i = 1; i <= steps; i++) {
    const x = from.x + ((to.x - from.x) * i) / steps;
    const y = from.y + ((to.y - from.y) * i) / steps;
    args.push("sleep", "0.008", "mousemove", "--window", win, r(x), r(y));
  }
  args.push("mouseup", "1");
  xrun("xdotool", ...args);
}

/** Picks the rail's colour and size for the strokes that follow, as a teacher would. */
export async function chooseInk(s: Session, colour: string, size: number): Promise<void> {
  for (const label of [`Colour ${colour}`, `Size ${size}`]) {
    await s.click(await s.find(`button[aria-label="${label}"]`));
  }
}

/** A stroke across a band of the board: where xdotool draws it and where the screen shows it. */
export interface StrokeRow {
  /** Its ends in the window's pixels, for xdoStroke. */
  from: { x: number; y: number };
  to: { x: number; y: number };
  /** The screen's rectangle around it, its path on the rectangle's middle row. */
  rect: ScreenRect;
}

// The stroke's row, as a share of the board's height from its top: above a full note shown at
// 25 % about the board's middle, where no other ink lies.
const STROKE_ROW = 0.2;
// Its length as a share of the board's width, and the rows grabbed above and below its path.
const STROKE_SPAN = 0.5;
const ROW_HALF = 6;
// Its ends (a pen's rounded caps, its last move) are left out of the check by this much.
const STROKE_END_PX = 30;
const SAMPLE_EVERY_PX = 4;

/** A stroke's row across the middle half of the board, a fifth of the way down. */
export function strokeRow(at: ScreenRect & { box: Box }): StrokeRow {
  const y = Math.round(at.box.h * STROKE_ROW);
  const x0 = Math.round((at.box.w * (1 - STROKE_SPAN)) / 2);
  const w = Math.round(at.box.w * STROKE_SPAN);
  return {
    from: { x: at.box.x + x0, y: at.box.y + y },
    to: { x: at.box.x + x0 + w, y: at.box.y + y },
    rect: { x: at.x + x0, y: at.y + y - ROW_HALF, w, h: 2 * ROW_HALF + 1 },
  };
}

/**
 * Whether a grab of `row.rect` shows the stroke whole along its path, in one of the two rows its
 * middle covers: a pixel counts as the red stroke's when clearly redder than the board and its
 * grid, which allows for its antialiased edge.
 */
export function showsStroke(pic: RgbPicture, row: StrokeRow): boolean {
  const red = (x: number, y: number) => {
    const i = (y * pic.width + x) * pic.stride;
    const [r, g, b] = [pic.data[i]!, pic.data[i + 1]!, pic.data[i + 2]!];
    return r - g >= 60 && r - b >= 50;
  };
  for (let x = STROKE_END_PX; x < row.rect.w - STROKE_END_PX; x += SAMPLE_EVERY_PX) {
    if (!red(x, ROW_HALF - 1) && !red(x, ROW_HALF)) return false;
  }
  return true;
}
