import { describe, expect, test } from "vitest";
import type { Item } from "../../web/document/model";
import {
  computeBounds,
  distanceToSegmentXY,
  hitTest,
  itemBounds,
  itemPoints,
  translateItem,
  unionBounds,
} from "../../web/engine/shapes/bounds";
import { roundTenth } from "../../web/engine/base/view";
import { drawnWidth, resolveColor, themes } from "../../web/engine/base/themes";
import { angleItem } from "./fixtures";
import { packPoints } from "../../web/document/points";

const pen = (points: [number, number, number][], size = 6): Item => ({
  id: "p1",
  kind: "pen",
  color: "ink",
  size,
  pen: false,
  points: packPoints(points),
});
const shape = (kind: string, a: [number, number], b: [number, number], size = 6) =>
  ({ id: "s1", kind, color: "#2563eb", size, a, b }) as Item;
// A highlighter of size 6 along y = 0 from x = 0 to 100.
const highlighter = {
  ...pen(
    [
      [0, 0, 0.5],
      [100, 0, 0.5],
    ],
    6,
  ),
  kind: "highlighter",
} as Item;
const image = (x: number, y: number, w: number, h: number): Item => ({
  id: "i1",
  kind: "image",
  src: "data:,",
  x,
  y,
  w,
  h,
});

describe("themes", () => {
  test.each([
    ["ink", "chalk", "#f2f1ec"],
    ["ink", "light", "#1c1c1f"],
    ["#2563eb", "light", "#2563eb"],
    ["#2563eb", "chalk", "#2563eb"],
    ["ink", "sepia", "#1c1c1f"],
  ])("resolveColor(%s, %s) is %s", (colour, theme, want) => {
    expect(resolveColor(colour, theme)).toBe(want);
  });

  test("pattern texts keep their spaces", () => {
    expect(themes.light.pattern).toBe("rgba(24, 24, 27, 0.09)");
    expect(themes.chalk).toEqual({
      board: "#1d2a25",
      ink: "#f2f1ec",
      pattern: "rgba(242, 241, 236, 0.08)",
    });
  });

  test.each([
    [pen([[0, 0, 0.5]], 6), 6],
    [{ ...pen([[0, 0, 0.5]], 6), kind: "highlighter" } as Item, 18],
    [{ id: "e", kind: "erase", size: 36, points: [[0, 0]] } as Item, 36],
    [image(0, 0, 10, 10), 0],
    [shape("rect", [0, 0], [1, 1], 12), 12],
  ])("drawnWidth %#", (item, want) => {
    expect(drawnWidth(item)).toBe(want);
  });
});

describe("bounds", () => {
  test("points and box of each record", () => {
    const angle = angleItem([0, 0], [10, 0], [0, -5]);
    expect(itemPoints(angle)).toEqual([
      [0, 0],
      [10, 0],
      [0, -5],
    ]);
    expect(computeBounds(angle)).toEqual({ minX: -3, minY: -8, maxX: 13, maxY: 3 });
    // A picture's box is its rectangle exactly, also with a negative size.
    expect(computeBounds(image(10, 20, -30, 40))).toEqual({
      minX: -20,
      minY: 20,
      maxX: 10,
      maxY: 60,
    });
    expect(computeBounds(highlighter)).toEqual({ minX: -18, minY: -18, maxX: 118, maxY: 18 });
  });

  test("cached per object; a moved copy gets fresh bounds", () => {
    const it = shape("rect", [0, 0], [10, 10]);
    expect(itemBounds(it)).toBe(itemBounds(it));
    const moved = translateItem(it, 5, 0);
    expect(itemBounds(moved)).not.toBe(itemBounds(it));
    expect(itemBounds(moved).minX).toBe(-1);
  });

  test("unionBounds", () => {
    const it = shape("line", [0, 0], [10, 10]);
    expect(unionBounds([])).toBeUndefined();
    expect(unionBounds([it])).toEqual(itemBounds(it));
    expect(unionBounds([it, image(-50, 5, 10, 100)])).toEqual({
      minX: -50,
      minY: -6,
      maxX: 16,
      maxY: 105,
    });
    // Records that cannot be drawn add nothing, so a list of only those has no box.
    const broken = { id: "x", kind: "rect", a: [0, 0] } as unknown as Item;
    expect(unionBounds([broken])).toBeUndefined();
    expect(unionBounds([broken, it])).toEqual(itemBounds(it));
  });
});

