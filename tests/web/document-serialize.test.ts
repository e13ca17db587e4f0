import { describe, expect, it, vi } from "vitest";
import type { BoardDocument, Item } from "../../web/document/model";
import { commitItems } from "../../web/document/ops";
import {
  documentPartsInSlices,
  documentText,
  newKeptTexts,
  type KeptTexts,
} from "../../web/document/serialize";
import { packPoints } from "../../web/document/points";

const stroke = (id: string, extra: Record<string, unknown> = {}): Item =>
  ({
    id,
    kind: "pen",
    color: "ink",
    size: 6,
    pen: true,
    points: packPoints([[1.5, -0, 0.42]]),
    ...extra,
  }) as Item;

const doc = (pages: unknown[], extra: Record<string, unknown> = {}): BoardDocument =>
  ({ version: 1, theme: "light", current: 0, pages, ...extra }) as BoardDocument;

describe("the document's text is exactly JSON.stringify's", () => {
  const sparse: unknown[] = [stroke("a")];
  sparse[3] = stroke("b");
  const nullProto = Object.assign(Object.create(null) as object, { id: "n", kind: "pen" });
  const cases: { name: string; value: unknown }[] = [
    {
      name: "an ordinary board",
      value: doc([{ id: "p", background: "grid", items: [stroke("a"), stroke("b")] }]),
    },
    {
      name: "keys nobody knows, at every level, integer-like ones too",
      value: doc(
        [
          {
            id: "p",
            items: [stroke("a", { z: { deep: [1, "x"] }, 2: "two" })],
            1: true,
            note: "é",
          },
        ],
        { extra: [null], 0: 0 },
      ),
    },
    {
      name: "values without a text: undefined and functions left out of records, null in lists",
      value: doc(
        [
          {
            id: "p",
            gone: undefined,
            f: () => 1,
            items: [undefined, () => 1, stroke("a", { u: undefined })],
          },
        ],
        { u: undefined },
      ),
    },
    {
      name: "odd numbers and strings",
      value: doc([
        { id: '\u2028\ud800"\\', items: [stroke("a", { n: [NaN, Infinity, -0, 1e21, 5e-324] })] },
      ]),
    },
    {
      name: "items that are no records, and holes",
      value: doc([
        { id: "p", items: [1, "s", null, true, [stroke("x")]] },
        { id: "q", items: sparse },
      ]),
    },
    {
      name: "notes and lists of the wrong shape",
      value: doc([
        "note",
        null,
        7,
        { id: "p", items: "none" },
        { id: "q", items: { 0: stroke("a") } },
        [stroke("b")],
      ]),
    },
    { name: "pages that are no list", value: doc({ 0: { items: [] } } as unknown as unknown[]) },
    {
      name: "records with toJSON and without a prototype",
      value: doc([
        { id: "p", at: new Date(0), items: [new Date(1), nullProto, { toJSON: () => "t" }] },
      ]),
    },
    { name: "no record at all", value: [doc([])] },
    { name: "a plain value", value: "text" },
    { name: "nothing", value: undefined },
  ];

  it.each(cases)("$name", ({ value }) => {
    const texts = newKeptTexts();
    // Twice: the second time from the kept texts.
    expect(documentText(texts, value)).toBe(JSON.stringify(value));
    expect(documentText(texts, value)).toBe(JSON.stringify(value));
  });

  /** The ids of the items `JSON.stringify` is handed while `run` runs, in lists or alone. */
  function serialisedIds(run: () => void): string[] {
    const spy = vi.spyOn(JSON, "stringify");
    try {
      run();
      const ids: string[] = [];
      for (const [v] of spy.mock.calls) {
        for (const x of Array.isArray(v) ? v : [v]) {
          if (typeof x === "object" && x !== null && "kind" in x) ids.push((x as Item).id);
        }
      }
      return ids;
    } finally {
      spy.mockRestore();
    }
  }

  it("stays exact after edits, serialising only the new stroke", () => {
    const texts = newKeptTexts();
    let d = doc([
      { id: "p", background: "plain", items: [stroke("a"), stroke("b")] },
      { id: "q", background: "grid", items: [stroke("c")] },
    ]);
    expect(documentText(texts, d)).toBe(JSON.stringify(d));
    d = commitItems(d, (items) => [...items, stroke("new")]);
    let text: string | undefined;
    expect(serialisedIds(() => (text = documentText(texts, d)))).toEqual(["new"]);
    expect(text).toBe(JSON.stringify(d));
  });

  it("gives an unchanged note's kept text without looking at its items, and stays exact", () => {
    const texts = newKeptTexts();
    const reads = { n: 0 };
    const list = Array.from({ length: 1000 }, (_, i) => stroke(`s${i}`));
    const counted = new Proxy(list, {
      get(target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) reads.n++;
        return Reflect.get(target, key, receiver) as unknown;
      },
    });
    const still = { id: "still", background: "plain", items: counted };
    const first = doc([still, { id: "q", items: [stroke("a")] }]);
    expect(documentText(texts, first)).toBe(JSON.stringify(first));
    reads.n = 0;
    const second = doc([still, { id: "q", items: [stroke("a"), stroke("b")] }]);
    const text = documentText(texts, second);
    expect(reads.n).toBe(0);
    expect(text).toBe(JSON.stringify(second));
  });

  it("stays exact when a document saved before the last one is saved again", () => {
    const texts = newKeptTexts();
    // An undo back to an earlier document: its notes and runs were let go by the walks since.
    const a = doc([{ id: "p", items: [stroke("a"), stroke("b")] }]);
    const b = commitItems(a, (items) => [stroke("first"), ...items.slice(1)]);
    const c = commitItems(b, (items) => [...items, stroke("c")]);
    for (const d of [a, b, c, a, c, b]) expect(documentText(texts, d)).toBe(JSON.stringify(d));
  });

  const many = 20_000;
  it.each([
    {
      name: "a stroke deleted in the middle",
      edit: (l: Item[]) => l.filter((_, i) => i !== many / 2),
    },
    { name: "the first stroke deleted", edit: (l: Item[]) => l.slice(1) },
    {
      name: "a stroke moved in the middle",
      edit: (l: Item[]) => l.map((x, i) => (i === many / 2 ? stroke("moved") : x)),
    },
    { name: "a stroke put first", edit: (l: Item[]) => [stroke("first"), ...l] },
    { name: "strokes at both ends", edit: (l: Item[]) => [stroke("x"), ...l, stroke("y")] },
  ])("stays exact after $name on a long note, serialising a small part again", ({ edit }) => {
    const texts = newKeptTexts();
    const note = (items: Item[]) => doc([{ id: "p", items }]);
    const items = Array.from({ length: many }, (_, i) => stroke(`s${i}`));
    expect(documentText(texts, note(items))).toBe(JSON.stringify(note(items)));
    const edited = note(edit(items));
    let text: string | undefined;
    const again = serialisedIds(() => (text = documentText(texts, edited)));
    expect(text).toBe(JSON.stringify(edited));
    expect(again.length).toBeLessThan(many / 4);
  });
});

