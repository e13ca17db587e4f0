// Packed stroke points: the saved text stays exactly what the plain lists give, and no edit,
// move or undo ever writes into a committed stroke's points.
import { describe, expect, it } from "vitest";
import { emptyHistory, recordCommit, takeStep } from "../../web/app/history";
import {
  isDrawableItem,
  isStrokeItem,
  parseDocument,
  storedItem,
  type BoardDocument,
  type StrokeItem,
} from "../../web/document/model";
import { commitItems } from "../../web/document/ops";
import {
  addPoint,
  packPoints,
  settledPoints,
  startPoints,
  StrokePoints,
  toTriples,
} from "../../web/document/points";
import { documentPartsInSlices, documentText, newKeptTexts } from "../../web/document/serialize";
import { dragMove, dragRelease } from "../../web/engine/input/tools/select";

// Numbers whose text is easy to get wrong: signs, tenths, magnitudes at both ends, exact halves.
const oddNumbers = [
  -0.1,
  0.1,
  0.3,
  0.7,
  -1234.5,
  99999.9,
  1e21,
  -1e-7,
  5e-324,
  1.7976931348623157e308,
  2 ** 53 + 2,
  0.30000000000000004,
  12.25,
  -0.05,
];
const tenths = Array.from({ length: 2001 }, (_, k) => (k - 1000) / 10);

const plainStroke = (
  id: string,
  points: (number | null)[][],
  extra: Record<string, unknown> = {},
) => ({
  id,
  kind: "pen",
  color: "ink",
  size: 6,
  pen: true,
  points,
  ...extra,
});

/** A stored board that holds every awkward number as a stroke point, in notes, a log and a deleted note. */
function plainBoard() {
  const odd = oddNumbers.map((v, i) => [v, -v, i % 2 === 0 ? 0 : 1]);
  const ladder = tenths.map((v, i) => [v, v + 0.1, Math.round((i % 101) / 10) / 10]);
  return {
    version: 1,
    theme: "light",
    current: 0,
    pages: [
      {
        id: "a",
        background: "grid",
        items: [
          plainStroke("odd", odd),
          plainStroke("ladder", ladder, { z: "kept", after: [1] }),
          plainStroke("dot", [[0, 0, 0.5]]),
          // Longer points keep their extra numbers; a point with null is no stroke at all.
          plainStroke("long", [
            [1, 2, 0.5, 9],
            [3, 4, 0.25],
          ]),
          plainStroke("broken", [[1, null, 0.5]]),
          { id: "e", kind: "erase", size: 36, points: [[1, 2]] },
        ],
        log: [{ t: 5, add: [plainStroke("logged", [[-0.5, 7.5, 0.33]])], del: ["x"] }],
      },
    ],
    deleted: [
      {
        id: "gone",
        background: "plain",
        items: [],
        log: [{ t: 6, add: [plainStroke("sent", [[1.1, 2.2, 1]])], del: [] }],
      },
    ],
  };
}

function strokeOf(doc: BoardDocument, id: string): StrokeItem {
  return doc.pages[0]!.items.find((i) => i.id === id) as StrokeItem;
}

