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
// Every level pushes its pieces onto one list, joined once, so the text is copied only once.
type Emit = (value: unknown, out: string[]) => boolean;

const plain: Emit = (v, out) => {
  const text = JSON.stringify(v) as string | undefined;
  if (text === undefined) return false;
  out.push(text);
  return true;
};

const item: Emit = (v, out) => {
  const text = itemText(v);
  if (text === undefined) return false;
  out.push(text);
  return true;
};

function list(each: Emit): Emit {
  return (v, out) => {
    if (!walkable(v) || !Array.isArray(v)) return plain(v, out);
    out.push("[");
    for (let i = 0; i < v.length; i++) {
      if (i > 0) out.push(",");
      if (!each(v[i], out)) out.push("null");
    }
    out.push("]");
    return true;
  };
}

function record(field: (key: string) => Emit): Emit {
  return (v, out) => {
    if (!walkable(v) || Array.isArray(v)) return plain(v, out);
    out.push("{");
    let first = true;
    for (const key of Object.keys(v)) {
      const mark = out.length;
      out.push(`${first ? "" : ","}${JSON.stringify(key)}:`);
      if (field(key)((v as Record<string, unknown>)[key], out)) first = false;
      else out.length = mark;
    }
    out.push("}");
    return true;
  };
}

const items = list(item);
const page = record((key) => (key === "items" ? items : plain));
const pages = list(page);
const documentLevel = record((key) => (key === "pages" ? pages : plain));

/** Exactly `JSON.stringify(doc)`, reusing the kept texts of unchanged items. */
export function documentText(doc: unknown): string | undefined {
  const out: string[] = [];
  return documentLevel(doc, out) ? out.join("") : undefined;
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

/**
 * Characters of text copied into one piece before the clock is read again: about a millisecond of
 * copying, so joining a large document's text never holds the page for long either.
 */
export const joinPieceChars = 1 << 20;

/**
 * `documentText`, with the items that have no kept text yet serialised a slice per turn, and the
 * text put together a piece per turn. The pieces are joined with `+`, which copies nothing more
 * until the text is read.
 */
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
  const out: string[] = [];
  if (!documentLevel(doc, out)) return undefined;
  let text = "";
  let deadline = now() + sliceMs;
  let from = 0;
  let size = 0;
  for (let i = 0; i < out.length; i++) {
    size += out[i]!.length;
    if (size < joinPieceChars && i < out.length - 1) continue;
    text += out.slice(from, i + 1).join("");
    from = i + 1;
    size = 0;
    if (i < out.length - 1 && now() >= deadline) {
      await pause();
      deadline = now() + sliceMs;
    }
  }
  return text;
}
