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

/** `JSON.stringify` of an item, kept per item object; `made` is told the length of a new text. */
function itemText(item: unknown, made: { chars: number }): string | undefined {
  // Primitives have no identity to key on; a record with its own `toJSON` is left to it.
  if (!walkable(item)) return JSON.stringify(item) as string | undefined;
  let text = itemTexts.get(item);
  if (text === undefined) {
    text = JSON.stringify(item) as string | undefined;
    if (text === undefined) return undefined;
    itemTexts.set(item, text);
    made.chars += text.length;
  }
  return text;
}

// The text of a value at one of the levels document → pages → page → items, following
// `JSON.stringify`'s rules: a list puts "null" for what has no text, a record leaves its key out.
// Every level pushes its pieces onto one list, joined once, so the text is copied only once. A
// walk is a generator that pauses inside item lists now and then, so a caller can spread one walk
// over many turns and resume it exactly where it stopped.
type Walk = (value: unknown, out: string[]) => Generator<void, boolean, void>;

/** Items visited between two pauses of a walk: a few microseconds of kept-text look-ups. */
const visitsPerPause = 256;
/** Characters of new item text made between two pauses: well under a millisecond of serialising. */
const charsPerPause = 1 << 15;

function plainText(v: unknown, out: string[]): boolean {
  const text = JSON.stringify(v) as string | undefined;
  if (text === undefined) return false;
  out.push(text);
  return true;
}

// eslint-disable-next-line require-yield -- a value without items never pauses
function* plain(v: unknown, out: string[]): Generator<void, boolean, void> {
  return plainText(v, out);
}

function* items(v: unknown, out: string[]): Generator<void, boolean, void> {
  if (!walkable(v) || !Array.isArray(v)) return plainText(v, out);
  out.push("[");
  let visits = 0;
  const made = { chars: 0 };
  for (let i = 0; i < v.length; i++) {
    if (i > 0) out.push(",");
    out.push(itemText(v[i], made) ?? "null");
    if (++visits >= visitsPerPause || made.chars >= charsPerPause) {
      visits = 0;
      made.chars = 0;
      yield;
    }
  }
  out.push("]");
  return true;
}

function list(each: Walk): Walk {
  return function* (v, out) {
    if (!walkable(v) || !Array.isArray(v)) return plainText(v, out);
    out.push("[");
    for (let i = 0; i < v.length; i++) {
      if (i > 0) out.push(",");
      if (!(yield* each(v[i], out))) out.push("null");
    }
    out.push("]");
    return true;
  };
}

function record(field: (key: string) => Walk): Walk {
  return function* (v, out) {
    if (!walkable(v) || Array.isArray(v)) return plainText(v, out);
    out.push("{");
    let first = true;
    for (const key of Object.keys(v)) {
      const mark = out.length;
      out.push(`${first ? "" : ","}${JSON.stringify(key)}:`);
      if (yield* field(key)((v as Record<string, unknown>)[key], out)) first = false;
      else out.length = mark;
    }
    out.push("}");
    return true;
  };
}

const page = record((key) => (key === "items" ? items : plain));
const pages = list(page);
const documentLevel = record((key) => (key === "pages" ? pages : plain));

/** Exactly `JSON.stringify(doc)`, reusing the kept texts of unchanged items. */
export function documentText(doc: unknown): string | undefined {
  const out: string[] = [];
  const walk = documentLevel(doc, out);
  let step = walk.next();
  while (!step.done) step = walk.next();
  return step.value ? out.join("") : undefined;
}

/** A save's slice of serialising before it lets frames and input in: half a 60 Hz frame. */
export const saveSliceMs = 8;

export interface SliceOptions {
  sliceMs?: number;
  now?: () => number;
  /** Resolves after the page has had a turn (frames, input). */
  pause?: () => Promise<void>;
  /** Asked between slices: true when the text is no longer wanted; the walk stops there. */
  abandoned?: () => boolean;
  /** Asked between slices: true when the rest must be done in one go (the page is closing). */
  atOnce?: () => boolean;
}

/**
 * Characters of text copied into one piece before the clock is read again: about a millisecond of
 * copying, so joining a large document's text never holds the page for long either.
 */
export const joinPieceChars = 1 << 20;

/**
 * `documentText`, walked a slice per turn: each slice resumes where the last one stopped, so the
 * whole costs one walk however many slices it takes. The text is then put together a piece per
 * turn; the pieces are joined with `+`, which copies nothing more until the text is read. Gives
 * nothing when abandoned.
 */
export async function documentTextInSlices(
  doc: unknown,
  opts: SliceOptions = {},
): Promise<string | undefined> {
  const sliceMs = opts.sliceMs ?? saveSliceMs;
  const now = opts.now ?? (() => performance.now());
  const pause = opts.pause ?? (() => new Promise<void>((r) => setTimeout(r, 0)));
  const abandoned = opts.abandoned ?? (() => false);
  const atOnce = opts.atOnce ?? (() => false);
  let deadline = now() + sliceMs;
  // Between slices: false when the text is no longer wanted.
  const turn = async (): Promise<boolean> => {
    if (abandoned()) return false;
    if (!atOnce()) {
      await pause();
      if (abandoned()) return false;
    }
    deadline = now() + sliceMs;
    return true;
  };

  const out: string[] = [];
  const walk = documentLevel(doc, out);
  let step = walk.next();
  while (!step.done) {
    if (now() >= deadline && !(await turn())) return undefined;
    step = walk.next();
  }
  if (!step.value) return undefined;

  let text = "";
  let from = 0;
  let size = 0;
  for (let i = 0; i < out.length; i++) {
    size += out[i]!.length;
    if (size < joinPieceChars && i < out.length - 1) continue;
    text += out.slice(from, i + 1).join("");
    from = i + 1;
    size = 0;
    if (i < out.length - 1 && now() >= deadline && !(await turn())) return undefined;
  }
  return text;
}
