import { describe, expect, it, vi } from "vitest";
import type { BoardDocument, Item, Page } from "../../web/document/model";
import {
  addPage,
  commitItems,
  currentPage,
  deletePage,
  goToPage,
  handleSetupDone,
  handleSetupSkip,
  reopenSetup,
  setPageBackground,
  shownPage,
  toggleTheme,
  updateMeasure,
  type LogAppender,
} from "../../web/document/ops";
import { dot } from "../support/items";

function deepFreeze<T>(value: T): T {
  // A typed array cannot be frozen; nothing in the operations writes into points anyway.
  if (ArrayBuffer.isView(value)) return value;
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deepFreeze(v);
  }
  return value;
}

// `z`: a key the model does not know, which every operation must carry along.
const stroke = (id: string): Item => Object.assign(dot(id), { z: id });

// Three notes, the second shown, with keys nobody here knows about at every level. Frozen, so
// an operation that writes into its input throws.
function fixture(extra: Partial<BoardDocument> = {}): BoardDocument {
  const page = (id: string, background: string): Page =>
    ({ id, background, items: [stroke(id + "1"), stroke(id + "2")], tag: id }) as unknown as Page;
  return deepFreeze({
    version: 1,
    theme: "light",
    current: 1,
    pages: [page("a", "plain"), page("b", "grid"), page("c", "dots")],
    future: { nested: [1, 2] },
    ...extra,
  } as BoardDocument);
}

function expectInvariants(doc: BoardDocument) {
  expect(doc.pages.length).toBeGreaterThan(0);
  expect(doc.current).toBeGreaterThanOrEqual(0);
  expect(doc.current).toBeLessThan(doc.pages.length);
}

const ids = (doc: BoardDocument) => doc.pages.map((p) => p.id);

describe("note operations", () => {
  it("addPage inserts after the shown note with its background and shows it", () => {
    const old = fixture();
    const doc = addPage(old);
    expectInvariants(doc);
    expect(doc.current).toBe(2);
    expect(doc.pages[2]).toEqual({ id: expect.any(String), background: "grid", items: [] });
    expect([doc.pages[0], doc.pages[1], doc.pages[3]]).toEqual(old.pages);
    expect(doc.pages[3]).toBe(old.pages[2]);
    expect(doc.pages[0]).toBe(old.pages[0]);
    expect((doc as unknown as { future: unknown }).future).toBe(
      (old as unknown as { future: unknown }).future,
    );
  });

  it.each([
    ["the middle note shows the following one", 1, ["a", "c"], 1],
    ["the last note shows the previous one", 2, ["a", "b"], 1],
    ["the first note shows the former second", 0, ["b", "c"], 0],
  ])("deletePage of %s", (_, current, remaining, shown) => {
    const old = fixture({ current });
    const doc = deletePage(old);
    expectInvariants(doc);
    expect(ids(doc)).toEqual(remaining);
    expect(doc.current).toBe(shown);
    for (const page of doc.pages) expect(old.pages).toContain(page);
  });

  it("deletePage of the only note leaves an empty note with its background and a new id", () => {
    const only = { id: "solo", background: "lines", items: [stroke("x")] } as Page;
    const doc = deletePage(fixture({ pages: [only], current: 0 }));
    expectInvariants(doc);
    expect(doc.pages).toEqual([{ id: expect.any(String), background: "lines", items: [] }]);
    expect(doc.pages[0]!.id).not.toBe("solo");
  });

  it("deletePage while linked keeps every key of the note in its copy in deleted", () => {
    const link = { key: "k", classId: 1, label: "l", schoolName: "s" };
    const entry = { t: 5, add: [], del: ["b1", "b2"] };
    const old = fixture({ board: link, deleted: [] });
    const doc = deletePage(old, () => [entry]);
    expect(ids(doc)).toEqual(["a", "c"]);
    expect(doc.deleted).toEqual([
      { id: "b", background: "grid", items: [], tag: "b", log: [entry] },
    ]);
    expect(Object.keys(doc.deleted![0]!)).toEqual(["id", "background", "items", "tag", "log"]);
  });

  it.each([
    [-1, 0],
    [0, 0],
    [2, 2],
    [3, 2],
    [99, 2],
    [1.7, 1],
    [Number.NaN, 0],
  ])("goToPage(%d) shows note index %i", (index, expected) => {
    const old = fixture();
    const doc = goToPage(old, index);
    expect(doc.current).toBe(expected);
    expect(doc.pages).toBe(old.pages);
  });

  it("setPageBackground replaces only the shown note and keeps its other keys", () => {
    const old = fixture();
    const doc = setPageBackground(old, "dots");
    const page = doc.pages[1] as Page & { tag?: string };
    expect(page).toMatchObject({ id: "b", background: "dots", tag: "b" });
    expect(page.items).toBe(old.pages[1]!.items);
    expect(doc.pages[0]).toBe(old.pages[0]);
    expect(doc.pages[2]).toBe(old.pages[2]);
  });
});