describe("packed points keep the saved text", () => {
  it("a loaded board's text comes back byte for byte, through every writer", async () => {
    const texts = newKeptTexts();
    const text = JSON.stringify(plainBoard());
    const doc = parseDocument(text)!;
    // The strokes really are packed, so the writers below are not handed the plain lists.
    expect(strokeOf(doc, "odd").points).toBeInstanceOf(StrokePoints);
    expect((doc.deleted![0]!.log![0]!.add[0] as StrokeItem).points).toBeInstanceOf(StrokePoints);
    expect(strokeOf(doc, "broken").points).not.toBeInstanceOf(StrokePoints);
    expect(documentText(texts, doc)).toBe(text);
    const slices = {
      sliceMs: 0,
      now: () => performance.now(),
      pause: () => new Promise<void>((r) => setTimeout(r, 0)),
    };
    expect((await documentPartsInSlices(texts, doc, slices))?.join("")).toBe(text);
    expect(JSON.stringify(doc)).toBe(text);
    // Twice: the second walk takes the kept texts.
    expect(documentText(texts, doc)).toBe(text);
  });

  it.each([
    ["odd numbers", oddNumbers.map((v) => [v, v, 0.5])],
    ["tenths from -100 to 100", tenths.map((v) => [v, -v, 1])],
    ["negative zero", [[-0, -0, -0]]],
    [
      "pressures 0 and 1",
      [
        [1, 2, 0],
        [3, 4, 1],
      ],
    ],
  ])("%s write what the plain list writes", (_, list) => {
    const texts = newKeptTexts();
    const packed = packPoints(list);
    expect(JSON.stringify(packed)).toBe(JSON.stringify(list));
    const doc = { version: 1, theme: "light", current: 0, pages: [] } as unknown as BoardDocument;
    const withStroke = {
      ...doc,
      pages: [
        { id: "p", background: "plain", items: [{ ...plainStroke("s", []), points: packed }] },
      ],
    } as unknown as BoardDocument;
    const plain = {
      ...doc,
      pages: [{ id: "p", background: "plain", items: [plainStroke("s", list)] }],
    };
    expect(documentText(texts, withStroke)).toBe(JSON.stringify(plain));
  });

  it("a stroke drawn after loading joins the kept text as its plain record would", () => {
    const texts = newKeptTexts();
    const plain = plainBoard();
    const doc = parseDocument(JSON.stringify(plain))!;
    documentText(texts, doc);
    let pts = startPoints(10.1, 20.2, 0.337);
    for (let k = 1; k < 150; k++) pts = addPoint(pts, 10.1 + k / 10, 20.2 - k / 10, 0.5);
    const drawn = { ...plainStroke("new", []), points: settledPoints(pts) } as StrokeItem;
    const next = commitItems(doc, (items) => [...items, drawn]);
    plain.pages[0]!.items.push(plainStroke("new", toTriples(drawn.points)));
    expect(documentText(texts, next)).toBe(JSON.stringify(plain));
  });
});

function unpacked(v: unknown): unknown {
  if (v instanceof StrokePoints) return v.toJSON();
  if (Array.isArray(v)) return v.map(unpacked);
  if (typeof v !== "object" || v === null) return v;
  return Object.fromEntries(Object.entries(v).map(([k, e]) => [k, unpacked(e)]));
}

describe("point lists read straight from the text", () => {
  const board = (items: string, extra = "") =>
    `{"version":1,"theme":"light","current":0,"pages":[{"id":"p","background":"plain","items":[${items}]}]${extra}}`;
  const pen = (points: string, kind = "pen") =>
    `{"id":"s","kind":"${kind}","color":"ink","size":6,"pen":true,"points":${points}}`;

  it.each([
    [
      "exponents and long digits",
      pen("[[1e2,-2.5E-3,0.30000000000000004],[123456789012345678,1,1]]"),
    ],
    ["negative zero and zeros", pen("[[-0,0,0.0],[-0.0,1,0]]")],
    ["spaces between the numbers", pen("[[1, 2, 0.5], [3,4,1]]")],
    ["a point with a fourth number", pen("[[1,2,0.5,7],[3,4,1]]")],
    ["an eraser's pairs", `{"id":"e","kind":"erase","size":36,"points":[[1,2],[3,4]]}`],
    ["triples in a record of no known kind", pen("[[1,2,3]]", "laser")],
    ["a key of that name in a text", pen(JSON.stringify('"points":[[1,2,3]]'))],
    ["a board that already holds the mark", `${pen("[[1,2,3]]")},{"id":"\u2063pts0"}`],
    ["the mark escaped in a text", `${pen("[[1,2,3]]")},{"id":"\\u2063pts0"}`],
  ])("%s: the document parsed as JSON.parse parses it", (_, items) => {
    const texts = newKeptTexts();
    const text = board(items, ',"points":[[9,9,9]]');
    const doc = parseDocument(text)!;
    const plain: unknown = JSON.parse(text);
    // The very numbers, -0 included: the packed points as lists again beside what JSON.parse made.
    expect(unpacked(doc)).toEqual(plain);
    expect(documentText(texts, doc)).toBe(JSON.stringify(plain));
    // Only strokes hold packed points; every other list stays the list it was.
    expect(
      doc.pages[0]!.items.every(
        (i) => isStrokeItem(i) || !("points" in i && i.points instanceof StrokePoints),
      ),
    ).toBe(true);
    expect((doc as unknown as { points: unknown }).points).toEqual([[9, 9, 9]]);
  });

  it.each([
    ["a leading zero", "[[01,2,3]]"],
    ["a trailing comma", "[[1,2,3],]"],
    ["a bare minus", "[[-,2,3]]"],
    ["a dot without digits", "[[1.,2,3]]"],
    ["an unclosed list", "[[1,2,3]"],
  ])("%s is refused as the parser refuses it", (_, points) => {
    expect(parseDocument(board(pen(points)))).toBeUndefined();
  });

  it("points handed over packed become the stroke's points without a copy", () => {
    const xyp = new Float64Array([1, 2, 0.5, 3, 4, 0.25]);
    const record = storedItem(JSON.parse(pen("null"))) as { points: unknown };
    record.points = xyp;
    const item = storedItem(record) as StrokeItem;
    expect(isDrawableItem(item)).toBe(true);
    expect(item.points.xyp).toBe(xyp);
    // Not a whole number of points: left as it came, and not drawn.
    const odd = { ...item, points: new Float64Array(4) };
    expect(isDrawableItem(storedItem(odd))).toBe(false);
  });

  it("a number too large for a double keeps the stroke from being drawn, as before", () => {
    const doc = parseDocument(board(pen("[[1e400,2,3]]")))!;
    expect(isDrawableItem(doc.pages[0]!.items[0])).toBe(false);
  });

  it("a list at the deepest level the host takes is read, one level deeper refuses the text", () => {
    const at = (levels: number) =>
      `{"version":1,"current":0,"pages":[{"id":"p","items":[]}],"later":${"[".repeat(levels)}{"kind":"pen","points":[[1,2,3]]}${"]".repeat(levels)}}`;
    // Document, `later`'s lists, the record, the list and its point.
    expect(parseDocument(at(123))).toBeDefined();
    expect(parseDocument(at(124))).toBeUndefined();
  });
});

