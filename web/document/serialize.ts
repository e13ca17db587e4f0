// The document's JSON text, built from kept texts of runs of its items. Records are never changed
// in place (an edit makes new ones), so a run's text stays valid while the list holds the very same
// items in that order: a save after one stroke serialises that one stroke and joins the rest, and
// an edit in the middle of a note serialises again only the run around it. A run is serialised by
// one `JSON.stringify` of its items, so a large board's first save makes few long texts instead of
// one per item (short-lived heaps copy every small text that survives). Items are shared between
// the document's versions, so the kept texts cost about one document's text however long the undo
// history. The result is always exactly `JSON.stringify` of the document.

/** A kept run of items and their text, without the list's brackets: "a,b,c". */
interface Run {
  items: unknown[];
  text: string;
}

// By the run's first item.
const runs = new WeakMap<object, Run>();

/** Objects whose text the walk below builds itself: arrays and plain records without `toJSON`. */
function walkable(v: unknown): v is Record<string, unknown> | unknown[] {
  if (typeof v !== "object" || v === null) return false;
  if (typeof (v as { toJSON?: unknown }).toJSON === "function") return false;
  if (Array.isArray(v)) return true;
  const proto: unknown = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

/** An item whose text may be kept: a plain record or list, or a primitive value. */
function keepable(v: unknown): boolean {
  return walkable(v) || (typeof v !== "object" && typeof v !== "function");
}

/** True when `list` holds the run's items from `at` on, the very same values in order. */
function holds(list: unknown[], at: number, run: Run): boolean {
  const n = run.items.length;
  if (at + n > list.length) return false;
  for (let k = 0; k < n; k++) if (!Object.is(list[at + k], run.items[k])) return false;
  return true;
}

// The text of a value at one of the levels document → pages → page → items, following
// `JSON.stringify`'s rules: a list puts "null" for what has no text, a record leaves its key out.
// Every level pushes its pieces onto one list, joined once, so the text is copied only once. A
// walk is a generator that pauses inside item lists now and then, so a caller can spread one walk
// over many turns and resume it exactly where it stopped.
type Walk = (value: unknown, out: string[]) => Generator<void, boolean, void>;

/** Items looked over in kept runs between two pauses of a walk: a few microseconds. */
const visitsPerPause = 4096;
/**
 * Characters a new run aims at: long enough to be one large text, short enough to serialise in
 * well under a millisecond, so the clock is read between runs.
 */
const runChars = 1 << 18;
/** Items in a list's first new run, before the list's own item sizes are known. */
const firstRunItems = 64;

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
  // Characters per item of the runs made so far in this list, for the length of the next one.
  let madeChars = 0;
  let madeItems = 0;
  for (let i = 0; i < v.length;) {
    if (i > 0) out.push(",");
    const first: unknown = v[i];
    const kept = walkable(first) ? runs.get(first) : undefined;
    if (kept !== undefined && holds(v, i, kept)) {
      out.push(kept.text);
      i += kept.items.length;
      visits += kept.items.length;
      if (visits >= visitsPerPause) {
        visits = 0;
        yield;
      }
      continue;
    }
    if (!walkable(first)) {
      // No identity to key on, or a record with its own `toJSON`: its text is made each time.
      const text = JSON.stringify([first]);
      out.push(text.slice(1, -1));
      i++;
      continue;
    }
    // A new run from here, up to its length or to the next kept run, where the walk joins again.
    const most =
      madeItems === 0
        ? firstRunItems
        : Math.max(1, Math.floor((runChars * madeItems) / Math.max(madeChars, 1)));
    let end = i + 1;
    while (end < v.length && end - i < most) {
      const next: unknown = v[end];
      if (!keepable(next) || (walkable(next) && runs.has(next))) break;
      end++;
    }
    const part = v.slice(i, end);
    // The list's text with its brackets left off; `JSON.stringify` puts "null" where a list must.
    const text = JSON.stringify(part).slice(1, -1);
    runs.set(first, { items: part, text });
    out.push(text);
    madeChars += text.length;
    madeItems += part.length;
    i = end;
    visits = 0;
    yield;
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
  // A slice ends early enough that its next step still fits: the longest step so far is kept as
  // a margin (at most half a slice, so one huge item does not end every slice at once).
  let margin = 0;
  let stepStart = deadline - sliceMs;
  const due = (): boolean => {
    const t = now();
    margin = Math.min(Math.max(margin, t - stepStart), sliceMs / 2);
    stepStart = t;
    return t + margin >= deadline;
  };
  // Between slices: false when the text is no longer wanted.
  const turn = async (): Promise<boolean> => {
    if (abandoned()) return false;
    if (!atOnce()) {
      await pause();
      if (abandoned()) return false;
    }
    stepStart = now();
    deadline = stepStart + sliceMs;
    return true;
  };

  const out: string[] = [];
  const walk = documentLevel(doc, out);
  let step = walk.next();
  while (!step.done) {
    if (due() && !(await turn())) return undefined;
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
    if (i < out.length - 1 && due() && !(await turn())) return undefined;
  }
  return text;
}
