// Random items of every kind and random malformed records, shared by the engine's property tests.
import fc from "fast-check";
import type { Item } from "../../web/document/model";
import { shapeKinds } from "../../web/engine/shapes/catalogue";
import { packPoints } from "../../web/document/points";

const coord = fc.double({ min: -5000, max: 5000, noNaN: true, noDefaultInfinity: true });
const point = fc.tuple(coord, coord);
const size = fc.constantFrom(3, 6, 12);
const color = fc.constantFrom("ink", "#2563eb", "#e5484d");
const id = fc.string({ minLength: 1, maxLength: 12 });

export const arbItem: fc.Arbitrary<Item> = fc.oneof(
  fc.record({
    id,
    kind: fc.constantFrom("pen" as const, "highlighter" as const),
    color,
    size,
    pen: fc.boolean(),
    points: fc
      .array(fc.tuple(coord, coord, fc.double({ min: 0, max: 1, noNaN: true })), {
        minLength: 1,
        maxLength: 20,
      })
      .map(packPoints),
  }),
  fc.record({
    id,
    kind: fc.constant("erase" as const),
    size: fc.constantFrom(18, 36, 72),
    points: fc.array(point, { minLength: 1, maxLength: 10 }),
  }),
  fc.record({
    id,
    kind: fc.constantFrom(...shapeKinds.filter((k) => k !== "angle")),
    color,
    size,
    a: point,
    b: point,
  }) as fc.Arbitrary<Item>,
  fc.record({ id, kind: fc.constant("angle" as const), color, size, v: point, a: point, b: point }),
  fc.record({
    id,
    kind: fc.constant("polygon" as const),
    color,
    size,
    pts: fc.array(point, { minLength: 3, maxLength: 10 }),
  }),
  fc.record({
    id,
    kind: fc.constant("image" as const),
    src: fc.constant("data:,"),
    x: coord,
    y: coord,
    w: coord,
    h: coord,
  }),
);

const oddValue = fc.oneof(
  fc.constant(undefined),
  fc.constant(null),
  fc.constant(Infinity),
  fc.constant(-Infinity),
  fc.constant("12"),
  fc.constant([]),
  fc.constant([1]),
  fc.constant([[1, "2"]]),
  fc.constant({}),
  fc.double(),
  fc.anything(),
);

/** A valid item with one key dropped or replaced, or anything at all. */
export const arbMalformed: fc.Arbitrary<unknown> = fc.oneof(
  fc.tuple(arbItem, fc.nat(), oddValue, fc.boolean()).map(([item, k, value, drop]) => {
    const rec: Record<string, unknown> = { ...item };
    const keys = Object.keys(rec);
    const key = keys[k % keys.length] as string;
    if (drop) delete rec[key];
    else rec[key] = value;
    return rec;
  }),
  fc.record({ id, kind: fc.string(), a: point, b: point, color, size }),
  fc.anything(),
);