describe("points are never written into once an item holds them", () => {
  it("a list that grew on shares nothing writable with the list before it", () => {
    const a = addPoint(startPoints(0, 0, 0.5), 1, 1, 0.5);
    const b = addPoint(a, 2, 2, 0.5);
    // A second point added to `a` itself may not land on `b`'s third.
    const c = addPoint(a, 9, 9, 0.9);
    expect(toTriples(b)).toEqual([
      [0, 0, 0.5],
      [1, 1, 0.5],
      [2, 2, 0.5],
    ]);
    expect(toTriples(c)[2]).toEqual([9, 9, 0.9]);
    const settled = settledPoints(b);
    expect(settled.room).toBeUndefined();
    expect(settled.xyp.buffer.byteLength).toBe(settled.xyp.byteLength);
    // Growing a settled list copies it.
    addPoint(settled, 5, 5, 0.5);
    expect(settled.length).toBe(3);
  });

  it("an undo after a move gives back the very stroke with its original points", () => {
    const doc = parseDocument(JSON.stringify(plainBoard()))!;
    const orig = strokeOf(doc, "odd");
    const before = orig.points.xyp.slice();
    const history = emptyHistory();

    // The move as the select tool makes it: a drag from the stroke, released 30 right, 12 down.
    const drag = { type: "drag" as const, orig, item: orig, start: [0, 0] as [number, number] };
    dragMove(drag, [30, 12], 1);
    const moved = commitItems(doc, dragRelease(drag)!);
    recordCommit(history, doc.pages[0]!.items);
    const movedStroke = strokeOf(moved, "odd");
    expect(movedStroke).not.toBe(orig);
    expect(movedStroke.points.xyp).not.toBe(orig.points.xyp);
    expect(movedStroke.points.xyp[3]).toBe(Math.round((before[3]! + 30) * 10) / 10);

    const undone = takeStep(history, "undo", moved.pages[0]!.items)!;
    const back = commitItems(moved, () => undone);
    expect(strokeOf(back, "odd")).toBe(orig);
    expect(strokeOf(back, "odd").points.xyp).toBe(orig.points.xyp);
    expect(Array.from(orig.points.xyp)).toEqual(Array.from(before));
  });
});