describe("translateItem", () => {
  test.each([
    [0.25, 0.3],
    [-0.25, -0.2],
    [1.25, 1.3],
    [-0.05, 0],
    [2.54, 2.5],
  ])("a shape coordinate moved to %d lands on %d", (to, want) => {
    const moved = translateItem(shape("line", [0, 0], [1, 1]), to, 0) as { a: number[] };
    expect(Object.is(moved.a[0], want)).toBe(true);
    expect(roundTenth(to)).toBe(want);
  });

  test("every kind keeps id and extra keys, never mutates, pictures move exactly", () => {
    const items = [
      Object.freeze({ ...pen([[0.01, 0.02, 0.123456]]), extra: 1 }),
      Object.freeze({ id: "e", kind: "erase", size: 18, points: [[1, 1]] }),
      Object.freeze({
        id: "g",
        kind: "polygon",
        color: "ink",
        size: 3,
        pts: [
          [0, 0],
          [1, 0],
          [0, 1],
        ],
      }),
      Object.freeze(angleItem([0, 0], [1, 0], [0, 1])),
      Object.freeze(image(0.01, 0.02, 5, 5)),
      Object.freeze(shape("cube", [0, 0], [9, 9])),
    ] as unknown as Item[];
    const before = JSON.stringify(items);
    const moved = items.map((it) => translateItem(it, 0.04, -0.04));
    expect(JSON.stringify(items)).toBe(before);
    moved.forEach((m, i) => {
      expect(m).not.toBe(items[i]);
      expect(m.id).toBe(items[i]!.id);
    });
    expect(moved[0]).toMatchObject({ extra: 1 });
    expect(JSON.stringify(moved[0]!.kind === "pen" && moved[0]!.points)).toBe("[[0.1,0,0.123456]]");
    expect(moved[1]).toMatchObject({ points: [[1, 1]] });
    expect(moved[2]).toMatchObject({
      pts: [
        [0, 0],
        [1, 0],
        [0, 1],
      ],
    });
    expect(moved[4]).toMatchObject({ x: 0.01 + 0.04, y: 0.02 - 0.04, w: 5 });
    expect(moved[5]).toMatchObject({ a: [0, 0], b: [9, 9] });
    const far = translateItem(items[3]!, 10.06, 0) as { v: number[]; a: number[] };
    expect([far.v, far.a]).toEqual([
      [10.1, 0],
      [11.1, 0],
    ]);
  });

  test("a record that cannot be drawn comes back unchanged", () => {
    const broken = { id: "x", kind: "pen", points: "nope" } as unknown as Item;
    expect(translateItem(broken, 1, 1)).toBe(broken);
  });
});

describe("distanceToSegmentXY", () => {
  test.each([
    [[5, 3], [0, 0, 10, 0], 3],
    [[-3, 4], [0, 0, 10, 0], 5],
    [[13, -4], [0, 0, 10, 0], 5],
    [[3, 4], [0, 0, 0, 0], 5],
    [[0, 0], [0, 0, 10, 10], 0],
  ])("from %j to %j", (p, s, want) => {
    expect(distanceToSegmentXY(p[0]!, p[1]!, s[0]!, s[1]!, s[2]!, s[3]!)).toBeCloseTo(want, 12);
  });
});

describe("hitTest", () => {
  const rect = shape("rect", [0, 0], [200, 100], 6);
  const cube = shape("cube", [0, 0], [100, 100], 6);
  test.each([
    ["highlighter 16 from its centre line, tolerance 7", highlighter, [50, 16], 7, true],
    ["highlighter 16.01 from its centre line", highlighter, [50, 16.01], 7, false],
    ["highlighter past its end within reach", highlighter, [110, 0], 7, true],
    ["pen tap within tolerance + size / 2", pen([[10, 10, 0.5]], 6), [10, 21], 8, true],
    ["pen tap beyond it", pen([[10, 10, 0.5]], 6), [10, 21.5], 8, false],
    ["picture inside (negative width)", image(100, 0, -50, 50), [75, 25], 0, true],
    ["picture just outside within tolerance", image(0, 0, 50, 50), [53, 25], 4, true],
    ["picture outside the tolerance", image(0, 0, 50, 50), [55, 25], 4, false],
    [
      "eraser on its own point",
      { id: "e", kind: "erase", size: 36, points: [[0, 0]] },
      [0, 0],
      10,
      false,
    ],
    ["rect near its edge", rect, [100, 103], 1, true],
    ["rect in its middle", rect, [100, 50], 10, false],
    ["rect at exactly the reach", rect, [100, 104], 1, true],
    ["cube on a dashed hidden edge", cube, [30, 50], 1, true],
    ["circle on its flattened arc", shape("circle", [0, 0], [100, 100], 3), [100, 50], 1, true],
    ["circle at its centre", shape("circle", [0, 0], [100, 100], 3), [50, 50], 10, false],
    [
      "closing side of a polygon",
      {
        id: "g",
        kind: "polygon",
        color: "ink",
        size: 2,
        pts: [
          [0, 0],
          [100, 0],
          [0, 100],
        ],
      },
      [0, 50],
      1,
      true,
    ],
    ["angle arm", angleItem([0, 0], [100, 0], [0, 100], { size: 2 }), [0, 60], 1, true],
    ["angle opening", angleItem([0, 0], [100, 0], [0, 100], { size: 2 }), [40, 40], 1, false],
    [
      "record of unknown kind",
      { id: "z", kind: "blob", color: "ink", size: 6, a: [0, 0], b: [1, 1] },
      [0, 0],
      10,
      false,
    ],
    [
      "shape without its second point",
      { id: "z", kind: "line", color: "ink", size: 6, a: [0, 0] },
      [0, 0],
      10,
      false,
    ],
  ])("%s", (_name, item, p, tol, want) => {
    expect(hitTest(item as Item, p[0]!, p[1]!, tol)).toBe(want);
  });
});
