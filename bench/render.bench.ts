// Board frames and pointer moves, timed inside Chromium (one page, one run): a live-stroke frame
// on a note of 5,000 visible strokes against an empty note, a pan frame likewise, and the work of
// one pointer move on a 500-point stroke against a 10-point one.
import { bench, describe } from "vitest";
import { BOARD_SERVER } from "../tests/e2e/canvas-board";
import { openBenchPage } from "./bench-page";
import type { RenderFigures } from "./render-page";

const { page, figures } = await openBenchPage<RenderFigures>({
  module: "/bench/render-page.ts",
  name: "renderBench",
  server: BOARD_SERVER,
  launch: { viewport: { width: 1920, height: 1080 } },
});

const f = (v: number) => v.toFixed(3);
console.log(
  [
    `board frames at 1920 × 1080, ${figures.strokes} committed strokes in view:`,
    `  live-stroke frame, full note      ${f(figures.liveFullMs)} ms`,
    `  live-stroke frame, empty note     ${f(figures.liveEmptyMs)} ms  → ${figures.liveRatio.toFixed(2)} × (goal ≤ 1.5×)`,
    `  same frame without the layer cache ${f(figures.plainFullMs)} ms`,
    `  pan frame, full note              ${f(figures.panFullMs)} ms`,
    `  pan frame, empty note             ${f(figures.panEmptyMs)} ms  → ${figures.panRatio.toFixed(2)} × (reported)`,
    `  frame after a commit, full note   ${f(figures.commitFullMs)} ms`,
    `  frame after a commit, empty note  ${f(figures.commitEmptyMs)} ms`,
    `pointer move appending one point:`,
    `  500-point stroke                  ${figures.move500Us.toFixed(2)} µs`,
    `  10-point stroke                   ${figures.move10Us.toFixed(2)} µs  → ${figures.moveRatio.toFixed(2)} × (goal ≤ 1.5×)`,
  ].join("\n"),
);

describe("one live-stroke frame through the page round trip", () => {
  bench(
    "figures above were measured in the page; this times a fresh 200-stroke run",
    async () => {
      await page.evaluate(() =>
        (window as unknown as { renderBench: { run(n: number): unknown } }).renderBench.run(200),
      );
    },
    { iterations: 1, time: 0 },
  );
});
