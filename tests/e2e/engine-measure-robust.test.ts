// The overlay and the shape drawing on a real canvas never throw, whatever a stored note holds.
import fc from "fast-check";
import { expect, test } from "vitest";
import { arbItem, arbMalformed } from "../web/engine-arbitraries";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage();

test("random items and malformed records draw without throwing", async () => {
  const records = [
    ...fc.sample(arbItem, { numRuns: 400, seed: 11 }),
    ...fc.sample(arbMalformed, { numRuns: 600, seed: 12 }),
    // Values a hand-edited file can hold: huge, infinite and degenerate shapes.
    { id: "n", kind: "numberLine", color: "ink", size: 6, a: [-1e15, 0], b: [1e15, 10] },
    { id: "x", kind: "axes", color: "ink", size: 6, a: [-1e300, -1e300], b: [1e300, 1e300] },
    { id: "i", kind: "circle", color: "ink", size: 6, a: [0, 0], b: [Infinity, 5] },
    { id: "z", kind: "cone", color: "ink", size: -6, a: [5, 5], b: [5, 5] },
    { id: "q", kind: "angle", color: "ink", size: 3, v: [0, 0], a: [0, 0], b: [0, 0] },
    {
      id: "p",
      kind: "polygon",
      color: "ink",
      size: 3,
      pts: [
        [0, 0],
        [0, 0],
        [0, 0],
      ],
    },
  ];
  const failures = await web.page.evaluate(async (records) => {
    const m = (await window.__load("/web/engine/shapes/measure.ts")) as Record<
      string,
      CallableFunction
    >;
    const g = (await window.__load("/web/engine/shapes/geometry.ts")) as Record<
      string,
      CallableFunction
    >;
    const b = (await window.__load("/web/engine/shapes/bounds.ts")) as Record<
      string,
      CallableFunction
    >;
    const canvas = Object.assign(document.createElement("canvas"), { width: 200, height: 200 });
    const ctx = canvas.getContext("2d") as CanvasRenderingContext2D;
    const style = { unit: "mm", ink: "#1c1c1f", board: "#fbfbf9" };
    const out: string[] = [];
    records.forEach((rec, i) => {
      try {
        m.drawMeasurements!(ctx, rec, "#2563eb", style);
        m.drawAngleArms!(ctx, rec, "#2563eb");
        const r = (rec ?? {}) as { kind?: unknown; a?: unknown; b?: unknown; size?: unknown };
        if (Array.isArray(r.a) && Array.isArray(r.b) && typeof r.kind === "string") {
          g.strokeGeometry!(ctx, g.buildShapeGeometry!(r.kind, r.a, r.b, r.size), "#000", 3);
        }
        b.hitTest!(rec, 1, 1, 10);
      } catch (e) {
        out.push(`${i}: ${String(e)}`);
      }
    });
    return out;
  }, records);
  expect(failures).toEqual([]);
});
