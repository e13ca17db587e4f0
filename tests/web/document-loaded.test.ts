// The loaded board's text standing for its items at the first save: found only where the text is
// exactly the serialisation of its parse, and the first save's text is then still exactly
// JSON.stringify of the document.
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadedRuns } from "../../web/document/loaded";
import type { BoardDocument, Item } from "../../web/document/model";
import { packPoints } from "../../web/document/points";
import { documentText, keepLoadedRuns, newKeptTexts } from "../../web/document/serialize";
import {
  LOADED_CHECK_MIN_CHARS,
  LOADED_CHECK_WAIT_MS,
  loadDocumentFrom,
  saveDocumentTo,
  type DocumentStore,
} from "../../web/document/storage";
import { testSaver } from "./saver-fixture";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const stroke = (id: string, n = 3): Item => ({
  id,
  kind: "pen",
  color: "ink",
  size: 6,
  pen: true,
  points: packPoints(Array.from({ length: n }, (_, k) => [k + 0.5, k * 2, 0.35])),
});

function board(notes: Item[][], extra: Record<string, unknown> = {}): string {
  return JSON.stringify({
    version: 1,
    theme: "light",
    current: 0,
    pages: notes.map((items, n) => ({ id: `n${n}`, background: "grid", items })),
    setupSkipped: true,
    ...extra,
  });
}

const items3 = () => items(3, "a");
const items = (n: number, prefix: string, points = 3) =>
  Array.from({ length: n }, (_, i) => stroke(`${prefix}${i}`, points));

describe("runs a loaded text holds as their own text", () => {
  it.each([
    ["one small note", [items(3, "a")]],
    ["several notes, one empty", [items(5, "a"), [], items(200, "b")]],
    ["a note longer than a run", [items(4000, "c", 20)]],
  ])("%s: the runs cover every item, each its exact text", (_, notes) => {
    const text = board(notes);
    const runs = loadedRuns(text)!;
    expect(runs).toBeDefined();
    notes.forEach((list, n) => {
      const mine = runs.filter((r) => r.page === n);
      expect(mine.reduce((k, r) => k + r.to - r.from, 0)).toBe(list.length);
      for (const r of mine)
        expect(text.slice(r.start, r.end)).toBe(
          JSON.stringify(list.slice(r.from, r.to)).slice(1, -1),
        );
    });
  });

  /** Every run the text is said to hold is exactly its items' serialisation; the items covered. */
  function covered(text: string): number | undefined {
    const runs = loadedRuns(text);
    if (runs === undefined) return undefined;
    const doc = JSON.parse(text) as { pages: { items: unknown[] }[] };
    for (const r of runs) {
      const part = doc.pages[r.page]!.items.slice(r.from, r.to);
      expect(text.slice(r.start, r.end)).toBe(JSON.stringify(part).slice(1, -1));
    }
    return runs.reduce((k, r) => k + r.to - r.from, 0);
  }

  it.each<[string, (t: string) => string, number | undefined]>([
    ["spaces before a note's list", (t) => t.replace('"items":[', '"items" : [ '), 0],
    ["spaces around the notes", (t) => t.replace('"pages":[', '"pages": [ '), 3],
    ["a line break at the end", (t) => `${t}\n`, 3],
    ["a space in an item", (t) => t.replace('"pen":true', '"pen": true'), 0],
    ["a number in another form", (t) => t.replace("0.35", "0.350"), 0],
    ["an exponent", (t) => t.replace('"size":6', '"size":6e0'), 0],
    ["minus zero", (t) => t.replace('"size":6', '"size":-0'), 0],
    [
      "more digits than a double keeps",
      (t) => t.replace('"size":6', '"size":6.0000000000000001'),
      0,
    ],
    ["a tiny number", (t) => t.replace('"size":6', '"size":0.0000001'), 0],
    ["an escaped letter", (t) => t.replace('"ink"', '"\\u0069nk"'), 0],
    ["an escaped slash", (t) => t.replace('"ink"', '"in\\/k"'), 0],
    ["an escaped line break", (t) => t.replace('"ink"', '"in\\nk"'), 3],
    ["a key twice", (t) => t.replace('"color":"ink"', '"color":"red","color":"ink"'), 0],
    ["a numeric key after another", (t) => t.replace('"pen":true', '"pen":true,"7":1'), 0],
    ["a record inside an item", (t) => t.replace('"pen":true', '"pen":true,"x":{"a":1}'), 0],
    [
      "two lists of notes",
      (t) => t.replace('"setupSkipped"', '"pages":[],"setupSkipped"'),
      undefined,
    ],
    [
      "two item lists in a note",
      (t) => t.replace('"background"', '"items":[],"background"'),
      undefined,
    ],
  ])("a text with %s", (_, change, items) => {
    const text = change(board([items3()]));
    expect(text).not.toBe(board([items3()]));
    expect(covered(text)).toBe(items);
  });

  it("items that are not records, notes that are not records and other keys are passed over", () => {
    const text = JSON.stringify({
      version: 1,
      pages: [
        {
          id: "x",
          items: [null, stroke("a"), 3, [1, 2]],
          log: [{ t: 1, add: [stroke("l")], del: [] }],
        },
        "odd",
        { id: "y", items: "none" },
      ],
      deleted: [{ id: "d", items: [stroke("gone")] }],
      current: 0,
    });
    const runs = loadedRuns(text)!;
    expect(runs.map((r) => [r.page, r.from, r.to])).toEqual([[0, 0, 4]]);
  });
});

