// The document's JSON text, built from the kept texts of its items. Records are never changed in
// place (an edit makes new ones), so an item's text stays valid for the item object's life: a save
// after one stroke serialises that one stroke and joins the rest. Items are shared between the
// document's versions, so the kept texts cost about one document's text however long the undo
// history. The result is always exactly `JSON.stringify` of the document.

const itemTexts = new WeakMap<object, string>();

/** Objects whose text the walk below builds itself: arrays and plain records without `toJSON`. */
function walkable(v: unknown): v is Record<string, unknown> | unknown[] {
  if (typeof v !== "object" || v === null) return false;
  if (typeof (v as { toJSON?: unknown }).toJSON === "function") return false;
  if (Array.isArray(v)) return true;
  const proto: unknown = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

/** `JSON.stringify` of an item, kept per item object. */
function itemText(item: unknown): string | undefined {
  // Primitives have no identity to key on; a record with its own `toJSON` is left to it.
  if (!walkable(item)) return JSON.stringify(item) as string | undefined;
  let text = itemTexts.get(item);
  if (text === undefined) {
    text = JSON.stringify(item) as string | undefined;
    if (text === undefined) return undefined;
    itemTexts.set(item, text);
  }
  return text;
}

function hasText(item: unknown): boolean {
  return !walkable(item) || itemTexts.has(item);
}

// The text of a value at one of the levels document → pages → page → items, following
// `JSON.stringify`'s rules: a list puts "null" for what has no text, a record leaves its key out.
type Level = (value: unknown) => string | undefined;

function listText(list: unknown[], each: Level): string {
  const parts = new Array<string>(list.length);
  for (let i = 0; i < list.length; i++) parts[i] = each(list[i]) ?? "null";
  return `[${parts.join(",")}]`;
}

function recordText(record: Record<string, unknown>, field: (key: string) => Level): string {
  const parts: string[] = [];
  for (const key of Object.keys(record)) {
    const text = field(key)(record[key]);
    if (text !== undefined) parts.push(`${JSON.stringify(key)}:${text}`);
  }
  return `{${parts.join(",")}}`;
}

const plain: Level = (v) => JSON.stringify(v) as string | undefined;

const itemsLevel: Level = (v) =>
  walkable(v) && Array.isArray(v) ? listText(v, itemText) : plain(v);

const pageLevel: Level = (v) =>
  walkable(v) && !Array.isArray(v)
    ? recordText(v, (key) => (key === "items" ? itemsLevel : plain))
    : plain(v);

const pagesLevel: Level = (v) =>
  walkable(v) && Array.isArray(v) ? listText(v, pageLevel) : plain(v);

/** Exactly `JSON.stringify(doc)`, reusing the kept texts of unchanged items. */
export function documentText(doc: unknown): string | undefined {
  if (!walkable(doc) || Array.isArray(doc)) return plain(doc);
  return recordText(doc, (key) => (key === "pages" ? pagesLevel : plain));
}

/** Every item of the document's notes that the walk would look up, in order. */
function* itemsOf(doc: unknown): Generator<unknown> {
  if (!walkable(doc) || Array.isArray(doc)) return;
  const pages = doc.pages;
  if (!walkable(pages) || !Array.isArray(pages)) return;
  for (const page of pages) {
    if (!walkable(page) || Array.isArray(page)) continue;
    const items = page.items;
    if (!walkable(items) || !Array.isArray(items)) continue;
    yield* items;
  }
}

/**
 * Serialises the document's items that have no kept text yet, at least one and then until `stop`
 * says so; true once every item has one. Lets a large document's first save be spread over many short turns.
 */
export function prepareDocumentText(doc: unknown, stop: () => boolean): boolean {
  let done = 0;
  for (const item of itemsOf(doc)) {
    if (hasText(item)) continue;
    if (done > 0 && stop()) return false;
    itemText(item);
    done++;
  }
  return true;
}

/** A save's slice of serialising before it lets frames and input in: half a 60 Hz frame. */
export const saveSliceMs = 8;

export interface SliceOptions {
  sliceMs?: number;
  now?: () => number;
  /** Resolves after the page has had a turn (frames, input). */
  pause?: () => Promise<void>;
}

/** `documentText`, with the items that have no kept text yet serialised a slice per turn. */
export async function documentTextInSlices(
  doc: unknown,
  opts: SliceOptions = {},
): Promise<string | undefined> {
  const sliceMs = opts.sliceMs ?? saveSliceMs;
  const now = opts.now ?? (() => performance.now());
  const pause = opts.pause ?? (() => new Promise<void>((r) => setTimeout(r, 0)));
  for (;;) {
    const deadline = now() + sliceMs;
    if (prepareDocumentText(doc, () => now() >= deadline)) break;
    await pause();
  }
  return documentText(doc);
}
