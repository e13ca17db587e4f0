import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parseDocument, type BoardDocument, type Item, type Page } from "../../web/document/model";
import * as ops from "../../web/document/ops";
import { documentText, newKeptTexts } from "../../web/document/serialize";

function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deepFreeze(v);
  }
  return value;
}

const junk = fc.jsonValue({ maxDepth: 2 });
const item = fc.oneof(
  fc.record({ id: fc.string(), kind: fc.constantFrom("pen", "rect", "image", "laser") }),
  junk,
);
const page = fc.oneof(
  {
    weight: 5,
    arbitrary: fc.record(
      {
        id: fc.string(),
        background: fc.constantFrom("plain", "grid", "x"),
        items: fc.array(item),
        extra: junk,
      },
      { requiredKeys: ["id"] },
    ),
  },
  { weight: 1, arbitrary: junk },
);
const storedDoc = fc.record(
  {
    version: fc.constant(1),
    theme: fc.constantFrom("light", "chalk", "neon"),
    current: fc.oneof(fc.integer(), fc.double(), fc.string(), junk),
    pages: fc.array(page, { minLength: 1, maxLength: 6 }),
    measure: junk,
    extra: junk,
  },
  { requiredKeys: ["version", "pages"] },
);

const op = fc.oneof(
  fc.constant((d: BoardDocument) => ops.addPage(d)),
  fc.constant((d: BoardDocument) => ops.deletePage(d)),
  fc.constant((d: BoardDocument) => ops.toggleTheme(d)),
  fc.constant((d: BoardDocument) => ops.handleSetupSkip(d)),
  fc.integer({ min: -5, max: 10 }).map((i) => (d: BoardDocument) => ops.goToPage(d, i)),
  fc
    .constantFrom("plain", "grid", "dots", "lines")
    .map((bg) => (d: BoardDocument) => ops.setPageBackground(d, bg)),
  fc
    .constantFrom({ show: true }, { unit: "mm" as const })
    .map((c) => (d: BoardDocument) => ops.updateMeasure(d, c)),
  fc.constant((d: BoardDocument) =>
    ops.commitItems(d, (items: Item[]) => [
      ...items,
      { id: "n", kind: "erase", size: 6, points: [[0, 0]] },
    ]),
  ),
  fc.constant((d: BoardDocument) => ops.commitItems(d, () => [])),
);

describe("properties", () => {
  it("parseDocument never throws on any text", () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.json(),
          fc.string(),
          storedDoc.map((d) => JSON.stringify(d)),
        ),
        (text) => {
          parseDocument(text);
        },
      ),
      { numRuns: 500 },
    );
  });

  it("operations keep the invariants, share untouched notes and never write into their input", () => {
    const texts = newKeptTexts();
    fc.assert(
      fc.property(storedDoc, fc.array(op, { maxLength: 12 }), (stored, steps) => {
        let doc = parseDocument(JSON.stringify(stored))!;
        expect(doc).toBeDefined();
        for (const step of steps) {
          const before = deepFreeze(doc);
          const text = documentText(texts, before);
          doc = step(before);
          expect(documentText(texts, before)).toBe(text);
          expect(doc.pages.length).toBeGreaterThan(0);
          expect(Number.isInteger(doc.current)).toBe(true);
          expect(doc.current).toBeGreaterThanOrEqual(0);
          expect(doc.current).toBeLessThan(doc.pages.length);
          // At most one note is new; every other one is the very record of the old document.
          const fresh = doc.pages.filter((p: Page) => !before.pages.includes(p));
          expect(fresh.length).toBeLessThanOrEqual(1);
          expect((doc as unknown as { extra?: unknown }).extra).toBe(
            (before as unknown as { extra?: unknown }).extra,
          );
          expect(parseDocument(documentText(texts, doc)!)).toBeDefined();
        }
      }),
      { numRuns: 300 },
    );
  });
});
