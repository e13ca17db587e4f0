// The renderer's slices in real Chromium once every outline is made: drawing then costs the page
// little and the canvas's raster, after the slice, is what takes the time.
import { expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { setUpBrowserPage } from "./harness";
import type { MadeOutlines, SceneJson } from "./render-page";

const web = setUpBrowserPage();

const STROKES = 400;
const POINTS = 200;
const BUDGET_MS = 4;

const stroke = (i: number): StoredItem => ({
  id: `s${i}`,
  kind: "pen",
  color: "#2563eb",
  size: 3,
  pen: false,
  points: Array.from({ length: POINTS }, (_, k): [number, number, number] => [
    (i * 7) % 190,
    (i % 90) + k * 0.05,
    0.5,
  ]),
});

const note: SceneJson = {
  items: Array.from({ length: STROKES }, (_, i) => stroke(i)),
  live: [],
  hidden: [],
  theme: "light",
  background: "plain",
  view: { x: 0, y: 0, zoom: 1 },
  width: 200,
  height: 100,
  dpr: 1,
  measure: null,
};

// A clock alone would let one frame draw them all: the points bound spreads them over frames,
// each drawing about its budget's worth, and the last is the exact frame.
test("with every outline made, a frame draws at most its budget's worth of points", async () => {
  const got = await web.page.evaluate(
    async ([s, budget]) => {
      const m = await window.__load("/tests/e2e/render-page.ts");
      const f = m.fillOfMadeOutlines as (s: SceneJson, b: number) => MadeOutlines;
      return f(s as SceneJson, budget as number);
    },
    [note, BUDGET_MS] as const,
  );
  const fewest = Math.ceil((STROKES * POINTS) / got.pointsPerFrame);
  expect(got.frames).toBeGreaterThanOrEqual(fewest);
  expect(got.frames).toBeLessThanOrEqual(fewest + 1);
  expect(got.differ).toBe(0);
});
