import { describe, expect, test } from "vitest";
import { shapeKinds } from "../../web/engine/shapes/catalogue";
import {
  arrowHead,
  buildShapeGeometry,
  dashPattern,
  geometryFont,
  geometryPolylines,
  regularPolygon,
  type Point,
  type ShapeGeometry,
} from "../../web/engine/shapes/geometry";

const len = (p: Point, q: Point) => Math.hypot(q[0] - p[0], q[1] - p[1]);
const fix = (v: number) => +v.toFixed(6) + 0;
const close = (pts: readonly Point[]) => pts.map(([x, y]) => [fix(x), fix(y)]);
const firstPath = (kind: string, a: Point, b: Point) =>
  close(buildShapeGeometry(kind, a, b, 6).paths[0]!.pts);

describe("width-dependent sizes for the pen sizes", () => {
  test.each([
    // width, arrow head, ruler tick half, axis tick half, number-line tick half, font px, dash
    [3, 12, 8, 5, 7, 16, [7.2, 6]],
    [6, 21, 15, 9, 12, 18, [14.4, 12]],
    [12, 42, 30, 18, 24, 36, [28.8, 24]],
  ])("width %d", (w, head, ruler, axis, numberTick, font, dash) => {
    const h = arrowHead([0, 0], [100, 0], w);
    expect(len(h[0]!, h[1]!)).toBeCloseTo(head, 9);
    expect(len(h[2]!, h[1]!)).toBeCloseTo(head, 9);

    const r = buildShapeGeometry("ruler", [0, 0], [100, 0], w).paths;
    expect(close(r[1]!.pts)).toEqual([
      [0, -ruler],
      [0, ruler],
    ]);

    const ax = buildShapeGeometry("axes", [0, 0], [200, 200], w).paths[6]!.pts;
    expect(len(ax[0]!, ax[1]!) / 2).toBeCloseTo(axis, 9);

    const nl = buildShapeGeometry("numberLine", [0, 0], [200, 0], w);
    const tick = nl.paths[3]!.pts;
    expect(len(tick[0]!, tick[1]!) / 2).toBeCloseTo(numberTick, 9);
    expect(nl.texts[0]!.y).toBeCloseTo(numberTick + 20, 9);

    expect(geometryFont(w)).toBe(`600 ${font}px "Segoe UI", system-ui, sans-serif`);
    expect(dashPattern(w).map((v) => +v.toFixed(6))).toEqual(dash);
  });
});

describe("corner order of the outlines", () => {
  // Box from (0, 0) to (100, 50), dragged from the bottom right to show the order is the box's.
  const a: Point = [100, 50];
  const b: Point = [0, 0];
  test.each([
    [
      "rect",
      [
        [0, 0],
        [100, 0],
        [100, 50],
        [0, 50],
      ],
    ],
    [
      "square",
      [
        [0, 0],
        [100, 0],
        [100, 50],
        [0, 50],
      ],
    ],
    [
      "triangle",
      [
        [50, 0],
        [100, 50],
        [0, 50],
      ],
    ],
    [
      "rightTriangle",
      [
        [0, 0],
        [100, 50],
        [0, 50],
      ],
    ],
    [
      "parallelogram",
      [
        [25, 0],
        [100, 0],
        [75, 50],
        [0, 50],
      ],
    ],
    [
      "rhombus",
      [
        [50, 0],
        [100, 25],
        [50, 50],
        [0, 25],
      ],
    ],
    [
      "trapezium",
      [
        [22, 0],
        [78, 0],
        [100, 50],
        [0, 50],
      ],
    ],
  ])("%s", (kind, want) => {
    expect(firstPath(kind, a, b)).toEqual(want);
    expect(buildShapeGeometry(kind, a, b, 6).paths[0]!.closed).toBe(true);
    expect(firstPath(kind, b, a)).toEqual(want);
  });

  test("regular polygons start straight above the centre and go clockwise", () => {
    expect(close(regularPolygon(4, 0, 0, 10, 10))).toEqual([
      [0, -10],
      [10, 0],
      [0, 10],
      [-10, 0],
    ]);
    const hex = buildShapeGeometry("hexagon", [0, 0], [100, 100], 6).paths[0]!.pts;
    expect(hex).toHaveLength(6);
    const ys = hex.map((p) => p[1]);
    const xs = hex.map((p) => p[0]);
    expect([Math.min(...ys), Math.max(...ys)].map((v) => +v.toFixed(9))).toEqual([0, 100]);
    expect(Math.max(...xs)).toBeLessThan(100);
    const pent = buildShapeGeometry("pentagon", [0, 0], [100, 100], 6).paths[0]!.pts;
    expect(Math.max(...pent.map((p) => p[1]))).toBeLessThan(100);
    expect(buildShapeGeometry("octagon", [0, 0], [100, 100], 6).paths[0]!.pts).toHaveLength(8);
  });

  test("right-angle mark side", () => {
    const mark = (w: number, h: number) => {
      const p = buildShapeGeometry("rightTriangle", [0, 0], [w, h], 6).paths[1]!.pts;
      return close(p);
    };
    expect(mark(200, 100)).toEqual([
      [0, 84],
      [16, 84],
      [16, 100],
    ]);
    expect(mark(50, 100)[1]).toEqual([10, 90]);
  });
});

