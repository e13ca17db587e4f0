// Board frames and pointer moves, timed inside Chromium (one page, one run): a live-stroke frame
// on a note of 5,000 visible strokes against an empty note, a pan frame likewise, and the work of
// one pointer move on a 500-point stroke against a 10-point one.
import { bench, describe } from "vitest";
import { BOARD_SERVER } from "../tests/e2e/canvas-board";
import { openBenchPage } from "./bench-page";
import type { MoveFigures, RenderFigures } from "./render-page";

// Rounds of the pointer-move figure, the two lengths alternating; the median is reported.
const MOVE_ROUNDS = 7;
// Untimed rounds first: compiled code and the page's first allocations.
const MOVE_WARM_ROUNDS = 1;

const { page, figures } = await openBenchPage<RenderFigures>({
  module: "/bench/render-page.ts",
  name: "renderBench",
  server: BOARD_SERVER,
  launch: { viewport: { width: 1920, height: 1080 } },
});

type MovePage = {
  prepareMoves(length: number): void;
  timeMoves(): number;
  clockStep(): number;
  moveFigures(s10: number[], s500: number[], clockMs: number): MoveFigures;
};
const cdp = await page.context().newCDPSession(page);

/** One sample of a length: set up, garbage collected, then timed. */
async function moveSample(length: number): Promise<number> {
  await page.evaluate(
    (length) => (window as unknown as { renderBench: MovePage }).renderBench.prepareMoves(length),
    length,
  );
  await cdp.send("HeapProfiler.collectGarbage");
  return page.evaluate(() =>
    (window as unknown as { renderBench: MovePage }).renderBench.timeMoves(),
  );
}

const s10: number[] = [];
const s500: number[] = [];
for (let r = 0; r < MOVE_WARM_ROUNDS + MOVE_ROUNDS; r++) {
  // Which length goes first swaps every round, so neither always follows the other.
  const [a, b] = r % 2 === 0 ? [10, 500] : [500, 10];
  const ta = await moveSample(a);
  const tb = await moveSample(b);
  if (r < MOVE_WARM_ROUNDS) continue;
  s10.push(a === 10 ? ta : tb);
  s500.push(a === 10 ? tb : ta);
}
const moves = await page.evaluate(
  ([s10, s500]) => {
    const m = (window as unknown as { renderBench: MovePage }).renderBench;
    return m.moveFigures(s10, s500, m.clockStep());
  },
  [s10, s500] as const,
);
const moveRatio = [...moves.moveRatios].sort((a, b) => a - b)[moves.moveRatios.length >> 1]!;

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
    `pointer move appending one point (${moves.movesPerSample} moves per sample, median of ${moves.moveRatios.length} rounds;` +
      ` clock step ${f(moves.clockMs)} ms = ${((100 * moves.clockMs) / moves.shortestSampleMs).toFixed(2)} % of the shortest sample):`,
    `  500-point stroke (${moves.moveLengths[2]}–${moves.moveLengths[3]} points)   ${moves.move500Us.toFixed(3)} µs`,
    `  10-point stroke (${moves.moveLengths[0]}–${moves.moveLengths[1]} points)      ${moves.move10Us.toFixed(3)} µs  → ${moveRatio.toFixed(2)} × (goal ≤ 1.5×;` +
      ` rounds ${moves.moveRatios.map((v) => v.toFixed(2)).join(", ")})`,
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
