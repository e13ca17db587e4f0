import { describe, expect, test } from "vitest";
import {
  constrainCorner,
  shapeGroups,
  shapeIconPaths,
  shapeKinds,
  shapeLabel,
} from "../../web/engine/shapes/catalogue";

// Coordinates of an icon path text, as [x, y] pairs.
function iconPoints(d: string): [number, number][] {
  return d
    .replace(/^M/, "")
    .replace(/Z$/, "")
    .split("L")
    .map((p) => p.split(" ").map(Number) as [number, number]);
}

describe("catalogue", () => {
  test("groups and kinds in menu order", () => {
    expect(shapeGroups.map((g) => g.title)).toEqual([
      "Lines",
      "Measure",
      "2D shapes",
      "3D solids",
      "Graphs",
    ]);
    expect(shapeKinds).toHaveLength(27);
    expect([shapeKinds[0], shapeKinds[4], shapeKinds[26]]).toEqual(["line", "angle", "numberLine"]);
    expect(new Set(shapeKinds).size).toBe(27);
  });

  test.each([
    ["axes", "X\u2013Y axes"],
    ["trapezium", "Trapezium"],
    ["numberLine", "Number line"],
    ["doubleArrow", "Line (both ways)"],
    ["pen", "pen"],
    ["polygon", "polygon"],
  ])("shapeLabel(%s) is %s", (kind, label) => {
    expect(shapeLabel(kind)).toBe(label);
  });
});

describe("constrainCorner", () => {
  test.each([
    ["square", [0, 0], [30, -10], [30, -30]],
    ["cube", [0, 0], [0, 25], [25, 25]],
    ["circle", [5, 7], [5, 7], [5, 7]],
    ["sphere", [0, 0], [-10, -40], [-40, -40]],
    ["semicircle", [10, 10], [50, 10], [50, 30]],
    ["semicircle", [10, 10], [-30, 0], [-30, -10]],
    ["rect", [0, 0], [30, -10], [30, -10]],
    ["ellipse", [1, 2], [-30, 9], [-30, 9]],
    ["line", [0, 0], [3, 40], [3, 40]],
    ["cuboid", [0, 0], [30, -10], [30, -10]],
  ] as const)("%s from %j to %j gives %j", (kind, a, b, want) => {
    expect(constrainCorner(kind, a, b)).toEqual(want);
  });
});

describe("shapeIconPaths", () => {
  test("rectangle is one closed path of its box", () => {
    expect(shapeIconPaths("rect")).toEqual([
      { d: "M3.00 4.00L21.00 4.00L21.00 20.00L3.00 20.00Z", dashed: false },
    ]);
  });

  test("the ruler is the line's diagonal with a tick across each end, inside the box", () => {
    const [line, ...ticks] = shapeIconPaths("ruler");
    expect(line).toEqual(shapeIconPaths("line")[0]);
    // Square to the line and centred on its ends (4, 20) and (20, 4).
    expect(ticks.map((t) => t.d)).toEqual(["M1.17 17.17L6.83 22.83", "M17.17 1.17L22.83 6.83"]);
  });

  test("line and arrow run along the rising diagonal", () => {
    expect(shapeIconPaths("line")).toEqual([{ d: "M4.00 20.00L20.00 4.00", dashed: false }]);
    // Head of length 12 at (20, 4), 0.45 rad either side of the direction −π/4.
    const t = -Math.PI / 4;
    const arm = (s: number) =>
      `${(20 - 12 * Math.cos(t + s)).toFixed(2)} ${(4 - 12 * Math.sin(t + s)).toFixed(2)}`;
    expect(shapeIconPaths("arrow")[1]).toEqual({
      d: `M${arm(-0.45)}L20.00 4.00L${arm(0.45)}`,
      dashed: false,
    });
  });

  test("circle is one arc of 48 segments starting at its right", () => {
    const icon = shapeIconPaths("circle");
    expect(icon).toHaveLength(1);
    const pts = iconPoints(icon[0]!.d);
    expect(pts).toHaveLength(49);
    expect(icon[0]!.d.startsWith("M20.00 12.00L")).toBe(true);
    expect(icon[0]!.d.endsWith("Z")).toBe(false);
  });

  test("solids list their hidden parts dashed, in geometry order", () => {
    expect(shapeIconPaths("cube").map((p) => p.dashed)).toEqual([false, false, false, true, true]);
    const cyl = shapeIconPaths("cylinder");
    expect(cyl.map((p) => p.dashed)).toEqual([false, false, false, false, true]);
    expect(cyl[0]!.d.startsWith("M3.00 ")).toBe(true); // left side
    expect(cyl[1]!.d.startsWith("M21.00 ")).toBe(true); // right side
    expect(iconPoints(cyl[2]!.d)).toHaveLength(49); // top ellipse
    expect(iconPoints(cyl[3]!.d)).toHaveLength(25); // bottom front half
  });

  test("angle icon: two arms from (3, 20), then an 8-segment arc of radius 8.1", () => {
    const icon = shapeIconPaths("angle");
    expect(icon.slice(0, 2).map((p) => p.d)).toEqual([
      "M3.00 20.00L21.00 20.00",
      "M3.00 20.00L21.00 4.00",
    ]);
    const arc = iconPoints(icon[2]!.d);
    expect(arc).toHaveLength(9);
    const start = -Math.atan2(16, 18);
    expect(arc[0]).toEqual([
      Number((3 + 8.1 * Math.cos(start)).toFixed(2)),
      Number((20 + 8.1 * Math.sin(start)).toFixed(2)),
    ]);
    expect(arc[8]).toEqual([11.1, 20]);
  });

  test("axes ticks on the x axis only, number line three ticks", () => {
    // Axes: 2 axes + 4 heads, then ticks; only vertical ticks (x constant) exist.
    const ticks = shapeIconPaths("axes").slice(6);
    expect(ticks.map((p) => iconPoints(p.d)[0]![0])).toEqual([17, 7]);
    expect(ticks.every((p) => iconPoints(p.d)[0]![0] === iconPoints(p.d)[1]![0])).toBe(true);
    const nl = shapeIconPaths("numberLine").slice(3);
    expect(nl.map((p) => iconPoints(p.d)[0]![0])).toEqual([8, 12, 16]);
  });

  test("every catalogue kind has an icon; other values have none", () => {
    for (const kind of shapeKinds) expect(shapeIconPaths(kind).length).toBeGreaterThan(0);
    expect(shapeIconPaths("polygon")).toEqual([]);
    expect(shapeIconPaths("toString")).toEqual([]);
  });
});
