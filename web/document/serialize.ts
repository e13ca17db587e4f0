// The document's JSON text, built from kept texts of runs of its items. Records are never changed
// in place (an edit makes new ones), so a run's text stays valid while the list holds the very same
// items in that order: a save after one stroke serialises that one stroke and joins the rest, and
// an edit in the middle of a note serialises again only the run around it. A run is serialised by
// one `JSON.stringify` of its items, so a large board's first save makes few long texts instead of
// one per item (short-lived heaps copy every small text that survives). Items are shared between
// the document's versions, so the kept texts cost about one document's text however long the undo
// history. The result is always exactly `JSON.stringify` of the document.

import { TURN_BUDGET_MS } from "./budget";

/** A kept run of items and their text, without the list's brackets: "a,b,c". */
interface Run {
  items: unknown[];
  text: string;
}

/** The kept text of a note (a page record), and the runs it was made of. */
interface KeptNote {
  parts: string[];
  runs: [object, Run][];
}

/**
 * What a walk keeps for the next one: runs by their first item, notes by their record. A walk
 * starts a new generation and carries over only what its document still uses, so the texts of
 * items and notes that only the undo history or an abandoned document holds are let go.
 */
interface Kept {
  runs: WeakMap<object, Run>;
  notes: WeakMap<object, KeptNote>;
}

/**
 * The texts one document's walks keep for the next: the last finished walk's generation, and
 * what a walk abandoned since (a newer save took its place) had made, which the walk after it
 * takes up instead of serialising it again. One per saved document, made by its owner.
 */
export interface KeptTexts {
  kept: Kept;
  abandoned: Kept | undefined;
}

/** Nothing kept yet: the first walk serialises every item. */
export function newKeptTexts(): KeptTexts {
  return { kept: { runs: new WeakMap(), notes: new WeakMap() }, abandoned: undefined };
}

/** A walk's view: what it looks up (the generations before) and what it keeps for the next. */
interface WalkState {
  before: Kept;
  unfinished: Kept | undefined;
  next: Kept;
  /** The runs of the note being walked, in use. */
  noteRuns: [object, Run][] | undefined;
}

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
type Walk = (value: unknown, out: string[], st: WalkState) => Generator<void, boolean, void>;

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
function* plain(v: unknown, out: string[], _st: WalkState): Generator<void, boolean, void> {
  return plainText(v, out);
}

