// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Icon, ShapeIcon } from "../../web/app/icons";
import { shapeIconPaths } from "../../web/engine/catalogue";

function svgOf(markup: string): SVGSVGElement {
  const doc = new DOMParser().parseFromString(markup, "image/svg+xml");
  return doc.documentElement as unknown as SVGSVGElement;
}

const attrs = (el: Element) => Object.fromEntries([...el.attributes].map((a) => [a.name, a.value]));

describe("Icon", () => {
  // Hand-checked against the drawings: element kinds in order, and the attributes that matter.
  it.each([
    ["pen", ["path d=M12 20h9", "path d=M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4Z"]],
    ["rect", ["rect x=4 y=5 width=16 height=14 rx=2"]],
    ["ellipse", ["ellipse cx=12 cy=12 rx=9 ry=7"]],
    ["lines", ["rect x=3 y=3 width=18 height=18 rx=2", "path d=M7 8h10M7 12h10M7 16h10"]],
    ["sun", ["circle cx=12 cy=12 r=4", expect.stringMatching(/^path d=M12 2v2M12 20v2/)]],
    ["moon", ["path d=M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z"]],
  ])("%s draws its shapes in order", (name, shapes) => {
    const svg = svgOf(renderToStaticMarkup(<Icon name={name} />));
    const drawn = [...svg.children].map(
      (c) =>
        `${c.tagName} ${Object.entries(attrs(c))
          .map(([k, v]) => `${k}=${v}`)
          .join(" ")}`,
    );
    expect(drawn).toEqual(shapes);
  });

  it("draws the dots row by row, nine circles of radius 0.6", () => {
    const svg = svgOf(renderToStaticMarkup(<Icon name="dots" />));
    const circles = [...svg.querySelectorAll("circle")].map((c) => attrs(c));
    expect(circles.map((c) => `${c.cx},${c.cy},${c.r}`)).toEqual(
      [8, 12, 16].flatMap((cy) => [8, 12, 16].map((cx) => `${cx},${cy},0.6`)),
    );
    expect(svg.children[0]?.tagName).toBe("rect");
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
  it("marks exactly the dashed edges of a solid with the fine dash", () => {
    const svg = svgOf(renderToStaticMarkup(<ShapeIcon kind="cube" />));
    const paths = [...svg.querySelectorAll("path")];
    const expected = shapeIconPaths("cube");
    expect(expected.some((p) => p.dashed) && expected.some((p) => !p.dashed)).toBe(true);
    expect(paths.map((p) => [p.getAttribute("d"), p.getAttribute("stroke-dasharray")])).toEqual(
      expected.map((p) => [p.d, p.dashed ? "2 2.2" : null]),
    );
    expect(svg.getAttribute("stroke-width")).toBe("1.7");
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
  // One shape a line in the file's order, two-space indent, CRLF line ends: 384 bytes.
  const shapes = [
    '<rect x="64" y="64" width="896" height="896" rx="220" fill="#18181b"/>',
    '<path d="M250 430c40-90 110-120 150-60s20 190 70 230 110-160 160-180 90 60 110 140" ' +
      'fill="none" stroke="#fafafa" stroke-width="64" stroke-linecap="round" stroke-linejoin="round"/>',
    '<circle cx="760" cy="300" r="56" fill="#3b82f6"/>',
  ];
  const expected =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">\r\n' +
    shapes.map((s) => `  ${s}\r\n`).join("") +
    "</svg>\r\n";

  it("is the mark's text byte for byte", () => {
    const bytes = readFileSync(join(__dirname, "../../web/public/inkora.svg"));
    expect(bytes.length).toBe(384);
    expect(bytes.toString("utf8")).toBe(expected);
    const svg = svgOf(bytes.toString("utf8"));
    expect(svg.getAttribute("viewBox")).toBe("0 0 1024 1024");
    expect([...svg.children].map((c) => c.tagName)).toEqual(["rect", "path", "circle"]);
  });
});
