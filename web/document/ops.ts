// Document operations: pure functions from a document to the next one. Each copies only the
// document record, the note list and the changed note; everything else, unknown keys included,
// is shared with the old document.

import {
  isLinked,
  newPage,
  pageItems,
  type Background,
  type BoardDocument,
  type BoardLink,
  type InkLogEntry,
  type Item,
  type MeasureSettings,
  type Page,
} from "./model";

/** Builds a note's next log from its old log and the item lists before and after a change. */
export type LogAppender = (
  log: InkLogEntry[] | undefined,
  oldItems: Item[],
  newItems: Item[],
) => InkLogEntry[];

/** The index of the shown note, kept inside the note list even for a hand-made document. */
export function currentIndex(doc: BoardDocument): number {
  const last = doc.pages.length - 1;
  const i = Number.isInteger(doc.current) ? doc.current : 0;
  return Math.min(Math.max(i, 0), Math.max(last, 0));
}

/** The shown note, or nothing when the stored value at `current` is no note record. */
export function currentPage(doc: BoardDocument): Page | undefined {
  const page: unknown = doc.pages[currentIndex(doc)];
  return typeof page === "object" && page !== null && !Array.isArray(page)
    ? (page as Page)
    : undefined;
}

// One stand-in per note position, so the board sees the same record frame after frame.
const standIns = new Map<number, Page>();

/**
 * The note the board shows: the stored note, or, when the value at `current` is no note record
 * (null, a number), an empty stand-in the board can show with its pager while the stored value
 * stays as it is. Edits go through `editablePage`, which refuses such a note.
 */
export function shownPage(doc: BoardDocument): Page {
  const page = currentPage(doc);
  if (page) return page;
  const at = currentIndex(doc);
  let standIn = standIns.get(at);
  if (!standIn) {
    // Not an identifier `newId` makes, so it never shares a stored note's history or view.
    standIn = Object.freeze({ id: `#${at}`, background: "plain", items: pageItems(null) });
    standIns.set(at, standIn);
  }
  return standIn;
}

/**
 * The shown note when its items can be edited: a record whose `items` is a list or absent. A
 * stored value the board cannot edit (a note that is no record, `items` that are no list) is
 * kept as it is, so every edit of such a note is refused rather than dropping it.
 */
export function editablePage(doc: BoardDocument): Page | undefined {
  const page = currentPage(doc);
  if (!page) return undefined;
  const items: unknown = (page as { items?: unknown }).items;
  return items === undefined || Array.isArray(items) ? page : undefined;
}

function backgroundOf(page: unknown): Background | undefined {
  if (typeof page !== "object" || page === null) return undefined;
  const bg = (page as { background?: unknown }).background;
  return typeof bg === "string" ? (bg as Background) : undefined;
}

function replaceCurrent(doc: BoardDocument, page: Page): BoardDocument {
  const pages = doc.pages.slice();
  pages[currentIndex(doc)] = page;
  return { ...doc, pages };
}

/**
 * Replaces the current note's items with `next`. When the document is linked and an appender is
 * given, the note's log is extended with it; otherwise the log stays as it was.
 */
export function replaceCurrentItems(
  doc: BoardDocument,
  next: Item[],
  appendLog: LogAppender | null = null,
): BoardDocument {
  const page = editablePage(doc);
  if (!page) return doc;
  const old = pageItems(page);
  const changed: Page = { ...page, items: next };
  if (isLinked(doc) && appendLog) changed.log = appendLog(page?.log, old, next);
  return replaceCurrent(doc, changed);
}

/**
 * Applies an edit to the current note's item list. When the edit answers the very same list the
 * document itself is answered, so callers can tell that nothing happened by identity.
 */
export function commitItems(
  doc: BoardDocument,
  edit: (items: Item[]) => Item[],
  appendLog: LogAppender | null = null,
): BoardDocument {
  const page = editablePage(doc);
  if (!page) return doc;
  const old = pageItems(page);
  const next = edit(old);
  if (next === old) return doc;
  return replaceCurrentItems(doc, next, appendLog);
}

export function goToPage(doc: BoardDocument, index: number): BoardDocument {
  const i = Number.isFinite(index) ? Math.trunc(index) : 0;
  return { ...doc, current: Math.min(Math.max(i, 0), doc.pages.length - 1) };
}

/** Inserts a note with the current note's background right after it and shows it. */
export function addPage(doc: BoardDocument): BoardDocument {
  const at = currentIndex(doc);
  const pages = doc.pages.slice();
  pages.splice(at + 1, 0, newPage(backgroundOf(pages[at])));
  return { ...doc, pages, current: at + 1 };
}

/**
 * Removes the current note; the only note is replaced by an empty one with its background. The
 * following note is shown, or the previous one when the last was removed. While the board is
 * linked and an appender is given, the removed note's log gets a final entry removing its items,
 * and a note whose log is then not empty is kept, emptied, in `deleted` so that log is still sent.
 */
export function deletePage(
  doc: BoardDocument,
  appendLog: LogAppender | null = null,
): BoardDocument {
  const at = currentIndex(doc);
  const removed: unknown = doc.pages[at];
  const pages = doc.pages.filter((_, i) => i !== at);
  if (pages.length === 0) pages.push(newPage(backgroundOf(removed)));
  const next: BoardDocument = { ...doc, pages, current: Math.min(at, pages.length - 1) };
  if (!isLinked(doc) || !appendLog) return next;
  const page = removed as Page | undefined;
  const log = appendLog(page?.log, pageItems(page), []);
  if (log.length === 0) return next;
  // Every key of the note stays in its copy, unknown ones included; only its items go.
  const kept = { ...(page as object), items: [], log } as unknown as Page;
  return { ...next, deleted: [...(Array.isArray(doc.deleted) ? doc.deleted : []), kept] };
}

export function setPageBackground(doc: BoardDocument, background: Background): BoardDocument {
  const page = currentPage(doc);
  // A stored value that is no note record is kept, not replaced by a bare background.
  if (!page) return doc;
  return replaceCurrent(doc, { ...page, background });
}

const defaultMeasure: MeasureSettings = { show: false, unit: "cm" };

/** Overlays the defaults, then the stored settings (when they are a record), then the change. */
export function updateMeasure(doc: BoardDocument, change: Partial<MeasureSettings>): BoardDocument {
  const stored: unknown = doc.measure;
  const old = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? stored : {};
  return { ...doc, measure: { ...defaultMeasure, ...old, ...change } };
}

export function toggleTheme(doc: BoardDocument): BoardDocument {
  return { ...doc, theme: doc.theme === "light" ? "chalk" : "light" };
}

/** The setup screen linked the board. */
export function handleSetupDone(doc: BoardDocument, link: BoardLink): BoardDocument {
  return { ...doc, board: link, setupSkipped: false };
}

/** The user chose to use the board without linking it. */
export function handleSetupSkip(doc: BoardDocument): BoardDocument {
  return { ...doc, setupSkipped: true };
}

/** "Set up board": brings the setup screen back. */
export function reopenSetup(doc: BoardDocument): BoardDocument {
  return { ...doc, setupSkipped: false };
}
