// The geometry and label drawers on a real Chromium canvas: pixels at chosen points.
import { beforeAll, describe, expect, test } from "vitest";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage();

beforeAll(async () => {
  await web.page.evaluate(async () => {
    const w = window as unknown as Record<string, unknown>;
    w.measure = await window.__load("/web/engine/shapes/measure.ts");
    w.geometry = await window.__load("/web/engine/shapes/geometry.ts");
    w.themes = await window.__load("/web/engine/base/themes.ts");
  });
});

type RGB = [number, number, number];
const hex = (h: string): RGB => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)) as RGB;
const mix = (top: RGB, under: RGB, alpha: number): RGB =>
  top.map((c, i) => c * alpha + under[i]! * (1 - alpha)) as RGB;
const RED: RGB = [255, 0, 0];
const BOARD = { light: hex("#fbfbf9"), chalk: hex("#1d2a25") };
const INK = { light: hex("#1c1c1f"), chalk: hex("#f2f1ec") };
const BLUE = hex("#2563eb");

/** Some pixel of the neighbourhood shows the colour (a 1.7-wide mark never fully covers one). */
function expectNear(block: number[][], want: RGB, slack = 45) {
  const off = Math.min(...block.map((p) => Math.max(...want.map((c, i) => Math.abs(c - p[i]!)))));
  expect(off, `nearest is ${off} from ${want.map(Math.round)}`).toBeLessThanOrEqual(slack);
}

function expectColour(got: number[], want: RGB, slack = 3) {
  const off = Math.max(...want.map((c, i) => Math.abs(c - got[i]!)));
  expect(off, `got ${got.slice(0, 3)} want ${want.map(Math.round)}`).toBeLessThanOrEqual(slack);
}

interface Drawn {
  /** Pixels [r, g, b, a] at the probe points. */
  px: number[][];
  /** The 3 × 3 pixels around each probe point (thin lines land on antialiased pixels). */
  around: number[][][];
  /** Text widths the page measured, in order of the texts asked for. */
  widths: number[];
}

/**
 * Draws on a fresh 400 × 300 canvas filled with `fill`, then reads the probes. `script` is the
 * body of a function of (ctx, m: measure, g: geometry, t: themes, widthOf) that draws.
 */
async function draw(
  fill: string,
  script: string,
  probes: [number, number][],
  texts: { text: string; font: number }[] = [],
  offscreen = false,
): Promise<Drawn> {
  return web.page.evaluate(
    ({ fill, script, probes, texts, offscreen }) => {
      const w = window as unknown as Record<string, unknown>;
      const canvas = offscreen
        ? new OffscreenCanvas(400, 300)
        : Object.assign(document.createElement("canvas"), { width: 400, height: 300 });
      const ctx = canvas.getContext("2d") as CanvasRenderingContext2D;
      ctx.fillStyle = fill;
      ctx.fillRect(0, 0, 400, 300);
      const widths = texts.map(({ text, font }) => {
        ctx.font = `600 ${font}px "Segoe UI", system-ui, -apple-system, sans-serif`;
        return ctx.measureText(text).width;
      });
      new Function("ctx", "m", "g", "t", script)(ctx, w.measure, w.geometry, w.themes);
      const at = (x: number, y: number) => Array.from(ctx.getImageData(x, y, 1, 1).data);
      const px = probes.map(([x, y]) => at(Math.floor(x), Math.floor(y)));
      const around = probes.map(([x, y]) =>
        [-1, 0, 1].flatMap((dy) =>
          [-1, 0, 1].map((dx) => at(Math.floor(x) + dx, Math.floor(y) + dy)),
        ),
      );
      return { px, around, widths };
    },
    { fill, script, probes, texts, offscreen },
  );
}

const style = (theme: "light" | "chalk") =>
  JSON.stringify({
    unit: "cm",
    ink: theme === "light" ? "#1c1c1f" : "#f2f1ec",
    board: theme === "light" ? "#fbfbf9" : "#1d2a25",
  });

