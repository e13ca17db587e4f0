// Zoom out on a full note: six Ctrl+wheel notches (100 % to 25 %) over 5,000 distinct handwritten
// strokes. In the host window (acceleration off, real X input): the time from the last notch until
// 95 % of the board's screen cells match the picture it settles to, grabbed from the X server
// (goal ≤ 300 ms). In headless Chromium (the built page, real input): the longest frame gap from
// the first notch to 4 s after the last (goal ≤ 50 ms). Each against today's build in the same
// run when INKORA_BASE_BIN (host) and INKORA_BASE_DIST (built page) name it.
import { chromium } from "playwright-core";
import { bench, describe } from "vitest";
import { CHROMIUM, CHROMIUM_ARGS } from "../tests/e2e/harness";
import { cellsRight, type RgbPicture } from "../tests/support/cells";
import {
  BOARD_RGB,
  boardOnScreen,
  fullNote,
  grab,
  grabberOf,
  openWithBoard,
  wheelOut,
} from "../tests/functional/screen";
import { QUIET, READY } from "./board-scripts";
import { serveDist } from "./dist-server.mjs";

const STROKES = 5000;
const NOTCHES = 6;
// One notch's delta in Chromium: six of them scale the zoom by a quarter (e^-0.231 each).
const NOTCH_DELTA = 23.1;
/** Share of the board's cells that must match the settled picture. */
const MATCHING = 0.95;
const GOAL_HOST_MS = 300;
const GOAL_GAP_MS = 50;
// Grabs of every second pixel each way: a series of full grabs would hold gigabytes.
const GRAB_STEP = 2;
// The screen counts as settled once unchanged this long; a grab series ends there or at the cap.
const STEADY_MS = 2500;
const MOST_MS = 30_000;
// Chromium: frames watched after the last notch, in ms.
const WATCH_MS = 4000;
// The page's fill of a full note, and its whole picture beside it, before the gesture.
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
const QUIET_MOST_MS = 25_000;
const PICTURE_MOST_MS = 60_000;

const text = fullNote(STROKES);
const f0 = (v: number) => v.toFixed(0);

// Waits until the page's frames come at its pace, and (in a build that marks it) the note's whole
// picture is drawn: the gesture then starts on a full, settled note in every build.
const PICTURE = `
const [most, done] = arguments;
const t0 = performance.now();
const tick = () => {
  const c = document.querySelector("canvas.board");
  if (!c || !("picture" in c.dataset) || c.dataset.picture === "true" || performance.now() - t0 > most) done(true);
  else setTimeout(tick, 100);
};
tick();`;

/** Milliseconds from the last notch until 95 % of the cells match the settled screen. */
async function hostRun(bin: string): Promise<{ ms: number; settledMs: number }> {
  const open = await openWithBoard(text, { INKORA_GPU: "0" }, bin);
  try {
    const { s, win } = open;
    for (let i = 0; i < 600 && !(await s.executeAsync(READY)); i++);
    await s.executeAsync(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    await s.executeAsync(PICTURE, PICTURE_MOST_MS);
    const at = await boardOnScreen(s, win);
    // The grabber of the build under test: today's build may have none.
    const grabber = grabberOf(process.env.INKORA_BIN!);
    wheelOut(win, { x: at.box.x + at.box.w / 2, y: at.box.y + at.box.h / 2 }, NOTCHES);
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
    const settled = shots[shots.length - 1]!.pic;
    const first = shots.find(
      (g) => cellsRight(g.pic, settled, BOARD_RGB).filter(Boolean).length >= MATCHING * 128,
    );
    return { ms: first?.t ?? Infinity, settledMs: shots[shots.length - 1]!.t };
  } finally {
    await open.close();
  }
}

/** The longest frame gap from the first notch until WATCH_MS after the last, in Chromium. */
async function chromiumRun(dist: string): Promise<number> {
  const server = await serveDist({ dist, routes: { "/bench-doc.json": () => text } });
  const context = await chromium.launchPersistentContext("", {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS],
    viewport: { width: 1920, height: 1080 },
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.addInitScript(`window.__INKORA__ = {
      invoke(name) {
        if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
        return Promise.resolve(null);
      },
    };`);
    await page.goto(server.url);
    const run = (script: string, ...args: unknown[]) =>
      page.evaluate(
        ([body, a]) =>
          new Promise((resolve) => new Function(body as string)(...(a as unknown[]), resolve)),
        [script, args] as const,
      );
    for (let i = 0; i < 600 && !(await run(READY)); i++);
    await run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    await run(PICTURE, PICTURE_MOST_MS);
    await page.evaluate(() => {
      const w = window as unknown as { __gaps: number[]; __watching: boolean };
      w.__gaps = [];
      w.__watching = true;
      let last = 0;
      const tick = (now: number) => {
        if (last) w.__gaps.push(now - last);
        last = now;
        if (w.__watching) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.mouse.move(960, 540);
    await page.keyboard.down("Control");
    for (let i = 0; i < NOTCHES; i++) await page.mouse.wheel(0, NOTCH_DELTA);
    await page.keyboard.up("Control");
    return await page.evaluate(async (ms) => {
      const w = window as unknown as { __gaps: number[]; __watching: boolean };
      const t0 = performance.now();
      while (performance.now() - t0 < ms) await new Promise((r) => requestAnimationFrame(r));
      w.__watching = false;
      return Math.max(...w.__gaps);
    }, WATCH_MS);
  } finally {
    await context.close();
    await server.close();
  }
}

const lines: string[] = [];
const baseDist = process.env.INKORA_BASE_DIST || undefined;
const gapThis = await chromiumRun(process.env.INKORA_WEB_DIST ?? "dist");
const gapBase = baseDist ? await chromiumRun(baseDist) : null;
lines.push(
  `  Chromium, longest frame gap: ${f0(gapThis)} ms (goal ≤ ${GOAL_GAP_MS} ms${gapThis <= GOAL_GAP_MS ? ", met" : ", missed"})` +
    (gapBase !== null
      ? `; today's build ${f0(gapBase)} ms → ${(gapThis / gapBase).toFixed(2)} ×`
      : ""),
);
const bin = process.env.INKORA_BIN;
if (bin && process.env.DISPLAY) {
  const baseBin = process.env.INKORA_BASE_BIN || undefined;
  const here = await hostRun(bin);
  const base = baseBin ? await hostRun(baseBin) : null;
  lines.push(
    `  host window (acceleration off), last notch to ${MATCHING * 100} % of cells right: ${f0(here.ms)} ms (goal ≤ ${GOAL_HOST_MS} ms${here.ms <= GOAL_HOST_MS ? ", met" : ", missed"}; screen settled after ${f0(here.settledMs)} ms)` +
      (base
        ? `; today's build ${f0(base.ms)} ms (settled after ${f0(base.settledMs)} ms) → ${(here.ms / base.ms).toFixed(2)} ×`
        : ""),
  );
}
console.log(
  [`zoom out, six notches on ${STROKES.toLocaleString("en")} strokes:`, ...lines].join("\n"),
);

describe("zoom out on a full note", () => {
  bench("figures above were measured in the page and on the screen", () => {}, {
    iterations: 1,
    time: 0,
  });
});
