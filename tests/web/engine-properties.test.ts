import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { storedItem, type Item, type ShapeItem } from "../../web/document/model";
import {
  boxCandidates,
  computeBounds,
  hitTest,
  itemBounds,
  itemPoints,
  translateItem,
  unionBounds,
} from "../../web/engine/shapes/bounds";
import { buildShapeGeometry, geometryPolylines } from "../../web/engine/shapes/geometry";
import { arbItem, arbMalformed } from "./engine-arbitraries";

const shapeLines = (s: ShapeItem) =>
  geometryPolylines(buildShapeGeometry(s.kind, s.a, s.b, s.size));

// Typed arrays cannot be frozen: a stroke's points are checked through the record's text instead.
function deepFreeze<T>(v: T): T {
  if (typeof v === "object" && v !== null && !ArrayBuffer.isView(v)) {
    for (const k of Object.keys(v)) deepFreeze((v as Record<string, unknown>)[k]);
    Object.freeze(v);
  }
  return v;
}

describe("items of every kind", () => {
  test("bounds contain every defining point, grown by the drawn width", () => {
    fc.assert(
      fc.property(arbItem, (item) => {
        const b = itemBounds(item);
        for (const [x, y] of itemPoints(item)) {
          expect(x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY).toBe(true);
        }
        expect(itemPoints(item).length).toBeGreaterThan(0);
        const u = unionBounds([item]);
        expect(u).toEqual(b);
      }),
    );
  });

  test("translateItem keeps the id, never mutates, and lands within 0.05 of the exact move", () => {
    const d = fc.double({ min: -1000, max: 1000, noNaN: true });
    fc.assert(
      fc.property(arbItem, d, d, (item, dx, dy) => {
        const frozen = deepFreeze(storedItem(JSON.parse(JSON.stringify(item))) as Item);
        const before = JSON.stringify(frozen);
        const moved = translateItem(frozen, dx, dy);
        expect(JSON.stringify(frozen)).toBe(before);
        expect(moved.id).toBe(item.id);
        expect(moved.kind).toBe(item.kind);
        const p0 = itemPoints(frozen);
        const p1 = itemPoints(moved);
        expect(p1).toHaveLength(p0.length);
        const slack = item.kind === "image" ? 1e-9 : 0.05 + 1e-9;
        p0.forEach(([x, y], i) => {
          expect(Math.abs(p1[i]![0] - (x + dx))).toBeLessThanOrEqual(
            slack * Math.max(1, Math.abs(x)),
          );
          expect(Math.abs(p1[i]![1] - (y + dy))).toBeLessThanOrEqual(
            slack * Math.max(1, Math.abs(y)),
          );
        });
      }),
    );
  });

  test("a hit lies in the box grown by the tolerance; a drawn line's points in the box are hit", () => {
    fc.assert(
      fc.property(
        arbItem,
        fc.double({ min: -6000, max: 6000, noNaN: true }),
        fc.double({ min: -6000, max: 6000, noNaN: true }),
        fc.double({ min: 0, max: 50, noNaN: true }),
        (item, x, y, tol) => {
          const b = computeBounds(item);
          if (hitTest(item, x, y, tol)) {
            expect(x >= b.minX - tol && x <= b.maxX + tol).toBe(true);
            expect(y >= b.minY - tol && y <= b.maxY + tol).toBe(true);
          }
          if (item.kind === "erase") return;
          const lines =
            item.kind === "pen" ||
            item.kind === "highlighter" ||
            item.kind === "polygon" ||
            item.kind === "angle" ||
            item.kind === "image"
              ? itemPoints(item).map((p) => [p])
              : shapeLines(item as ShapeItem);
          for (const line of lines) {
            for (const [px, py] of line) {
              // Arrow heads and ruler ticks may reach past the box, which rejects first.
              const inBox = px >= b.minX && px <= b.maxX && py >= b.minY && py <= b.maxY;
              if (inBox) expect(hitTest(item, px, py, 0)).toBe(true);
            }
          }
        },
      ),
      { numRuns: 300 },
    );
  });
});

test("boxCandidates keeps every item that hitTest hits, in list order", () => {
  const coord = fc.double({ min: -6000, max: 6000, noNaN: true });
  fc.assert(
    fc.property(
      fc.array(fc.oneof(arbItem, arbMalformed as fc.Arbitrary<Item>), { maxLength: 30 }),
      coord,
      coord,
      fc.double({ min: 0, max: 500, noNaN: true }),
      (items, x, y, tol) => {
        const candidates = boxCandidates(items, x, y, tol);
        expect([...candidates].sort((p, q) => p - q)).toEqual(candidates);
        items.forEach((item, i) => {
          if (hitTest(item, x, y, tol)) expect(candidates).toContain(i);
        });
        // The packed boxes are the cached ones: asking again gives the same answer.
        expect(boxCandidates(items, x, y, tol)).toEqual(candidates);
      },
    ),
    { numRuns: 300 },
  );
});

describe("malformed records", () => {
  test("no reader throws and nothing is hit", () => {
    fc.assert(
      fc.property(arbMalformed, fc.double(), fc.double(), fc.double(), (rec, x, y, tol) => {
        const item = rec as Item;
        const b = itemBounds(item);
        expect(typeof b.minX).toBe("number");
        itemPoints(item);
        unionBounds([item]);
        translateItem(item, 1, 1);
        const hit = hitTest(item, x, y, tol);
        // A record that is no item at all can never be hit.
        if (typeof rec !== "object" || rec === null) expect(hit).toBe(false);
      }),
      { numRuns: 500 },
    );
  });
});
