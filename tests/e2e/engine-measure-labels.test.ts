// Which labels the overlay writes for each kind, read from the texts a real Chromium canvas is
// asked to fill (the drawing itself is checked by pixel in engine-measure.test.ts).
import { expect, test } from "vitest";
import { angleItem } from "../web/fixtures";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage();

interface Label {
  text: string;
  x: number;
  y: number;
}

async function labels(item: object, unit = "cm"): Promise<Label[]> {
  return web.page.evaluate(
    async ({ item, unit }) => {
      const m = (await window.__load("/web/engine/shapes/measure.ts")) as Record<
        string,
        CallableFunction
      >;
      const canvas = Object.assign(document.createElement("canvas"), { width: 50, height: 50 });
      const ctx = canvas.getContext("2d") as CanvasRenderingContext2D;
      const out: { text: string; x: number; y: number }[] = [];
      const fill = ctx.fillText.bind(ctx);
      ctx.fillText = (text: string, x: number, y: number) => {
        out.push({ text, x, y });
        fill(text, x, y);
      };
      m.drawMeasurements!(ctx, item, "#2563eb", { unit, ink: "#1c1c1f", board: "#fbfbf9" });
      return out;
    },
    { item, unit },
  );
}

const shape = (kind: string, a: number[], b: number[], size = 6) => ({
  id: "s",
  kind,
  color: "ink",
  size,
  a,
  b,
});
const rad = (d: number) => (d * Math.PI) / 180;
const angle = (deg: number, arm = 100) =>
  angleItem([0, 0], [100, 0], [arm * Math.cos(rad(-deg)), arm * Math.sin(rad(-deg))]);
const ring = (n: number, r: number) =>
  Array.from({ length: n }, (_, k) => [
    r * Math.cos((k * 2 * Math.PI) / n),
    r * Math.sin((k * 2 * Math.PI) / n),
  ]);

test.each([
  ["ruler of length exactly 4", shape("ruler", [0, 0], [4, 0]), []],
  ["ruler of length 4.1", shape("ruler", [0, 0], [4.1, 0]), ["0.1 cm"]],
  ["circle 200 wide", shape("circle", [0, 0], [200, 200]), ["r = 2.5 cm"]],
  ["ellipse", shape("ellipse", [0, 0], [200, 80]), ["a = 2.5 cm", "b = 1 cm"]],
  ["semicircle", shape("semicircle", [0, 0], [200, 100]), ["d = 5 cm"]],
  ["cube 100 wide", shape("cube", [0, 0], [100, 100]), ["l = 1.8 cm", "h = 1.8 cm", "b = 1.1 cm"]],
  ["cylinder", shape("cylinder", [0, 0], [100, 200]), ["r = 1.3 cm", "h = 3.8 cm"]],
  ["cone", shape("cone", [0, 0], [120, 200]), ["r = 1.5 cm", "h = 4.3 cm", "l = 4.6 cm"]],
  ["sphere", shape("sphere", [0, 0], [80, 80]), ["r = 1 cm"]],
  ["hemisphere", shape("hemisphere", [0, 0], [160, 80]), ["r = 2 cm"]],
  ["pyramid", shape("pyramid", [0, 0], [100, 100]), ["1.8 cm"]],
  ["axes", shape("axes", [0, 0], [200, 200]), []],
  [
    "pen stroke",
    { id: "p", kind: "pen", color: "ink", size: 6, pen: false, points: [[0, 0, 0.5]] },
    [],
  ],
  [
    "rectangle: four sides, square marks only",
    shape("rect", [0, 0], [80, 40]),
    ["2 cm", "1 cm", "2 cm", "1 cm"],
  ],
  ["flat rectangle", shape("rect", [0, 0], [100, 0]), ["2.5 cm", "0 cm", "2.5 cm", "0 cm"]],
  [
    "triangle in a square box",
    shape("triangle", [0, 0], [100, 100]),
    ["2.8 cm", "2.5 cm", "2.8 cm", "53°", "63°", "63°"],
  ],
  [
    "right triangle",
    shape("rightTriangle", [0, 0], [120, 160]),
    ["5 cm", "3 cm", "4 cm", "37°", "53°"],
  ],
  [
    "hexagon in a square box",
    shape("hexagon", [0, 0], [120, 120]),
    [...Array(6).fill("1.5 cm"), ...Array(6).fill("120°")],
  ],
  [
    "octagon",
    shape("octagon", [0, 0], [100, 100]),
    [...Array(8).fill("1 cm"), ...Array(8).fill("135°")],
  ],
  [
    "polygon of nine corners: sides only",
    { id: "g", kind: "polygon", color: "ink", size: 3, pts: ring(9, 100) },
    Array(9).fill("1.7 cm"),
  ],
  ["angle 89.5°: square mark, no label", angle(89.5), []],
  ["angle 89.3°", angle(89.3), ["89°"]],
  ["angle 180°", angle(180), ["180°"]],
  ["angle 45°", angle(45), ["45°"]],
  ["angle item with a second arm of 2", angle(45, 2), []],
])("%s", async (_name, item, want) => {
  expect((await labels(item)).map((l) => l.text)).toEqual(want);
});

test.each([
  ["units", ["1"]],
  ["mm", ["10 mm"]],
  ["in", ["0.4 in"]],
  ["m", ["0.01 m"]],
])("a 40-long line in %s", async (unit, want) => {
  expect((await labels(shape("line", [0, 0], [40, 0]), unit)).map((l) => l.text)).toEqual(want);
});

test("anchors: the circle's label above the radius, a 180° label a quarter turn clockwise", async () => {
  const [r] = await labels(shape("circle", [0, 0], [200, 200]));
  expect(r).toMatchObject({ x: 150, y: 100 - 15 + 0.04 * 15 });
  // Arms along +x and −x: the label goes down the screen from the first arm, at 34 + 1.1 × 17.
  const [s] = await labels(angle(180));
  expect(s!.x).toBeCloseTo(0, 6);
  expect(s!.y).toBeCloseTo(25 + 1.1 * 17 + 0.04 * 17, 6);
  // A segment drawn right to left has its label below it.
  const [below] = await labels(shape("line", [100, 0], [0, 0]));
  expect(below!.y).toBeCloseTo(3 + 0.95 * 15 + 0.04 * 15, 6);
});

test("mark radius limits: never under 12, at most 48 on an angle item", async () => {
  const short = await labels(angle(60, 20));
  // Radius 12 (a quarter of 20 is 5): the label stands 12 + 1.1 × 17 from the vertex.
  expect(Math.hypot(short[0]!.x, short[0]!.y - 0.04 * 17)).toBeCloseTo(12 + 1.1 * 17, 6);
  const long = await labels({ ...angle(60, 1000), a: [1000, 0] });
  expect(Math.hypot(long[0]!.x, long[0]!.y - 0.04 * 17)).toBeCloseTo(48 + 1.1 * 17, 6);
});
