// A zoom out on a full note in the real host window, with the real X pointer and wheel: the
// X server's own picture of the board (the composited window, CSS transforms and all) right after
// the last notch shows every cell of the picture the board settles to, at reduced resolution
// where the exact layers are not drawn yet, never a bare board.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { handwriting } from "../../bench/board-strokes";
import { cellsRight, type RgbPicture } from "../support/cells";
import { canvasBox } from "./strokes";
import { Session } from "./webdriver";

const bin = process.env.INKORA_BIN;
// The grabber is built beside the host.
const GRAB = bin ? join(bin, "..", "..", "tools", "screen_grab") : "";
// A full note: 5,000 distinct handwritten strokes over about 3,800 × 2,000 px.
const STROKES = 5000;
// Six notches of the wheel out: 100 % to the farthest out, 25 %.
const NOTCHES = 6;
const FARTHEST = "0.25";
// The light theme's board colour: what a cell missing all it holds shows.
const BOARD_RGB = [0xfb, 0xfb, 0xf9];
// A note this full fills its layers for a while on a loaded machine.
const SETTLE_MS = 120_000;

export function fullNote(): string {
  const half = STROKES / 2;
  const lower = handwriting(half, { screens: 2, seed: 32, prefix: "b" }).map((it) =>
    it.kind === "pen"
      ? { ...it, points: it.points.map(([x, y, p]) => [x, y + 900, p] as [number, number, number]) }
      : it,
  );
  const items = [...handwriting(half, { screens: 2, seed: 31, prefix: "a" }), ...lower];
  return JSON.stringify({
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: "full", background: "grid", items }],
  });
}

const x = (cmd: string, ...args: string[]) => execFileSync(cmd, args, { encoding: "utf8" }).trim();

let cleanups: (() => Promise<void> | void)[] = [];
afterEach(async () => {
  for (const c of cleanups.reverse()) await c();
  cleanups = [];
});

/** The board's state marks, once they say what `want` asks, waited for frame by frame. */
function boardState(s: Session, want: Record<string, string>, timeoutMs: number) {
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

/** What the X server shows of a rectangle of the screen. */
function grab(r: { x: number; y: number; w: number; h: number }): RgbPicture {
  const data = execFileSync(GRAB, [r.x, r.y, r.w, r.h].map(String), {
    maxBuffer: r.w * r.h * 3 + 1024,
  });
  return { width: r.w, height: r.h, stride: 3, data };
}

// Grabs in a row that must agree before a picture counts as the one the screen settled on: the
// X server's picture may follow the page's settled frame by a repaint or two.
const STEADY_GRABS = 3;

/** The screen's picture once it has stopped changing, grabbed frame after frame. */
export async function steadyGrab(s: Session, r: Parameters<typeof grab>[0]): Promise<RgbPicture> {
  let last = grab(r);
  for (let same = 1; same < STEADY_GRABS;) {
    await s.executeAsync(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
    const next = grab(r);
    same = Buffer.compare(next.data as Buffer, last.data as Buffer) === 0 ? same + 1 : 1;
    last = next;
  }
  return last;
}

export async function openFullNote(text: string): Promise<{ s: Session; win: string }> {
  const home = mkdtempSync(join(tmpdir(), "inkora-zoom-"));
  mkdirSync(join(home, "com.brenlow.inkora"), { recursive: true });
  writeFileSync(join(home, "com.brenlow.inkora", "boards.json"), text);
  const s = await Session.launch({ env: { XDG_DATA_HOME: home } });
  cleanups.push(async () => {
    await s.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  });
  const win = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").split("\n")[0]!;
  return { s, win };
}

/** The board canvas's rectangle on the screen, in X pixels. */
export async function boardOnScreen(s: Session, win: string) {
  const box = await canvasBox(s);
  // Where the window's own origin lies on the screen, as the pointer put there finds it (the
  // window's reported geometry counts the frame's title bar twice).
  x("xdotool", "mousemove", "--window", win, "0", "0");
  const loc = Object.fromEntries(
    x("xdotool", "getmouselocation", "--shell")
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

describe.skipIf(!bin)("zoom out on a full note in the host window", () => {
  it("the screen right after the last notch shows every cell of the settled board", async () => {
    const { s, win } = await openFullNote(fullNote());
    // The note filled in and its whole picture drawn beside the layers.
    await boardState(s, { settled: "true", picture: "true" }, SETTLE_MS);
    const at = await boardOnScreen(s, win);
    const cx = Math.round(at.box.x + at.box.w / 2);
    const cy = Math.round(at.box.y + at.box.h / 2);
    x("xdotool", "mousemove", "--window", win, String(cx), String(cy));
    x("xdotool", "keydown", "ctrl");
    x("xdotool", "click", "--repeat", String(NOTCHES), "--delay", "40", "5");
    x("xdotool", "keyup", "ctrl");
    // The frame that shows the last notch's view.
    await boardState(s, { zoom: FARTHEST }, SETTLE_MS);
    const shown = grab(at);
    await boardState(s, { zoom: FARTHEST, settled: "true" }, SETTLE_MS);
    const settled = await steadyGrab(s, at);
    const right = cellsRight(shown, settled, BOARD_RGB);
    expect(right.map((ok, i) => (ok ? -1 : i)).filter((i) => i >= 0)).toEqual([]);
  });
});
