import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { InkLogEntry, Item } from "../../web/document/model";
import { appendLogEntry, logRetentionMs } from "../../web/services/inkLog";
import { penStroke } from "../support/items";
import { packPoints } from "../../web/document/points";

const pen = (id: string): Item =>
  penStroke(id, [
    [0, 0, 0.4],
    [5, 5, 0.6],
  ]);
const picture = (id: string): Item => ({
  id,
  kind: "image",
  src: "data:,",
  x: 0,
  y: 0,
  w: 1,
  h: 1,
});
const erase = (id: string): Item => ({ id, kind: "erase", size: 20, points: [[1, 1]] });

const now = 1_700_000_000_000;
const a = pen("a");
const b = pen("b");
const c = pen("c");
const movedA: Item = { ...a, points: packPoints([[9, 9, 0.5]]) } as Item;
const img = picture("p");
const movedImg: Item = { ...img, x: 40 } as Item;
const rub = erase("e");

describe("appendLogEntry", () => {
  it.each([
    { name: "a finished stroke", before: [a], after: [a, b], add: [b], del: [] },
    { name: "a deleted item", before: [a, b], after: [a], add: [], del: ["b"] },
    {
      name: "a moved item: its id out, the new record in",
      before: [a, b],
      after: [movedA, b],
      add: [movedA],
      del: ["a"],
    },
    {
      name: "clear: every id in list order",
      before: [a, img, b, c],
      after: [],
      add: [],
      del: ["a", "b", "c"],
    },
    {
      name: "an eraser stroke is added, the ink under it stays",
      before: [a, b],
      after: [a, b, rub],
      add: [rub],
      del: [],
    },
    {
      name: "new records in the order of the new list",
      before: [a],
      after: [c, a, b],
      add: [c, b],
      del: [],
    },
    {
      name: "an equal but new record counts as new",
      before: [a],
      after: [{ ...a } as Item],
      add: [{ ...a }],
      del: ["a"],
    },
  ])("$name", ({ before, after, add, del }) => {
    const log = appendLogEntry(undefined, before, after, now);
    expect(log).toEqual([{ t: now, add, del }]);
    // The whole record is logged, the very one the note holds.
    for (const item of log[0]!.add) expect(after).toContain(item);
  });

  it.each([
    { name: "a moved picture", before: [a, img], after: [a, movedImg] },
    { name: "a deleted picture", before: [img], after: [] },
    { name: "a filter that removed nothing", before: [a, b], after: [a, b] },
  ])("nothing is appended for $name, the log is still pruned", ({ before, after }) => {
    const old: InkLogEntry = { t: now - logRetentionMs, add: [a], del: [] };
    const young: InkLogEntry = { t: now - logRetentionMs + 1, add: [b], del: [] };
    expect(appendLogEntry([old, young], before, after, now)).toEqual([young]);
    expect(appendLogEntry(undefined, before, after, now)).toEqual([]);
  });

  it("drops an entry exactly 7 days old and keeps one a millisecond younger, in order", () => {
    const entries: InkLogEntry[] = [
      { t: now - logRetentionMs - 5, add: [a], del: [] },
      { t: now - logRetentionMs, add: [a], del: [] },
      { t: now - logRetentionMs + 1, add: [b], del: [] },
      { t: now - 10, add: [c], del: [] },
    ];
    const log = appendLogEntry(entries, [], [a], now);
    expect(log.map((e) => e.t)).toEqual([now - logRetentionMs + 1, now - 10, now]);
    expect(log[0]).toBe(entries[2]);
  });

  it("changes none of its inputs", () => {
    const log = Object.freeze([Object.freeze({ t: now - 1, add: [a], del: [] })]);
    const before = Object.freeze([a, b]);
    const after = Object.freeze([b, c]);
    const next = appendLogEntry(log, before, after, now);
    expect(next).not.toBe(log);
    expect(next).toEqual([log[0], { t: now, add: [c], del: ["a"] }]);
  });

  it("skips stored values that are no record", () => {
    const junk = [null, 7, "x"] as unknown as Item[];
    expect(appendLogEntry(undefined, [...junk, a], [b], now)).toEqual([
      { t: now, add: [b], del: ["a"] },
    ]);
  });

  it("undo then redo of one stroke: first its id out, then the same record back", () => {
    const undo = appendLogEntry(undefined, [a, b], [a], now);
    const redo = appendLogEntry(undo, [a], [a, b], now + 1);
    expect(redo).toEqual([
      { t: now, add: [], del: ["b"] },
      { t: now + 1, add: [b], del: [] },
    ]);
    expect(redo[1]!.add[0]).toBe(b);
  });
});

describe("appendLogEntry against the plain set difference", () => {
  // The plain reading of the rule: a set of the records of each list.
  const reference = (before: Item[], after: Item[]) => {
    const old = new Set(before);
    const fresh = new Set(after);
    return {
      add: after.filter((i) => i.kind !== "image" && !old.has(i)),
      del: before.filter((i) => i.kind !== "image" && !fresh.has(i)).map((i) => i.id),
    };
  };
  const pool = Array.from({ length: 12 }, (_, i) =>
    i % 5 === 4 ? picture(`p${i}`) : pen(`i${i}`),
  );

  it("agrees for any reordering, insertion and removal of distinct records", () => {
    const list = fc.uniqueArray(fc.constantFrom(...pool), { maxLength: pool.length });
    fc.assert(
      fc.property(list, list, (before, after) => {
        const got = appendLogEntry(undefined, before, after, now);
        const want = reference(before, after);
        const empty = want.add.length === 0 && want.del.length === 0;
        expect(got).toEqual(empty ? [] : [{ t: now, ...want }]);
      }),
    );
  });
});