describe("solids", () => {
  const g = (kind: string) => buildShapeGeometry(kind, [0, 0], [100, 100], 6);
  test("dashed parts", () => {
    const flags = (x: ShapeGeometry) => [x.paths.map((p) => p.dashed), x.arcs.map((a) => a.dashed)];
    expect(flags(g("cube"))).toEqual([[false, false, false, true, true], []]);
    expect(flags(g("pyramid"))).toEqual([[false, false, false, true, true], []]);
    expect(flags(g("cylinder"))).toEqual([
      [false, false],
      [false, false, true],
    ]);
    expect(flags(g("cone"))).toEqual([
      [false, true],
      [false, true],
    ]);
    expect(flags(g("sphere"))).toEqual([[], [false, false, true]]);
    expect(flags(g("hemisphere"))).toEqual([[], [false, false]]);
  });

  test("cylinder ends and cone base sit at the end height e", () => {
    // e = min(0.14 × 100, 0.25 × 100) = 14
    const cyl = g("cylinder").arcs;
    expect(cyl.map((a) => [fix(a.cy), fix(a.ry), a.start, a.end])).toEqual([
      [14, 14, 0, 2 * Math.PI],
      [86, 14, 0, Math.PI],
      [86, 14, Math.PI, 2 * Math.PI],
    ]);
    expect(close(g("cone").paths[0]!.pts)).toEqual([
      [0, 86],
      [50, 0],
      [100, 86],
    ]);
    expect(g("sphere").arcs[1]!.ry).toBeCloseTo(14, 9);
    expect(g("hemisphere").arcs.map((a) => [fix(a.cy), fix(a.ry)])).toEqual([
      [18, 18],
      [18, 82],
    ]);
  });
});

