// Strokes drawn while a large note is still filling its layers stay on top of the older ones
// from the frame after their lift to the end of the fill and after, as the list's order says.
import { expect, test } from "vitest";
import type { Item } from "../../web/document/model";
import { BOARD_SERVER, mountBoard } from "./canvas-board";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });

// Enough handwriting in the window that its first fill lasts well past the strokes drawn.
const STROKES = 50_000;
// New strokes: thick red rows across the old ink, one after another while the note fills.
const NEW_STROKES = 3;
const ROW_FROM = 200;
const ROW_TO = 900;
const ROW_STEP = 100;
const SAMPLE_STEP = 20;
const RED = [229, 72, 77];
// A sample counts as the red stroke's within this many levels per channel.
const RED_TOLERANCE = 8;
// Frames watched at most for the fill to end.
const MOST_FRAMES = 6000;

interface Watch {
  /** Most samples not on top in any frame from a stroke's lift to the end of the fill. */
  worst: number;
  settled: boolean;
  /** Samples not on top once the fill ended. */
  after: number;
}

declare global {
  interface Window {
    __watch: { samples: [number, number][]; worst: number; covered(): number };
  }
}

test("strokes drawn during a note's fill stay on top of older ones through and after it", async () => {
  const page = web.page;
  await mountBoard(page, web.url, { tool: "pen", color: "#e5484d", size: 12 });
  // The note arrives once the board is up, as a loaded document does, written in the page: its
  // points need not cross over from the test.
  await page.evaluate(
    async ([n, red, tol]) => {
      const { handwriting } = (await window.__load("/bench/board-strokes.ts")) as {
        handwriting: (n: number, o: object) => Item[];
      };
      const items = handwriting(n, { screens: 1, seed: 5, prefix: "o" }).map((it) => ({
        ...it,
        // None of the older ink is red.
        color: "ink",
      }));
      const board = window.__board;
      board.set({ page: { ...board.page, items } });
      const c = document.querySelector("canvas.board") as HTMLCanvasElement;
      const g = c.getContext("2d")!;
      const dpr = c.width / c.clientWidth;
      window.__watch = {
        samples: [],
        worst: 0,
        covered() {
          return this.samples.filter(([x, y]) => {
            const d = g.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data;
            return red.every((v, ch) => Math.abs(d[ch]! - v) <= tol);
          }).length;
        },
      };
    },
    [STROKES, RED, RED_TOLERANCE] as const,
  );
  const settled = () =>
    page.evaluate(
      () => (document.querySelector("canvas.board") as HTMLCanvasElement).dataset.settled,
    );
  await expect.poll(settled).not.toBe("true");
  // Each row a few pointer moves: the page answers input between the fill's slices.
  for (let r = 0; r < NEW_STROKES; r++) {
    const y = 150 + r * 120;
    await page.mouse.move(ROW_FROM, y);
    await page.mouse.down();
    for (let x = ROW_FROM + ROW_STEP; x <= ROW_TO; x += ROW_STEP) await page.mouse.move(x, y);
    await page.mouse.up();
    // From the frame after the lift on, along the middle of the row, clear of its rounded ends.
    const samples: [number, number][] = [];
    for (let x = ROW_FROM + ROW_STEP; x < ROW_TO - ROW_STEP / 2; x += SAMPLE_STEP)
      samples.push([x, y]);
    await page.evaluate((pts) => {
      const w = window.__watch;
      w.samples.push(...pts);
      return new Promise((r) =>
        requestAnimationFrame(() => {
          w.worst = Math.max(w.worst, w.samples.length - w.covered());
          r(null);
        }),
      );
    }, samples);
  }
  // The note is still filling: the strokes were drawn during its fill.
  expect(await settled()).not.toBe("true");
  const result = await page.evaluate(async (most): Promise<Watch> => {
    const w = window.__watch;
    const c = document.querySelector("canvas.board") as HTMLCanvasElement;
    const done = () => c.dataset.settled === "true";
    for (let i = 0; i < most && !done(); i++) {
      await new Promise((r) => requestAnimationFrame(() => r(null)));
      w.worst = Math.max(w.worst, w.samples.length - w.covered());
    }
    return { worst: w.worst, settled: done(), after: w.samples.length - w.covered() };
  }, MOST_FRAMES);
  // Samples not on top: none in any frame, none after the fill.
  expect(result).toEqual({ worst: 0, settled: true, after: 0 });
});
