import { afterEach, describe, expect, it, vi } from "vitest";
import {
  drawableItems,
  drawTheme,
  isDrawableItem,
  measureSettings,
  newDocument,
  newId,
  newPage,
  pageItems,
  parseDocument,
  storedItem,
  twoPointKinds,
} from "../../web/document/model";

const threeNotes = (current: unknown) =>
  JSON.stringify({
    version: 1,
    theme: "light",
    ...(current === undefined ? {} : { current }),
    pages: [
      { id: "a", background: "plain", items: [] },
      { id: "b", background: "grid", items: [] },
      { id: "c", background: "dots", items: [] },
    ],
  });

describe("parseDocument", () => {
  it.each([
    [7, 2],
    [-1, 0],
    [1.9, 1],
    [-0.5, 0],
    ["1", 1],
    ["1e0", 1],
    ["two", 0],
    [null, 0],
    [undefined, 0],
    [true, 1],
    [4294967297, 1],
    [4294967296, 0],
    [2147483648, 0], // wraps to the most negative 32-bit value, then clamps
    [{ valueOf: 1, toString: 1 }, 0], // conversion hooks that are not functions
  ])("current %j loads as %i", (stored, expected) => {
    expect(parseDocument(threeNotes(stored))?.current).toBe(expected);
  });

  it.each([
    ["no text", undefined],
    ["an empty text", ""],
    ["a text that is not JSON", "{version:1"],
    ["the JSON null", "null"],
    ["a JSON list", "[1]"],
    ["a JSON number", "1"],
    ["version as text", '{"version":"1","pages":[{}]}'],
    ["version 2", '{"version":2,"pages":[{}]}'],
    ["no pages", '{"version":1}'],
    ["an empty page list", '{"version":1,"pages":[]}'],
    ["pages as an object", '{"version":1,"pages":{"0":{}}}'],
  ])("refuses %s", (_, text) => {
    expect(parseDocument(text)).toBeUndefined();
  });

  // The document record is the first level; `later` holds the rest of the nesting.
  const nested = (levels: number, inner = "0") =>
    `{"version":1,"current":0,"pages":[{"id":"p","items":[]}],"later":${"[".repeat(levels - 1)}${inner}${"]".repeat(levels - 1)}}`;

  it.each([
    { name: "127 levels", text: nested(127), usable: true },
    { name: "128 levels", text: nested(128), usable: false },
    {
      name: "128 levels of records",
      text: nested(2, '{"a":'.repeat(126) + "0" + "}".repeat(126)),
      usable: false,
    },
    { name: "200,000 levels", text: nested(200_000), usable: false },
    {
      name: "brackets inside a text",
      text: nested(2, JSON.stringify("[{".repeat(200))),
      usable: true,
    },
    {
      name: "escaped quotes inside a text",
      text: nested(126, JSON.stringify('\\"[[[[')),
      usable: true,
    },
  ])(
    "a stored text of $name is usable only if the board file could take it",
    ({ text, usable }) => {
      const doc = parseDocument(text);
      expect(doc !== undefined).toBe(usable);
      if (doc) expect(JSON.stringify(doc)).toBe(text);
    },
  );

  it("takes the parsed object as it is, unknown keys and odd values included", () => {
    const text =
      '{"version":1,"extra":{"x":[1]},"current":0,"pages":[{"id":"p","note":"kept",' +
      '"items":[{"id":"i","kind":"laser","beam":3}]},{"id":"q"}],"theme":"neon"}';
    const doc = parseDocument(text);
    expect(JSON.stringify(doc)).toBe(text);
  });
});

describe("newId", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [0.123456789, "4fzzzxjy"],
    [0.5, "i"],
    [0, ""],
  ])("random %d gives the prefix %j before the time digits", (random, prefix) => {
    vi.spyOn(Math, "random").mockReturnValue(random);
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const id = newId();
    expect(id.startsWith(prefix)).toBe(true);
    expect(id.slice(prefix.length)).toBe((1_700_000_000_000).toString(36).slice(-4));
  });

  it("is at most 12 base-36 digits", () => {
    for (let i = 0; i < 200; i++) expect(newId()).toMatch(/^[0-9a-z]{1,12}$/);
  });
});

describe("defaults", () => {
  it("newDocument is one empty plain note in the light theme, with keys in order", () => {
    const doc = newDocument();
    expect(Object.keys(doc)).toEqual(["version", "theme", "current", "pages"]);
    expect(doc).toMatchObject({ version: 1, theme: "light", current: 0 });
    expect(doc.pages).toHaveLength(1);
    expect(doc.pages[0]).toEqual({ id: expect.any(String), background: "plain", items: [] });
  });

  it("newPage takes its background and has no log", () => {
    expect(newPage("lines")).toEqual({ id: expect.any(String), background: "lines", items: [] });
  });
});