describe("graphs", () => {
  test("axes of 200 × 200: one tick per side per axis, 40 from the origin, and the letters", () => {
    const ax = buildShapeGeometry("axes", [0, 0], [200, 200], 6);
    const ticks = ax.paths.slice(6).map((p) => close(p.pts));
    expect(ticks).toEqual([
      [
        [140, 91],
        [140, 109],
      ],
      [
        [60, 91],
        [60, 109],
      ],
      [
        [91, 140],
        [109, 140],
      ],
      [
        [91, 60],
        [109, 60],
      ],
    ]);
    expect(ax.texts).toEqual([
      { x: 196, y: 126, text: "X", align: "right" },
      { x: 4, y: 126, text: "X\u2032", align: "left" },
      { x: 112, y: 16, text: "Y", align: "left" },
      { x: 112, y: 196, text: "Y\u2032", align: "left" },
      { x: 92, y: 122, text: "O", align: "right" },
    ]);
  });

  test("number line of 200: ticks −1, 0, 1 with labels 20 below the tick ends", () => {
    const nl = buildShapeGeometry("numberLine", [0, 50], [200, 50], 6);
    expect(nl.paths.slice(3).map((p) => p.pts[0]![0])).toEqual([60, 100, 140]);
    expect(nl.texts).toEqual([
      { x: 60, y: 82, text: "\u22121", align: "center" },
      { x: 100, y: 82, text: "0", align: "center" },
      { x: 140, y: 82, text: "1", align: "center" },
    ]);
  });

  test.each([
    [47.9, []],
    [48, ["0"]],
    [127.9, ["0"]],
    [128, ["\u22121", "0", "1"]],
  ])("number line %d wide labels %j", (w, labels) => {
    expect(buildShapeGeometry("numberLine", [0, 0], [w, 0], 3).texts.map((t) => t.text)).toEqual(
      labels,
    );
  });

  test("axes 128 wide: the strict end test leaves no x tick", () => {
    const ax = buildShapeGeometry("axes", [0, 0], [128, 10], 3);
    expect(ax.paths).toHaveLength(6);
  });

  test("a gigantic stored box cannot stall: ticks are capped", () => {
    const nl = buildShapeGeometry("numberLine", [-1e12, 0], [1e12, 0], 6);
    expect(nl.texts.length).toBeLessThanOrEqual(4001);
    const ax = buildShapeGeometry("axes", [-1e300, -1e300], [1e300, 1e300], 6);
    expect(ax.paths.length).toBeLessThanOrEqual(6 + 4 * 2000);
    // A unit of 0 would never step; such a shape gets no ticks.
    expect(buildShapeGeometry("numberLine", [0, 0], [200, 0], 6, 0).texts).toEqual([]);
  });
});

describe("degenerate input", () => {
  test("a = b gives finite geometry for every kind", () => {
    for (const kind of shapeKinds) {
      const g = buildShapeGeometry(kind, [5, 5], [5, 5], 6);
      const nums = [
        ...geometryPolylines(g).flat(2),
        ...g.arcs.flatMap((a) => [a.cx, a.cy, a.rx, a.ry, a.start, a.end]),
      ];
      expect(nums.every(Number.isFinite), kind).toBe(true);
      expect(g.paths.length + g.arcs.length, kind).toBeGreaterThan(0);
    }
    // Arrow head along +x, ruler ticks upright.
    const head = buildShapeGeometry("arrow", [5, 5], [5, 5], 6).paths[1]!.pts;
    expect(head[0]![0]).toBeLessThan(5);
    expect(close(buildShapeGeometry("ruler", [5, 5], [5, 5], 3).paths[1]!.pts)).toEqual([
      [5, -3],
      [5, 13],
    ]);
  });

  test("an arrow shorter than its head keeps the full head", () => {
    const head = buildShapeGeometry("arrow", [0, 0], [4, 0], 3).paths[1]!.pts;
    expect(len(head[0]!, head[1]!)).toBeCloseTo(12, 9);
    expect(head[0]![0]).toBeLessThan(0);
  });

  test("unknown kinds give an empty geometry", () => {
    expect(buildShapeGeometry("polygon", [0, 0], [1, 1], 6)).toEqual({
      paths: [],
      arcs: [],
      texts: [],
    });
  });
});

describe("geometryPolylines", () => {
  test("closed paths repeat their first point; arcs are cut by their sweep", () => {
    const lines = geometryPolylines({
      paths: [
        {
          pts: [
            [0, 0],
            [1, 0],
            [1, 1],
          ],
          closed: true,
          dashed: false,
        },
        {
          pts: [
            [0, 0],
            [2, 0],
          ],
          closed: false,
          dashed: true,
        },
      ],
      arcs: [
        { cx: 0, cy: 0, rx: 10, ry: 5, start: 0, end: 2 * Math.PI, dashed: false },
        { cx: 0, cy: 0, rx: 10, ry: 5, start: Math.PI, end: 2 * Math.PI, dashed: true },
        { cx: 0, cy: 0, rx: 10, ry: 5, start: 0, end: 0.1, dashed: false },
      ],
      texts: [{ x: 0, y: 0, text: "X", align: "left" }],
    });
    expect(lines.map((l) => l.length)).toEqual([4, 2, 49, 25, 9]);
    expect(lines[0]![3]).toEqual([0, 0]);
    expect(close(lines[3]!)[12]).toEqual([0, -5]);
  });
});