describe("the first save from the loaded text", () => {
  it("joins the kept texts and still writes exactly JSON.stringify of the changed document", () => {
    const text = board([items(300, "a", 10), items(50, "b")]);
    const doc = JSON.parse(text) as BoardDocument;
    const texts = newKeptTexts();
    keepLoadedRuns(texts, doc, text, loadedRuns(text)!);
    const stringify = vi.spyOn(JSON, "stringify");
    const page = doc.pages[0]!;
    const next = {
      ...doc,
      pages: [{ ...page, items: [...page.items, stroke("new")] }, doc.pages[1]!],
    };
    const saved = documentText(texts, next);
    stringify.mockRestore();
    expect(saved).toBe(JSON.stringify(next));
    // Only the new stroke's run and the small values are serialised, never a loaded run.
    const runs = stringify.mock.calls.filter(([v]) => Array.isArray(v) && v.length > 1);
    expect(runs).toEqual([]);
  });

  it("a run kept under a record the note no longer holds in that order is not used", () => {
    const text = board([items(10, "a")]);
    const doc = JSON.parse(text) as BoardDocument;
    const texts = newKeptTexts();
    keepLoadedRuns(texts, doc, text, loadedRuns(text)!);
    const list = doc.pages[0]!.items;
    const next = { ...doc, pages: [{ ...doc.pages[0]!, items: [list[0]!, ...list.slice(2)] }] };
    expect(documentText(texts, next)).toBe(JSON.stringify(next));
  });
});

describe("loading a large board with its check", () => {
  const large = () => {
    const text = board([items(Math.ceil(LOADED_CHECK_MIN_CHARS / 100), "big", 3)]);
    expect(text.length).toBeGreaterThan(LOADED_CHECK_MIN_CHARS);
    return text;
  };

  function store(text: string) {
    const written: string[] = [];
    const s: DocumentStore = {
      read: async () => text,
      write: async (t) => void written.push(t),
      keepUnreadable: async () => {},
    };
    return { s, written };
  }

  it("the first save waits for the check, then writes the loaded board exactly", async () => {
    const text = large();
    const { s, written } = store(text);
    let answer: (runs: ReturnType<typeof loadedRuns> | null) => void = () => {};
    const check = vi.fn(
      (_text: string) => new Promise<ReturnType<typeof loadedRuns> | null>((r) => (answer = r)),
    );
    const saver = testSaver(s, { check: async (t) => (await check(t)) ?? null });
    const doc = await loadDocumentFrom(saver);
    expect(check).toHaveBeenCalledWith(text);
    vi.useFakeTimers();
    const saved = saveDocumentTo(saver, doc);
    // Short of the bound on its wait, the save still waits for the check.
    await vi.advanceTimersByTimeAsync(LOADED_CHECK_WAIT_MS - 1);
    expect(written).toEqual([]);
    answer(loadedRuns(text));
    await vi.runAllTimersAsync();
    expect(await saved).toBeNull();
    expect(written).toEqual([text]);
  });

  it("a check that never answers holds the first save for a bounded time only", async () => {
    vi.useFakeTimers();
    const text = large();
    const { s, written } = store(text);
    const saver = testSaver(s, { check: () => new Promise(() => {}) });
    const doc = await loadDocumentFrom(saver);
    const saved = saveDocumentTo(saver, doc);
    await vi.advanceTimersByTimeAsync(LOADED_CHECK_WAIT_MS - 10);
    expect(written).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await saved).toBeNull();
    expect(written).toEqual([text]);
  });

  it("a small board is not checked", async () => {
    const check = vi.fn(async () => null);
    await loadDocumentFrom(testSaver(store(board([items(2, "s")])).s, { check }));
    expect(check).not.toHaveBeenCalled();
  });

  it("another saver's saves do not wait for this one's check", async () => {
    vi.useFakeTimers();
    await loadDocumentFrom(testSaver(store(large()).s, { check: () => new Promise(() => {}) }));
    const other = store(board([items(2, "s")]));
    const saver = testSaver(other.s);
    const doc = await loadDocumentFrom(saver);
    const saved = saveDocumentTo(saver, doc);
    // Short of the bound on the first saver's wait.
    await vi.advanceTimersByTimeAsync(LOADED_CHECK_WAIT_MS - 1);
    expect(other.written).toHaveLength(1);
    expect(await saved).toBeNull();
  });
});