describe.each(["light", "chalk"] as const)("%s theme", (theme) => {
  test("a pill: board colour at 0.88 over the layer, ink text, nothing outside", async () => {
    const text = "12.5 cm";
    const { widths } = await draw("#ff0000", "", [], [{ text, font: 15 }]);
    const tw = widths[0]!;
    const H = 1.35 * 15;
    const { px } = await draw(
      "#ff0000",
      `m.drawPillLabel(ctx, 200, 150, ${JSON.stringify(text)}, ${style(theme)}, 15);`,
      [
        [200 - tw / 2 - 2.5, 150], // left padding
        [200 + tw / 2 + 2.5, 150], // right padding
        [200, 150 - H / 2 - 2], // above
        [200 - tw / 2 - 0.35 * 15 - 2, 150], // left of it
      ],
    );
    const pill = mix(BOARD[theme], RED, 0.88);
    expectColour(px[0]!, pill);
    expectColour(px[1]!, pill);
    expectColour(px[2]!, RED);
    expectColour(px[3]!, RED);
    // Somewhere on the text row the ink shows at full strength.
    const row = await draw(
      "#ff0000",
      `m.drawPillLabel(ctx, 200, 150, ${JSON.stringify(text)}, ${style(theme)}, 15);`,
      Array.from(
        { length: Math.ceil(tw) },
        (_, i) => [200 - tw / 2 + i, 150.5] as [number, number],
      ),
    );
    const best = Math.min(
      ...row.px.map((p) => Math.max(...INK[theme].map((c, i) => Math.abs(c - p[i]!)))),
    );
    expect(best).toBeLessThanOrEqual(24);
  });

  test("a rectangle stroked in ink; a cube's hidden edge dashed", async () => {
    const ink = theme === "light" ? "#1c1c1f" : "#f2f1ec";
    const board = theme === "light" ? "#fbfbf9" : "#1d2a25";
    const colour = JSON.stringify(ink);
    const { px } = await draw(
      board,
      `const c = t.resolveColor("ink", ${JSON.stringify(theme)});
       if (c !== ${colour}) throw new Error("ink is " + c);
       g.strokeGeometry(ctx, g.buildShapeGeometry("rect", [50, 50], [350, 250], 6), c, 6);`,
      [
        [50, 150],
        [200, 252],
        [200, 150],
        [45, 150],
      ],
    );
    expectColour(px[0]!, INK[theme]);
    expectColour(px[1]!, INK[theme]);
    expectColour(px[2]!, BOARD[theme]);
    expectColour(px[3]!, BOARD[theme]);

    // Cube 200 × 200 from (50, 50), width 3: the back face's left edge x = 110 is dashed
    // (7.2 on, 6 off), so a column along it shows both ink and board.
    const column = Array.from({ length: 100 }, (_, i) => [110.5, 70 + i] as [number, number]);
    const cube = await draw(
      board,
      `g.strokeGeometry(ctx, g.buildShapeGeometry("cube", [50, 50], [250, 250], 3), ${colour}, 3);`,
      column,
    );
    const isInk = cube.px.map(
      (p) => Math.max(...INK[theme].map((c, i) => Math.abs(c - p[i]!))) < 40,
    );
    const inkShare = isInk.filter(Boolean).length / isInk.length;
    expect(inkShare).toBeGreaterThan(0.35);
    expect(inkShare).toBeLessThan(0.75);
  });
});