function* items(v: unknown, out: string[], st: WalkState): Generator<void, boolean, void> {
  if (!walkable(v) || !Array.isArray(v)) return plainText(v, out);
  out.push("[");
  let visits = 0;
  // Characters per item of the runs made so far in this list, for the length of the next one.
  let madeChars = 0;
  let madeItems = 0;
  for (let i = 0; i < v.length;) {
    if (i > 0) out.push(",");
    const first: unknown = v[i];
    const run = walkable(first) ? lookUp(st.next.runs, st, "runs", first) : undefined;
    if (run !== undefined && holds(v, i, run)) {
      keep(st, first as object, run);
      out.push(run.text);
      i += run.items.length;
      visits += run.items.length;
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
      if (!keepable(next) || (walkable(next) && lookUp(st.next.runs, st, "runs", next))) break;
      end++;
    }
    const part = v.slice(i, end);
    // The list's text with its brackets left off; `JSON.stringify` puts "null" where a list must.
    const text = JSON.stringify(part).slice(1, -1);
    keep(st, first, { items: part, text });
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

/** What the walk's own generation, the last finished one or an abandoned one keeps for `key`. */
function lookUp<V>(
  own: WeakMap<object, V>,
  st: WalkState,
  what: keyof Kept,
  key: object,
): V | undefined {
  return (
    own.get(key) ??
    (st.before[what] as WeakMap<object, V>).get(key) ??
    (st.unfinished?.[what] as WeakMap<object, V> | undefined)?.get(key)
  );
}

function keep(st: WalkState, first: object, run: Run): void {
  st.next.runs.set(first, run);
  st.noteRuns?.push([first, run]);
}

function list(each: Walk): Walk {
  return function* (v, out, st) {
    if (!walkable(v) || !Array.isArray(v)) return plainText(v, out);
    out.push("[");
    for (let i = 0; i < v.length; i++) {
      if (i > 0) out.push(",");
      if (!(yield* each(v[i], out, st))) out.push("null");
    }
    out.push("]");
    return true;
  };
}

function record(field: (key: string) => Walk): Walk {
  return function* (v, out, st) {
    if (!walkable(v) || Array.isArray(v)) return plainText(v, out);
    out.push("{");
    let first = true;
    for (const key of Object.keys(v)) {
      const mark = out.length;
      out.push(`${first ? "" : ","}${JSON.stringify(key)}:`);
      if (yield* field(key)((v as Record<string, unknown>)[key], out, st)) first = false;
      else out.length = mark;
    }
    out.push("}");
    return true;
  };
}

const pageRecord = record((key) => (key === "items" ? items : plain));

// A note the document holds unchanged (the very same record) gives its kept text again, and its
// runs stay kept; a changed one is walked, reusing the runs it still holds.
const page: Walk = function* (v, out, st) {
  const note = walkable(v) && !Array.isArray(v) ? v : undefined;
  const known = note && lookUp(st.next.notes, st, "notes", note);
  if (note !== undefined && known !== undefined) {
    for (const [first, run] of known.runs) st.next.runs.set(first, run);
    st.next.notes.set(note, known);
    for (const part of known.parts) out.push(part);
    return true;
  }
  const mark = out.length;
  const noteRuns: [object, Run][] = [];
  st.noteRuns = noteRuns;
  const made = yield* pageRecord(v, out, st);
  st.noteRuns = undefined;
  if (note !== undefined && made)
    st.next.notes.set(note, { parts: out.slice(mark), runs: noteRuns });
  return made;
};
const pages = list(page);
const documentLevel = record((key) => (key === "pages" ? pages : plain));

/** Exactly `JSON.stringify(doc)`, reusing the texts `texts` kept of unchanged items. */
export function documentText(texts: KeptTexts, doc: unknown): string | undefined {
  const out: string[] = [];
  const st = startWalk(texts);
  const walk = documentLevel(doc, out, st);
  let step = walk.next();
  while (!step.done) step = walk.next();
  return finishWalk(texts, st, step.value) ? out.join("") : undefined;
}

function startWalk(texts: KeptTexts): WalkState {
  return {
    before: texts.kept,
    unfinished: texts.abandoned,
    next: { runs: new WeakMap(), notes: new WeakMap() },
    noteRuns: undefined,
  };
}

/** Makes a finished walk's generation the kept one; gives `made`. */
function finishWalk(texts: KeptTexts, st: WalkState, made: boolean): boolean {
  texts.kept = st.next;
  texts.abandoned = undefined;
  return made;
}

/**
 * Keeps `text.slice(start, end)` as the text of items `from`..`to` of each given note of `doc`,
 * where a check of `text` (see loaded.ts) found them written exactly so: the next save joins
 * those stretches instead of serialising them. `doc` is the document as parsed from `text`.
 */
export function keepLoadedRuns(
  texts: KeptTexts,
  doc: { pages?: unknown },
  text: string,
  runs: readonly { page: number; from: number; to: number; start: number; end: number }[],
): void {
  const notes = Array.isArray(doc.pages) ? (doc.pages as unknown[]) : [];
  for (const r of runs) {
    const note = notes[r.page];
    const list = walkable(note) && !Array.isArray(note) ? note.items : undefined;
    if (!Array.isArray(list) || r.to > list.length || r.from >= r.to) continue;
    const part = list.slice(r.from, r.to);
    const first: unknown = part[0];
    if (!walkable(first) || texts.kept.runs.has(first)) continue;
    texts.kept.runs.set(first, { items: part, text: text.slice(r.start, r.end) });
  }
}

export interface SliceOptions {
  sliceMs?: number;
  /** The page's clock, in milliseconds. */
  now: () => number;
  /** Resolves after the page has had a turn (frames, input). */
  pause: () => Promise<void>;
  /** Asked between slices: true when the text is no longer wanted; the walk stops there. */
  abandoned?: () => boolean;
  /** Asked between slices: true when the rest must be done in one go (the page is closing). */
  atOnce?: () => boolean;
}

interface Slicer {
  /** True when the slice is used up. */
  due(): boolean;
  /** Between slices: false when the text is no longer wanted. */
  turn(): Promise<boolean>;
}

function slicer(opts: SliceOptions): Slicer {
  const sliceMs = opts.sliceMs ?? TURN_BUDGET_MS;
  const { now, pause } = opts;
  const abandoned = opts.abandoned ?? (() => false);
  const atOnce = opts.atOnce ?? (() => false);
  let deadline = now() + sliceMs;
  // A slice ends early enough that its next step still fits: the longest step so far is kept as
  // a margin (at most half a slice, so one huge item does not end every slice at once).
  let margin = 0;
  let stepStart = deadline - sliceMs;
  return {
    due() {
      const t = now();
      margin = Math.min(Math.max(margin, t - stepStart), sliceMs / 2);
      stepStart = t;
      return t + margin >= deadline;
    },
    async turn() {
      if (abandoned()) return false;
      if (!atOnce()) {
        await pause();
        if (abandoned()) return false;
      }
      stepStart = now();
      deadline = stepStart + sliceMs;
      return true;
    },
  };
}

/**
 * The parts whose joining is exactly `documentText` of the document, walked a slice per turn:
 * each slice resumes where the last stopped, so the whole costs one walk however many slices it
 * takes. The parts are the kept texts themselves, never joined here: a large board's text is
 * copied only where it is handed over. Gives nothing when abandoned.
 */
export async function documentPartsInSlices(
  texts: KeptTexts,
  doc: unknown,
  opts: SliceOptions,
): Promise<string[] | undefined> {
  const slices = slicer(opts);
  const out: string[] = [];
  const st = startWalk(texts);
  const walk = documentLevel(doc, out, st);
  let step = walk.next();
  while (!step.done) {
    if (slices.due() && !(await slices.turn())) {
      texts.abandoned = st.next;
      return undefined;
    }
    step = walk.next();
  }
  return finishWalk(texts, st, step.value) ? out : undefined;
}
