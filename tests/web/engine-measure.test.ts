import { describe, expect, test } from "vitest";
import type { Item } from "../../web/document/model";
import {
  angleDegrees,
  direction,
  formatLength,
  isMeasuringItem,
  snapAngleArm,
  unitOptions,
} from "../../web/engine/shapes/measure";

describe("formatLength", () => {
  test.each([
    // world length, cm, mm, m, in, units
    [0, "0 cm", "0 mm", "0 m", "0 in", "0"],
    [40, "1 cm", "10 mm", "0.01 m", "0.4 in", "1"],
    [4000, "100 cm", "1000 mm", "1 m", "39.4 in", "100"],
    [50, "1.3 cm", "13 mm", "0.013 m", "0.5 in", "1.3"],
    [30, "0.8 cm", "8 mm", "0.007 m", "0.3 in", "0.8"],
    [4.1, "0.1 cm", "1 mm", "0.001 m", "0 in", "0.1"],
    [4800, "120 cm", "1200 mm", "1.2 m", "47.2 in", "120"],
  ])("%d world units", (length, cm, mm, m, inch, units) => {
    expect(["cm", "mm", "m", "in", "units"].map((u) => formatLength(length, u))).toEqual([
      cm,
      mm,
      m,
      inch,
      units,
    ]);
  });

  // Lengths past 1e21 in the unit: toFixed writes exponent form, whose zeros are no decimals.
  test.each([
    [2 ** 80 * 40, "cm", "1208925819614629174706176 cm"],
    [2 ** 80 * 40, "mm", "12089258196146291747061760 mm"],
    [2 ** 80 * 40 * 100, "m", "1208925819614629174706176 m"],
    [2 ** 80 * 40, "units", "1208925819614629174706176"],
    [1e21 * 40, "units", "1000000000000000000000"],
  ])("world length %d in %s is written fixed-point", (length, unit, want) => {
    expect(formatLength(length, unit)).toBe(want);
  });

  test("an unknown unit formats as centimetres", () => {
    expect(formatLength(50, "furlong")).toBe("1.3 cm");
  });

  test("unit chips", () => {
    expect(unitOptions.map((u) => `${u.id}:${u.label}`)).toEqual([
      "cm:cm",
      "mm:mm",
      "m:m",
      "in:inch",
      "units:units",
    ]);
  });
});

describe("angles", () => {
  test.each([
    [[0, 0], [10, 0], [0, 10], 90],
    [[0, 0], [10, 0], [-10, 0], 180],
    [[0, 0], [10, 0], [10, 0], 0],
    [[0, 0], [0, 0], [10, 3], 90],
    [[0, 0], [10, 0], [10, -10], 45],
  ] as const)("angleDegrees at %j between %j and %j is %d", (v, a, b, want) => {
    expect(angleDegrees(v, a, b)).toBeCloseTo(want, 9);
  });

  test("direction of coincident points is the zero vector", () => {
    expect(direction([3, 3], [3, 3])).toEqual([0, 0]);
    expect(direction([0, 0], [0, -5])).toEqual([0, -1]);
  });

  const at = (deg: number, r = 100): [number, number] => [
    r * Math.cos((deg * Math.PI) / 180),
    r * Math.sin((deg * Math.PI) / 180),
  ];
  const openingOf = (p: [number, number]) => (Math.atan2(p[1], p[0]) * 180) / Math.PI;

  test.each([
    [46.4, 45],
    [47.6, 48],
    [1.4, 0],
    [-1.4, 0],
    [33.2, 33],
    [-46.4, -45],
    [178.7, 180],
    [-121.4, -120],
    [-121.6, -122],
    [87.4, 87],
  ])("snapAngleArm: a pointer %d° from the first arm lands at %d°", (deg, want) => {
    const p = snapAngleArm([0, 0], [50, 0], at(deg, 70));
    const got = openingOf(p);
    expect(Math.abs(got - want) < 1e-9 || Math.abs(Math.abs(got) - 180) < 1e-9).toBe(true);
    // The second arm is as long as the pointer is far from the vertex.
    expect(Math.hypot(p[0], p[1])).toBeCloseTo(70, 9);
  });

  test("snapAngleArm measures from a slanted first arm and leaves a pointer on the vertex", () => {
    const v: [number, number] = [10, 10];
    const p = snapAngleArm(v, [10, -90], [10 + 100 * Math.cos(-0.4), 10 + 100 * Math.sin(-0.4)]);
    // First arm straight up (−90°); −0.4 rad ≈ −22.92° is 67.08° from it → 67°.
    const opening = (Math.atan2(p[1] - 10, p[0] - 10) * 180) / Math.PI + 90;
    expect(opening).toBeCloseTo(67, 9);
    expect(snapAngleArm(v, [20, 10], [10.5, 10.5])).toEqual([10.5, 10.5]);
  });
});

test("isMeasuringItem", () => {
  const kinds = ["angle", "ruler", "line", "circle", "pen"];
  expect(kinds.map((kind) => isMeasuringItem({ kind } as Item))).toEqual([
    true,
    true,
    false,
    false,
    false,
  ]);
  expect(isMeasuringItem(null as unknown as Item)).toBe(false);
});
