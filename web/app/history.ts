// Per-note undo and redo: each step is an earlier item list itself. Lists are never changed once
// made, so a step holds a reference and copies nothing.
import type { Item } from "../document/model";

/** Undo steps kept per note: enough for a lesson, bounded memory. */
const undoLimit = 100;

export interface PageHistory {
  /** Earlier item lists, oldest first. */
  readonly undo: Item[][];
  /** Lists taken back by undo, the most recently undone last. */
  readonly redo: Item[][];
}

export function emptyHistory(): PageHistory {
  return { undo: [], redo: [] };
}

/** A commit replaced `before`: it becomes an undo step and the redo steps are gone. */
export function recordCommit(h: PageHistory, before: Item[]): void {
  h.undo.push(before);
  if (h.undo.length > undoLimit) h.undo.shift();
  h.redo.length = 0;
}

/**
 * `committed` drawn again as `next` in every step that holds it, so neither undo nor redo brings
 * the earlier drawing back; the steps stay as many as they were.
 */
export function amendInSteps(h: PageHistory, committed: Item, next: Item): void {
  for (const stack of [h.undo, h.redo]) {
    stack.forEach((list, k) => {
      const at = list.lastIndexOf(committed);
      if (at < 0) return;
      const copy = list.slice();
      copy[at] = next;
      stack[k] = copy;
    });
  }
}

/**
 * Moves one step: takes the last list of the `which` stack and pushes `current` onto the other.
 * Answers the list to show, or nothing when the stack was empty. The two stacks together never
 * hold more than `undoLimit` lists, since a step only moves between them.
 */
export function takeStep(
  h: PageHistory,
  which: "undo" | "redo",
  current: Item[],
): Item[] | undefined {
  const from = which === "undo" ? h.undo : h.redo;
  const to = which === "undo" ? h.redo : h.undo;
  const list = from.pop();
  if (list === undefined) return undefined;
  to.push(current);
  return list;
}

/** The map of histories by note id; a note's history is made empty on first use. */
export class Histories {
  private readonly byPage = new Map<string, PageHistory>();

  historyFor(pageId: string): PageHistory {
    let h = this.byPage.get(pageId);
    if (!h) {
      h = emptyHistory();
      this.byPage.set(pageId, h);
    }
    return h;
  }

  /** Whether the note has a step of that kind, without creating its history. */
  canStep(pageId: string | undefined, which: "undo" | "redo"): boolean {
    const h = pageId === undefined ? undefined : this.byPage.get(pageId);
    return (h?.[which].length ?? 0) > 0;
  }

  forget(pageId: string): void {
    this.byPage.delete(pageId);
  }
}
