import { describe, expect, it, vi } from "vitest";
import type { BoardDocument, Item, Page, StrokeItem } from "../../web/document/model";
import { makeDocumentActions, uneditableNoteText } from "../../web/app/useDocumentActions";
import { packPoints } from "../../web/document/points";

const stroke: Item = {
  id: "s",
  kind: "pen",
  color: "ink",
  size: 6,
  pen: false,
  points: packPoints([[1, 1, 0.5]]),
};

function actionsOver(note: unknown) {
  const doc = {
    version: 1,
    theme: "light",
    current: 0,
    pages: [note as Page],
  } as BoardDocument;
  const docRef = { current: doc as BoardDocument | null };
  const replaceDoc = (next: BoardDocument) => {
    docRef.current = next;
  };
  const updateDoc = (change: (d: BoardDocument) => BoardDocument) =>
    replaceDoc(change(docRef.current!));
  const refused = vi.fn<(text: string) => void>();
  const actions = makeDocumentActions({ docRef, replaceDoc, updateDoc }, undefined, refused);
  return { doc, docRef, actions, refused };
}

describe("edits of a note the board cannot edit", () => {
  it.each([
    { name: "null", note: null },
    { name: "a number", note: 7 },
    { name: "a record whose items are a text", note: { id: "n", background: "plain", items: "x" } },
  ])(
    "a stroke on a note that is $name is refused with a word, and the document stays",
    ({ note }) => {
      const { doc, docRef, actions, refused } = actionsOver(note);
      actions.commitItems((items) => [...items, stroke]);
      expect(refused).toHaveBeenCalledWith(uneditableNoteText);
      expect(docRef.current).toBe(doc);
      // An edit that changes nothing says nothing.
      refused.mockClear();
      actions.commitItems((items) => items);
      expect(refused).not.toHaveBeenCalled();
    },
  );

  it("a background chosen for a note that is no record is refused with a word", () => {
    const { doc, docRef, actions, refused } = actionsOver(null);
    actions.setPageBackground("grid");
    expect(refused).toHaveBeenCalledWith(uneditableNoteText);
    expect(docRef.current).toBe(doc);
  });

  it("a stroke on an ordinary note is committed without a word", () => {
    const { docRef, actions, refused } = actionsOver({ id: "n", background: "plain", items: [] });
    actions.commitItems((items) => [...items, stroke]);
    expect(refused).not.toHaveBeenCalled();
    expect(docRef.current!.pages[0]!.items).toEqual([stroke]);
  });
});

describe("a committed stroke drawn again with the positions the page missed", () => {
  const longer: Item = {
    ...stroke,
    points: packPoints([
      [1, 1, 0.5],
      [5, 5, 0.5],
      [9, 9, 0.5],
    ]),
  };
  const other: Item = { ...stroke, id: "o" };
  const items = (a: ReturnType<typeof actionsOver>) => a.docRef.current!.pages[0]!.items;
  const fresh = () => actionsOver({ id: "n", background: "plain", items: [] });

  it("takes its place with no undo step of its own: one undo takes the whole stroke", () => {
    const a = fresh();
    a.actions.commitItems((list) => [...list, stroke]);
    a.actions.amendStroke(stroke as StrokeItem, longer as StrokeItem);
    expect(items(a)).toEqual([longer]);
    a.actions.undoRedo("undo");
    expect(items(a)).toEqual([]);
    a.actions.undoRedo("redo");
    expect(items(a)[0]).toBe(longer);
  });

  it("with a stroke drawn after it, in that stroke's undo step as well", () => {
    const a = fresh();
    a.actions.commitItems((list) => [...list, stroke]);
    a.actions.commitItems((list) => [...list, other]);
    a.actions.amendStroke(stroke as StrokeItem, longer as StrokeItem);
    expect(items(a)).toEqual([longer, other]);
    a.actions.undoRedo("undo");
    expect(items(a)[0]).toBe(longer);
  });

  it.each([
    { name: "undone", change: (a: ReturnType<typeof fresh>) => a.actions.undoRedo("undo") },
    {
      name: "moved (another record in its place)",
      change: (a: ReturnType<typeof fresh>) =>
        a.actions.commitItems((list) => list.map((i) => ({ ...i }))),
    },
    { name: "cleared", change: (a: ReturnType<typeof fresh>) => a.actions.commitItems(() => []) },
  ])("is left alone once the stroke was $name", ({ change }) => {
    const a = fresh();
    a.actions.commitItems((list) => [...list, stroke]);
    change(a);
    const before = a.docRef.current;
    a.actions.amendStroke(stroke as StrokeItem, longer as StrokeItem);
    expect(a.docRef.current).toBe(before);
  });
});