describe("labels on shapes", () => {
  test("a segment's label sits on the left of its direction: above left→right, below right→left", async () => {
    const { widths } = await draw("#ff0000", "", [], [{ text: "5 cm", font: 15 }]);
    const dx = widths[0]! / 2 + 2.5;
    const off = 3 + 0.95 * 15;
    const probes: [number, number][] = [
      [200 - dx, 150 - off],
      [200 - dx, 150 + off],
    ];
    const line = (a: string, b: string) =>
      `m.drawMeasurements(ctx, {id: "l", kind: "line", color: "ink", size: 6, a: ${a}, b: ${b}}, "#2563eb", ${style("light")});`;
    const ltr = await draw("#ff0000", line("[100, 150]", "[300, 150]"), probes);
    const rtl = await draw("#ff0000", line("[300, 150]", "[100, 150]"), probes);
    const pill = mix(BOARD.light, RED, 0.88);
    expectColour(ltr.px[0]!, pill);
    expectColour(ltr.px[1]!, RED);
    expectColour(rtl.px[0]!, RED);
    expectColour(rtl.px[1]!, pill);
  });

  test("a right angle gets the square mark and no degree label; 60° gets an arc and a label", async () => {
    const square = await draw(
      "#ff0000",
      `m.drawAngleMark(ctx, [100, 200], [300, 200], [100, 0], "#2563eb", ${style("light")}, 15);`,
      [
        [120.4, 190], // square side, 0.6 × 34 from the vertex
        [110, 179.6],
        [100 + 35.7, 200 - 35.7], // where a label would stand
        [110, 190], // inside the square
      ],
    );
    expectNear(square.around[0]!, BLUE);
    expectNear(square.around[1]!, BLUE);
    expectColour(square.px[2]!, RED);
    expectColour(square.px[3]!, RED);

    const rad = (d: number) => (d * Math.PI) / 180;
    const at = (deg: number, r: number): [number, number] => [
      100 + r * Math.cos(rad(deg)),
      200 + r * Math.sin(rad(deg)),
    ];
    const b = at(-60, 200);
    const sixty = await draw(
      "#ff0000",
      `m.drawAngleMark(ctx, [100, 200], [300, 200], [${b[0]}, ${b[1]}], "#2563eb", ${style("light")}, 15);`,
      [at(-30, 34), at(30, 34), at(-30, 34 + 16.5 - 0.35 * 15 - 2)],
    );
    expectNear(sixty.around[0]!, BLUE); // on the arc, between the arms
    expectColour(sixty.px[1]!, RED); // the long way round stays empty
    // The degree pill stands along the bisector, 34 + 1.1 × 15 from the vertex.
    const label = await draw(
      "#ff0000",
      `m.drawAngleMark(ctx, [100, 200], [300, 200], [${b[0]}, ${b[1]}], "#2563eb", ${style("light")}, 15);`,
      [at(-30, 50.5)],
    );
    const c = label.px[0]!;
    expect(c[0]! < 250 || c[1]! > 100).toBe(true); // no longer the plain red layer
  });

  test("a circle: centre dot, dashed radius, r label above it", async () => {
    const { widths } = await draw("#ff0000", "", [], [{ text: "r = 2.5 cm", font: 15 }]);
    const { px } = await draw(
      "#ff0000",
      `m.drawMeasurements(ctx, {id: "c", kind: "circle", color: "ink", size: 6, a: [100, 50], b: [300, 250]}, "#2563eb", ${style("light")});`,
      [
        [200, 150],
        [250 - widths[0]! / 2 - 2.5, 135],
        [200, 170],
      ],
    );
    expectColour(px[0]!, BLUE);
    expectColour(px[1]!, mix(BOARD.light, RED, 0.88));
    expectColour(px[2]!, RED);
  });

  test("a pill narrower than it is high is an upright capsule", async () => {
    // A digit is narrow in the board's own font; the fonts of this machine need a narrower glyph.
    const { widths } = await draw("#ff0000", "", [], [{ text: ".", font: 15 }]);
    const W = widths[0]! + 0.7 * 15;
    const H = 1.35 * 15;
    expect(W).toBeLessThan(H);
    const { px } = await draw(
      "#ff0000",
      `m.drawPillLabel(ctx, 200, 150, ".", ${style("light")}, 15);`,
      [
        [200 - W / 2 + 0.5, 150 - H / 2 + 0.5], // a square corner would be filled here
        [200, 150 - H / 2 + 1.5], // top of the capsule
      ],
    );
    expectColour(px[0]!, RED, 40);
    expectColour(px[1]!, mix(BOARD.light, RED, 0.88), 8);
  });

  test("drawing works on an offscreen canvas", async () => {
    const { widths } = await draw("#ff0000", "", [], [{ text: "1.5 cm", font: 15 }]);
    const { px, around } = await draw(
      "#ff0000",
      `g.strokeGeometry(ctx, g.buildShapeGeometry("axes", [100, 50], [300, 250], 6), "#2563eb", 6);
       m.drawMeasurements(ctx, {id: "r", kind: "rect", color: "ink", size: 6, a: [20, 20], b: [80, 80]}, "#2563eb", ${style("light")});`,
      [
        [200, 150], // the origin of the axes
        [250, 150], // the x axis
        [29, 25], // the square mark in the rectangle's top-left corner
        [50 - widths[0]! / 2 - 2.5, 80 + 3 + 0.95 * 15], // the bottom side's pill, beside its text
      ],
      [],
      true,
    );
    expectColour(px[0]!, BLUE);
    expectColour(px[1]!, BLUE);
    expectNear(around[2]!, BLUE);
    expectColour(px[3]!, mix(BOARD.light, RED, 0.88));
  });
});