describe("document settings", () => {
  it.each([
    ["no measure, a unit", undefined, { unit: "mm" }, { show: false, unit: "mm" }],
    ["no measure, show", undefined, { show: true }, { show: true, unit: "cm" }],
    [
      "stored settings with a key of their own",
      { show: true, unit: "in", extra: 1 },
      { unit: "m" },
      { show: true, unit: "m", extra: 1 },
    ],
    ["stored settings that are no record", "on", { show: true }, { show: true, unit: "cm" }],
  ])("updateMeasure with %s", (_, measure, change, expected) => {
    const old = fixture({ measure } as Partial<BoardDocument>);
    const doc = updateMeasure(old, change as Parameters<typeof updateMeasure>[1]);
    expect(doc.measure).toEqual(expected);
    expect(doc.pages).toBe(old.pages);
  });

  it.each([
    ["light", "chalk"],
    ["chalk", "light"],
    ["neon", "light"],
    [undefined, "light"],
  ])("toggleTheme turns %j into %s", (theme, expected) => {
    expect(toggleTheme(fixture({ theme } as Partial<BoardDocument>)).theme).toBe(expected);
  });

  it("the setup operations set the link and the skip flag", () => {
    const link = { key: "k", classId: "c1", label: "Standard 5 A", schoolName: "S" };
    const skipped = handleSetupSkip(fixture());
    expect(skipped.setupSkipped).toBe(true);
    expect(reopenSetup(skipped).setupSkipped).toBe(false);
    const linked = handleSetupDone(skipped, link);
    expect(linked).toMatchObject({ board: link, setupSkipped: false });
    expect(linked.pages).toBe(skipped.pages);
    expect(JSON.stringify(linked)).toContain('"future":{"nested":[1,2]}');
  });
});

describe("commitItems", () => {
  it("answers the document itself when the edit gives back the same list", () => {
    const old = fixture();
    expect(commitItems(old, (items) => items)).toBe(old);
  });

  it("replaces the shown note's items and shares everything else", () => {
    const old = fixture();
    const added = stroke("new");
    const doc = commitItems(old, (items) => [...items, added]);
    expectInvariants(doc);
    const page = doc.pages[1]!;
    expect(page.items).toEqual([...old.pages[1]!.items, added]);
    expect(page.items[0]).toBe(old.pages[1]!.items[0]);
    expect((page as unknown as { tag: string }).tag).toBe("b");
    expect(doc.pages[0]).toBe(old.pages[0]);
    expect(doc.pages[2]).toBe(old.pages[2]);
    expect("log" in page).toBe(false);
  });

  it("extends the log only while linked", () => {
    const entry = { t: 1, add: [], del: ["b1"] };
    const appendLog = vi.fn<LogAppender>(() => [entry]);
    const link = { key: "k", classId: 1, label: "l", schoolName: "s" };
    const drop = (items: Item[]) => items.slice(1);

    const unlinked = commitItems(fixture(), drop, appendLog);
    expect(appendLog).not.toHaveBeenCalled();
    expect(currentPage(unlinked)?.log).toBeUndefined();

    // A stored link that is no record links nothing, so nothing is logged for it either.
    for (const board of [null, "7B", 5]) {
      const stray = commitItems(
        fixture({ board } as unknown as Partial<BoardDocument>),
        drop,
        appendLog,
      );
      expect(currentPage(stray)?.log).toBeUndefined();
    }
    expect(appendLog).not.toHaveBeenCalled();

    const old = fixture({ board: link });
    const linked = commitItems(old, drop, appendLog);
    expect(currentPage(linked)?.log).toEqual([entry]);
    const [log, before, after] = appendLog.mock.calls[0]!;
    expect(log).toBeUndefined();
    expect(before).toBe(old.pages[1]!.items);
    expect(after).toBe(currentPage(linked)?.items);
  });

  // A stored value the board cannot edit must survive every edit of its note.
  it.each([
    {
      name: "items that are a text",
      page: { id: "b", background: "plain", items: "junk" },
      regrounded: { id: "b", background: "grid", items: "junk" },
    },
    {
      name: "items that are a record",
      page: { id: "b", items: { 0: { id: "x" } } },
      regrounded: { id: "b", items: { 0: { id: "x" } }, background: "grid" },
    },
    { name: "a note that is null", page: null, regrounded: null },
    { name: "a note that is a number", page: 7, regrounded: 7 },
    { name: "a note that is a list", page: [1, 2], regrounded: [1, 2] },
  ])("refuses every edit of a note with $name", ({ page, regrounded }) => {
    const old = fixture({ pages: [page as unknown as Page], current: 0 });
    const add = (items: Item[]) => [...items, stroke("x")];
    expect(commitItems(old, add)).toBe(old);
    expect(commitItems(old, () => [])).toBe(old);
    expect(setPageBackground(old, "grid").pages[0]).toEqual(regrounded);
    // The board still has a note to show: the record itself, or one empty stand-in for it.
    const shown = shownPage(old);
    if (currentPage(old)) expect(shown).toBe(old.pages[0]);
    else expect(shown).toMatchObject({ background: "plain", items: [] });
    expect(shownPage(fixture({ pages: [page as unknown as Page], current: 0 }))).toBe(shown);
  });

  it("gives a note without items its first list", () => {
    const bare = { id: "b", background: "plain", tag: 1 } as unknown as Page;
    const doc = commitItems(fixture({ pages: [bare], current: 0 }), (items) => [
      ...items,
      stroke("x"),
    ]);
    expect(doc.pages[0]).toEqual({ id: "b", background: "plain", tag: 1, items: [stroke("x")] });
  });
});
