// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Icon, icons, ShapeIcon } from "../../web/app/icons";
import { shapeIconPaths, shapeKinds } from "../../web/engine/shapes/catalogue";
import { buildShapeGeometry } from "../../web/engine/shapes/geometry";
import { pathPoints, type Pt } from "./svg-path";

function svgOf(markup: string): SVGSVGElement {
  const doc = new DOMParser().parseFromString(markup, "image/svg+xml");
  return doc.documentElement as unknown as SVGSVGElement;
}

const attrs = (el: Element) => Object.fromEntries([...el.attributes].map((a) => [a.name, a.value]));

// The line icons' and shape icons' view box, and half their stroke: ink past this reaches out.
const BOX = 24;
const ICON_HALF_STROKE = 0.9;
const SHAPE_HALF_STROKE = 0.85;

/** Points on the outline an element draws (a sample of every curve and arc). */
function outline(el: Element): Pt[] {
  const n = (name: string) => Number(el.getAttribute(name));
  switch (el.tagName) {
    case "path":
      return pathPoints(el.getAttribute("d")!);
    case "rect":
      return [
        [n("x"), n("y")],
        [n("x") + n("width"), n("y") + n("height")],
      ];
    case "circle":
      return [
        [n("cx") - n("r"), n("cy") - n("r")],
        [n("cx") + n("r"), n("cy") + n("r")],
      ];
    case "ellipse":
      return [
        [n("cx") - n("rx"), n("cy") - n("ry")],
        [n("cx") + n("rx"), n("cy") + n("ry")],
      ];
    default:
      throw new Error(`no outline for ${el.tagName}`);
  }
}

/** The points of the element's outline whose ink would cross the edge of the box. */
function outside(el: Element, box: number, halfStroke: number): Pt[] {
  return outline(el).filter((p) =>
    p.some((v) => !Number.isFinite(v) || v < halfStroke - 1e-9 || v > box - halfStroke + 1e-9),
  );
}

describe("Icon", () => {
  const names = Object.keys(icons) as (keyof typeof icons)[];

  it.each(names)("%s draws each of its shapes, in order, as its own element", (name) => {
    const svg = svgOf(renderToStaticMarkup(<Icon name={name} />));
    const shapes = icons[name];
    expect(shapes.length).toBeGreaterThan(0);
    expect([...svg.children].map((c) => c.tagName)).toEqual(shapes.map((s) => s.kind));
    [...svg.children].forEach((child, i) => {
      const { kind, ...geometry } = shapes[i]!;
      expect(attrs(child), `${name} #${i} (${kind})`).toEqual(
        Object.fromEntries(Object.entries(geometry).map(([k, v]) => [k, String(v)])),
      );
    });
  });

  it.each(names)("%s keeps its ink inside the 24 × 24 box", (name) => {
    const svg = svgOf(renderToStaticMarkup(<Icon name={name} />));
    for (const child of svg.children) expect(outside(child, BOX, ICON_HALF_STROKE)).toEqual([]);
  });

  it("gives the four background icons one frame, drawn first", () => {
    const frames = (["plain", "grid", "lines", "dots"] as const).map((n) => icons[n][0]);
    expect(new Set(frames.map((f) => JSON.stringify(f))).size).toBe(1);
  });

  it.each([
    ["pen", undefined, "24"],
    ["pen", 32, "32"],
    ["no-such-icon", undefined, "24"],
  ])("%s at size %s carries the stroke attributes and a 24 × 24 view box", (name, size, px) => {
    const svg = svgOf(renderToStaticMarkup(<Icon name={name} size={size} />));
    expect(attrs(svg)).toEqual({
      width: px,
      height: px,
      viewBox: "0 0 24 24",
      fill: "none",
      stroke: "currentColor",
      "stroke-width": "1.8",
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
      "aria-hidden": "true",
    });
    if (name === "no-such-icon") expect(svg.children).toHaveLength(0);
  });

  it("takes nothing from the object prototype as an icon", () => {
    const svg = svgOf(renderToStaticMarkup(<Icon name="constructor" />));
    expect(svg.children).toHaveLength(0);
  });
});

describe("ShapeIcon", () => {
  it.each(shapeKinds)(
    "%s draws its outline paths inside the box, dashed exactly where the shape is",
    (kind) => {
      const svg = svgOf(renderToStaticMarkup(<ShapeIcon kind={kind} />));
      const paths = [...svg.children];
      const expected = shapeIconPaths(kind);
      expect(expected.length).toBeGreaterThan(0);
      expect(paths.map((p) => [p.tagName, p.getAttribute("d")])).toEqual(
        expected.map((p) => ["path", p.d]),
      );
      const dashes = paths.map((p) => p.getAttribute("stroke-dasharray"));
      expect(dashes).toEqual(expected.map((p) => (p.dashed ? "2 2.2" : null)));
      for (const p of paths) expect(outside(p, BOX, SHAPE_HALF_STROKE)).toEqual([]);
      // The board draws the same shape with hidden edges exactly when its icon dashes some.
      const board = buildShapeGeometry(kind, [100, 100], [500, 420], 4);
      const boardDashed = [...board.paths, ...board.arcs].some((p) => p.dashed);
      expect(dashes.some((d) => d !== null)).toBe(boardDashed);
      expect(svg.getAttribute("stroke-width")).toBe("1.7");
    },
  );

  it("dashes some edges of a solid and not others", () => {
    const cube = shapeIconPaths("cube");
    expect(cube.some((p) => p.dashed) && cube.some((p) => !p.dashed)).toBe(true);
  });

  it.each([
    ["circle", 1],
    ["not-a-shape", 0],
  ])("%s renders %i path elements and nothing else", (kind, count) => {
    const svg = svgOf(renderToStaticMarkup(<ShapeIcon kind={kind} size={30} />));
    expect([...svg.children].map((c) => c.tagName)).toEqual(Array(count).fill("path"));
    expect(svg.getAttribute("width")).toBe("30");
  });
});

describe("the product icon file", () => {
  const text = readFileSync(join(__dirname, "../../web/public/inkora.svg"), "utf8");

  it("is one shape a line, two-space indented, every line ending CRLF", () => {
    expect(text.endsWith("</svg>\r\n")).toBe(true);
    const lines = text.split("\r\n").slice(0, -1);
    expect(lines.every((l) => !l.includes("\n"))).toBe(true);
    expect(lines[0]).toBe('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">');
    expect(lines.slice(1, -1).every((l) => /^ {2}<(rect|path|circle) [^<>]*\/>$/.test(l))).toBe(
      true,
    );
    expect(lines.at(-1)).toBe("</svg>");
  });

  it("draws a rect, a path and a circle, each with its ink inside the 1024 box", () => {
    const svg = svgOf(text);
    expect(svg.getAttribute("viewBox")).toBe("0 0 1024 1024");
    expect([...svg.children].map((c) => c.tagName)).toEqual(["rect", "path", "circle"]);
    for (const shape of svg.children) {
      const half = Number(shape.getAttribute("stroke-width") ?? 0) / 2;
      expect(outside(shape, 1024, half), shape.tagName).toEqual([]);
    }
  });
});
