// Hit testing and shape geometry, timed inside Chromium (one page, one run). The page-side timer
// gives the figures; the bench entries time the same sweeps in batches, page round trip included.
import { bench, describe } from "vitest";
import { openBenchPage } from "./bench-page";
import type { HitFigures } from "./hittest-page";

const { page, figures } = await openBenchPage<HitFigures>({
  module: "/bench/hittest-page.ts",
  name: "hitBench",
});

const f = (v: number) => v.toFixed(3);
console.log(
  [
    `hitTest over ${figures.items} mixed items at one point (${figures.hits} hits):`,
    `  floor: plain loop over precomputed boxes   ${f(figures.boxLoopMs)} ms`,
    `  loop over cached itemBounds boxes          ${f(figures.boxLoopCachedMs)} ms`,
    `  reference: hitTest on every item, warm     ${f(figures.warmMs)} ms  = ${figures.warmOverFloor.toFixed(2)} × floor (no goal)`,
    `  reference: hitTest on every item, cold     ${f(figures.coldMs)} ms`,
    `  boxCandidates + hitTest, warm              ${f(figures.warmListMs)} ms  = ${figures.warmListOverFloor.toFixed(2)} × floor`,
    `  boxCandidates + hitTest, cold              ${f(figures.coldListMs)} ms`,
    `board tap (select tool's pickItem, same note and point):`,
    `  warm tap (caches filled)                   ${f(figures.pickWarmMs)} ms  = ${figures.pickWarmOverFloor.toFixed(2)} × floor (goal ≤ 3×)`,
    `  cold tap (first tap fills the caches)      ${f(figures.pickColdMs)} ms`,
    `buildShapeGeometry per shape (ns per call, box 240 × 160, width 6):`,
    ...Object.entries(figures.geometryNs).map(([k, ns]) => `  ${k.padEnd(14)} ${ns.toFixed(0)}`),
  ].join("\n"),
);

type Page = {
  prepare(n: number): void;
  warmSweeps(k: number): number;
  floorSweeps(k: number): number;
  pickSweeps(k: number): number;
};
const inPage = (name: "warmSweeps" | "floorSweeps" | "pickSweeps", k: number) =>
  page.evaluate(([name, k]) => (window as unknown as { hitBench: Page }).hitBench[name](k), [
    name,
    k,
  ] as const);
await page.evaluate(() => (window as unknown as { hitBench: Page }).hitBench.prepare(10_000));

describe("10,000 items, 20 sweeps per call, page round trip included", () => {
  bench("plain box loop (floor)", async () => {
    await inPage("floorSweeps", 20);
  });
  bench("warm hitTest on every item (reference)", async () => {
    await inPage("warmSweeps", 20);
  });
  bench("warm board tap (pickItem)", async () => {
    await inPage("pickSweeps", 20);
  });
});