describe("a save's serialising in slices", () => {
  // Slices of no time on a clock that moves on at every look: each slice does the least it may.
  async function inSlicesCountingPauses(
    texts: KeptTexts,
    d: unknown,
    opts: { abandoned?: () => boolean; atOnce?: () => boolean } = {},
  ) {
    let pauses = 0;
    let clock = 0;
    const parts = await documentPartsInSlices(texts, d, {
      sliceMs: 0,
      now: () => clock++,
      pause: async () => {
        pauses++;
      },
      ...opts,
    });
    return { text: parts?.join(""), pauses };
  }

  /** A note of `n` strokes whose item list counts the reads of its items. */
  function countedNote(n: number) {
    const list = Array.from({ length: n }, (_, i) => stroke(`s${i}`));
    const counted = { reads: 0 };
    const items = new Proxy(list, {
      get(target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) {
          // A walk that starts over reads the first items again and again: stop it early.
          if (++counted.reads > 3 * n) throw new Error("the items were walked again");
        }
        return Reflect.get(target, key, receiver) as unknown;
      },
    });
    return {
      d: doc([
        { id: "p", items },
        { id: "q", items: [stroke("last")] },
      ]),
      list,
      counted,
    };
  }

  it("resumes each slice where the last stopped: about one pass however many slices", async () => {
    const n = 100_000;
    const { d, list, counted } = countedNote(n);
    const { text, pauses } = await inSlicesCountingPauses(newKeptTexts(), d);
    // Each item is looked at, and read once more into the run it joins.
    expect(counted.reads).toBeLessThanOrEqual(2 * n);
    expect(text).toBe(
      JSON.stringify(
        doc([
          { id: "p", items: list },
          { id: "q", items: [stroke("last")] },
        ]),
      ),
    );
    // Many slices, each serialising many items.
    expect(pauses).toBeGreaterThan(10);
    expect(pauses).toBeLessThan(n / 100);
  });

  it("stops when its text is no longer wanted, and does the rest in one go when asked", async () => {
    const n = 10_000;
    const abandoned = countedNote(n);
    let asked = 0;
    const stopped = await inSlicesCountingPauses(newKeptTexts(), abandoned.d, {
      abandoned: () => ++asked > 2,
    });
    expect(stopped.text).toBeUndefined();
    expect(abandoned.counted.reads).toBeLessThan(n);

    const hurried = countedNote(n);
    const done = await inSlicesCountingPauses(newKeptTexts(), hurried.d, { atOnce: () => true });
    expect(done.pauses).toBe(0);
    expect(done.text).toBe(
      JSON.stringify(
        doc([
          { id: "p", items: hurried.list },
          { id: "q", items: [stroke("last")] },
        ]),
      ),
    );
  });

  it("takes up what a walk a newer save replaced had made, instead of serialising it again", async () => {
    const n = 100_000;
    const { d, list, counted } = countedNote(n);
    let asked = 0;
    const texts = newKeptTexts();
    const stopped = await inSlicesCountingPauses(texts, d, { abandoned: () => ++asked > 6 });
    expect(stopped.text === undefined).toBe(true);
    const before = counted.reads;
    expect(before).toBeGreaterThan(n / 10);
    counted.reads = 0;
    const { text } = await inSlicesCountingPauses(texts, d);
    // The items serialised before are looked at once more, not read into their runs again.
    expect(counted.reads).toBeLessThanOrEqual(2 * n - before / 4);
    const whole = JSON.stringify(
      doc([
        { id: "p", items: list },
        { id: "q", items: [stroke("last")] },
      ]),
    );
    expect(text === whole).toBe(true);
  });
});
