// Strokes drawn while a large note is still filling its layers stay on top of the older ones
// from the frame they are lifted in to the end of the fill and after, as the list's order says.
import { expect, test } from "vitest";
import { handwriting } from "../../bench/board-strokes";
import { BOARD_SERVER, mountBoard } from "./canvas-board";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });

// Enough handwriting over the window that its first fill lasts well past the strokes drawn.
const STROKES = 6000;
// New strokes: thick red rows across the old ink, one after another while the note fills.
const NEW_STROKES = 4;
const RED = [229, 72, 77];
// A sample counts as the red stroke's within this many levels per channel.
const RED_TOLERANCE = 8;
// Frames watched at most after the last new stroke for the fill to end.
const MOST_FRAMES = 4000;

test("strokes drawn during a note's fill stay on top of older ones through and after it", async () => {
  const page = web.page;
  const old = handwriting(STROKES, { screens: 1, seed: 5, prefix: "o" }).map((it) => ({
    ...it,
    // Older ink in the window, none of it red.
    color: "ink",
  }));
  await mountBoard(page, web.url, { tool: "pen", color: "#e5484d", size: 12 }, old);
  const rows: [number, number][][] = Array.from({ length: NEW_STROKES }, (_, r) =>
    Array.from({ length: 30 }, (_, k) => [200 + k * 25, 150 + r * 120]),
  );
  const samples: [number, number][] = [];
  for (const row of rows) {
    await page.mouse.move(row[0]![0], row[0]![1]);
    await page.mouse.down();
    for (const [x, y] of row.slice(1)) await page.mouse.move(x, y);
    await page.mouse.up();
    // Along the middle of the row, clear of its rounded ends.
    for (let k = 4; k < row.length - 4; k += 3) samples.push(row[k]!);
  }
  const result = await page.evaluate(
    async ([pts, red, tol, most]) => {
      const c = document.querySelector("canvas.board") as HTMLCanvasElement;
      const g = c.getContext("2d")!;
      const dpr = c.width / c.clientWidth;
      const covered = () =>
        pts.filter(([x, y]) => {
          const d = g.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data;
          return red.every((v, ch) => Math.abs(d[ch]! - v) <= tol);
        }).length;
      let worst = pts.length;
      let frames = 0;
      const settled = () => c.dataset.settled === "true";
      for (; frames < most && !settled(); frames++) {
        await new Promise((r) => requestAnimationFrame(() => r(null)));
        worst = Math.min(worst, covered());
      }
      return { worst, frames, settled: settled(), after: covered(), total: pts.length };
    },
    [samples, RED, RED_TOLERANCE, MOST_FRAMES] as const,
  );
  console.log(result);
  expect(result.worst).toBe(result.total);
  expect(result.settled).toBe(true);
  expect(result.after).toBe(result.total);
});