const p = (x: number, y: number) => [x, y];
const valid: [string, unknown][] = [
  ["pen", { id: "1", kind: "pen", color: "ink", size: 6, pen: false, points: [[1, 2, 0.5]] }],
  [
    "highlighter",
    { id: "1", kind: "highlighter", color: "#2563eb", size: 3, pen: true, points: [[1, 2, 0.3]] },
  ],
  ["erase", { id: "1", kind: "erase", size: 36, points: [p(0, 0)] }],
  ...twoPointKinds.map((kind): [string, unknown] => [
    kind,
    { id: "1", kind, color: "ink", size: 6, a: p(0, 0), b: p(5, 5) },
  ]),
  ["angle", { id: "1", kind: "angle", color: "ink", size: 6, v: p(0, 0), a: p(1, 0), b: p(0, 1) }],
  [
    "polygon",
    { id: "1", kind: "polygon", color: "ink", size: 6, pts: [p(0, 0), p(1, 0), p(0, 1)] },
  ],
  ["image", { id: "1", kind: "image", src: "data:,", x: 0, y: 0, w: 10, h: 10 }],
];

describe("isDrawableItem", () => {
  it.each(valid)("a complete %s record is drawable", (_, item) => {
    expect(isDrawableItem(storedItem(structuredClone(item)))).toBe(true);
  });

  it.each([
    ["null", null],
    ["a list", [1, 2]],
    ["a text", "pen"],
    ["an unknown kind", { id: "1", kind: "laser", color: "ink", size: 6, a: p(0, 0), b: p(1, 1) }],
    ["no id", { kind: "erase", size: 6, points: [p(0, 0)] }],
    ["a numeric id", { id: 1, kind: "erase", size: 6, points: [p(0, 0)] }],
    ["a stroke without points", { id: "1", kind: "pen", color: "ink", size: 6, pen: false }],
    [
      "a stroke of no points",
      { id: "1", kind: "pen", color: "ink", size: 6, pen: false, points: [] },
    ],
    [
      "a stroke point without pressure",
      { id: "1", kind: "pen", color: "ink", size: 6, pen: false, points: [[1, 2]] },
    ],
    [
      "a stroke point with null",
      { id: "1", kind: "pen", color: "ink", size: 6, pen: false, points: [[1, null, 0.5]] },
    ],
    ["a text size", { id: "1", kind: "rect", color: "ink", size: "6", a: p(0, 0), b: p(1, 1) }],
    // A one-point erase stroke draws a dot of half its size; the canvas throws on a negative one.
    ["a negative eraser size", { id: "1", kind: "erase", size: -6, points: [p(0, 0)] }],
    ["a negative size", { id: "1", kind: "rect", color: "ink", size: -1, a: p(0, 0), b: p(1, 1) }],
    ["no colour", { id: "1", kind: "rect", size: 6, a: p(0, 0), b: p(1, 1) }],
    ["a shape without b", { id: "1", kind: "circle", color: "ink", size: 6, a: p(0, 0) }],
    [
      "an angle without v",
      { id: "1", kind: "angle", color: "ink", size: 6, a: p(0, 0), b: p(1, 1) },
    ],
    [
      "a two-corner polygon",
      { id: "1", kind: "polygon", color: "ink", size: 6, pts: [p(0, 0), p(1, 1)] },
    ],
    ["a picture without h", { id: "1", kind: "image", src: "data:,", x: 0, y: 0, w: 10 }],
  ])("%s is not drawable", (_, item) => {
    expect(isDrawableItem(storedItem(item))).toBe(false);
  });
});

describe("readers of odd stored values", () => {
  const good = storedItem(structuredClone(valid[0]![1]));

  it.each([
    ["a note without items", { id: "p" }, []],
    ["items that are no list", { id: "p", items: "x" }, []],
    ["a note that is no record", 7, []],
    ["a mixed list", { items: [good, { kind: "laser" }, null] }, [good]],
  ])("%s gives only what can be drawn", (_, page, expected) => {
    expect(drawableItems(page)).toEqual(expected);
  });

  it("keeps the stored list itself when every item is drawable", () => {
    const page = { items: [good] };
    expect(drawableItems(page)).toBe(page.items);
    expect(pageItems(page)).toBe(page.items);
  });

  it.each([
    ["light", "light"],
    ["chalk", "chalk"],
    ["neon", "light"],
    [undefined, "light"],
    [3, "light"],
  ])("theme %j draws as %s", (theme, expected) => {
    expect(drawTheme({ theme })).toBe(expected);
  });

  it.each([
    [undefined, { show: false, unit: "cm" }],
    ["on", { show: false, unit: "cm" }],
    [{ show: true }, { show: true, unit: "cm" }],
    [
      { unit: "mm", show: "yes" },
      { show: false, unit: "mm" },
    ],
  ])("measure %j reads as %j", (measure, expected) => {
    expect(measureSettings({ measure })).toEqual(expected);
  });
});
