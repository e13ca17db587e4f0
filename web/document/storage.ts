// Loading and saving the one board document through a store: the app makes a saver of the page's
// (the host's board file, or local storage in a plain browser) with the page's timers and clock.

import { newDocument, parseDocument, type BoardDocument } from "./model";
import type { LoadedRun } from "./loaded";
import { documentPartsInSlices, keepLoadedRuns, newKeptTexts, type KeptTexts } from "./serialize";
import { failureText } from "./failure";
import type { Timers } from "./timers";

/** The plain browser's local-storage key of the document text. */
export const storageKey = "inkora.doc";
/** Where a stored text that could not be used is set aside before the fresh document is saved. */
export const unreadableKey = "inkora.doc.unreadable";

/** Where the document text lives; one for the host, one for a plain browser. */
export interface DocumentStore {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
  /** `write` of `parts` joined; the store may empty `parts` as it goes. */
  writeParts?(parts: string[]): Promise<void>;
  /** Keeps a stored text that could not be used; the host keeps its own copy natively. */
  keepUnreadable(text: string): Promise<void>;
}

/** The few calls of local storage the plain browser's store makes. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The key of the `n`th kept unreadable text (1 is the plain `unreadableKey`). */
function unreadableSlot(n: number): string {
  return n === 1 ? unreadableKey : `${unreadableKey}.${n}`;
}

/**
 * Puts the text in the first free unreadable slot, unless a slot already holds it. Throws when
 * local storage has no room for it.
 */
function keepInSlot(s: KeyValueStorage, text: string): void {
  let n = 1;
  let held = s.getItem(unreadableSlot(n));
  while (held !== null) {
    if (held === text) return;
    held = s.getItem(unreadableSlot(++n));
  }
  const slot = unreadableSlot(n);
  try {
    s.setItem(slot, text);
  } catch (err) {
    // No room for two copies of a large text: move it instead, or put it back.
    if (s.getItem(storageKey) !== text) throw err;
    s.removeItem(storageKey);
    try {
      s.setItem(slot, text);
    } catch {
      s.setItem(storageKey, text);
      throw err;
    }
  }
}

/**
 * The plain browser's store. A text that could not be kept stays guarded: writes fail while it is
 * still the stored text, so the autosave of the fresh document never destroys it.
 */
export function browserStore(storage: () => KeyValueStorage): DocumentStore {
  let unkept: string | null = null;
  return {
    async read() {
      return storage().getItem(storageKey);
    },
    async write(text) {
      const s = storage();
      if (unkept !== null) {
        if (s.getItem(storageKey) === unkept) {
          // Room may have been made since the start: try once more before refusing.
          keepInSlot(s, unkept);
        }
        unkept = null;
      }
      s.setItem(storageKey, text);
    },
    async keepUnreadable(text) {
      try {
        keepInSlot(storage(), text);
      } catch (err) {
        unkept = text;
        throw err;
      }
    },
  };
}

/** Finds, off the page's thread where it can, the runs of a loaded text the first save may keep. */
export type LoadedCheck = (text: string) => Promise<readonly LoadedRun[] | null>;

/**
 * Below this a board's first save serialises in a few milliseconds: no helper is started for it.
 */
export const LOADED_CHECK_MIN_CHARS = 1 << 20;
/**
 * The longest a save waits for the check of the loaded text: the helper's one pass takes about
 * 0.3 s on a 45 MB board; one that never answers must not hold the saves up for longer than
 * serialising would.
 */
export const LOADED_CHECK_WAIT_MS = 5000;

/** What the page lends a saver. */
export interface SavePlatform {
  readonly timers: Timers;
  /** The page's clock in milliseconds, for the slices of a large text. */
  readonly now: () => number;
  /** A page being hidden or closed may not get another turn: its last save serialises at once. */
  readonly pageHidden: () => boolean;
  /** The check of a large loaded text. */
  readonly check: LoadedCheck;
}

interface SaveJob {
  doc: BoardDocument;
  atOnce: () => boolean;
  /** A newer save took this one's place before its text was sent. */
  superseded: boolean;
  settle(outcome: string | null | Promise<string | null>): void;
  outcome: Promise<string | null>;
}

/** The saves on their way: at most one text prepared, one waiting and one being sent. */
interface SaveLine {
  preparing: SaveJob | undefined;
  waiting: { job: SaveJob; parts: string[] } | undefined;
  sending: SaveJob | undefined;
}

/**
 * The loads and saves of one document through one store, with what they keep between them: the
 * line of saves, the texts of items already serialised, and the check of the loaded text. The
 * app makes one for the page; two savers share nothing.
 */
export interface Saver {
  readonly store: DocumentStore;
  readonly platform: SavePlatform;
  readonly line: SaveLine;
  readonly texts: KeptTexts;
  /** While the loaded text is being checked: settles once its runs are kept (or found not there). */
  loadedKept: Promise<void> | undefined;
}

export function createSaver(store: DocumentStore, platform: SavePlatform): Saver {
  return {
    store,
    platform,
    line: { preparing: undefined, waiting: undefined, sending: undefined },
    texts: newKeptTexts(),
    loadedKept: undefined,
  };
}

/** Waits for the check of the loaded text, for at most `LOADED_CHECK_WAIT_MS`. */
async function loadedRunsKept(saver: Saver): Promise<void> {
  const { loadedKept, platform } = saver;
  if (loadedKept === undefined) return;
  let timer: unknown;
  await Promise.race([
    loadedKept,
    new Promise<void>((r) => (timer = platform.timers.setTimeout(r, LOADED_CHECK_WAIT_MS))),
  ]);
  platform.timers.clearTimeout(timer);
}

/**
 * Loads the stored document; every failure gives a fresh default document. A large loaded text
 * is checked meanwhile (by the platform's `check`) for the runs of items it already holds as their
 * text, so the saver's first save need not serialise them again.
 */
export async function loadDocumentFrom(saver: Saver): Promise<BoardDocument> {
  const { store } = saver;
  let text: string | null;
  try {
    text = await store.read();
  } catch (err) {
    console.error("load failed", err);
    return newDocument();
  }
  const doc = parseDocument(text);
  const runs =
    doc && text && text.length >= LOADED_CHECK_MIN_CHARS ? saver.platform.check(text) : undefined;
  if (doc && runs && text) {
    const loaded = text;
    const kept: Promise<void> = runs
      .then(
        (found) => {
          if (found) keepLoadedRuns(saver.texts, doc, loaded, found);
        },
        () => {},
      )
      .finally(() => {
        if (saver.loadedKept === kept) saver.loadedKept = undefined;
      });
    saver.loadedKept = kept;
  }
  if (doc) return doc;
  if (text) {
    // The autosave after start would write the fresh document over this text.
    try {
      await store.keepUnreadable(text);
    } catch (err) {
      console.error("load failed", err);
    }
  }
  return newDocument();
}

/** What a save asks of the line while its text is prepared. */
export interface SaveOptions {
  /** Asked between slices: true when the rest must be serialised in one go (the page closes). */
  atOnce?: () => boolean;
}

// One line of saves per saver, so the file always ends as the latest document: at most one text
// is prepared at a time, a newer save takes the place of one not yet sent (its caller is answered
// with the newer one's outcome, which carries its change too), and a text is sent only once the
// one sent before it is answered, so no transport can let an older text overtake a newer one.

/**
 * Stores the document's text through the saver's one line of saves. Never fails toward the
 * caller: a failure is logged and answered as its reason, a success as null. A save that a newer
 * one replaced before it was sent is answered with the newer one's outcome.
 */
export function saveDocumentTo(
  saver: Saver,
  doc: BoardDocument,
  opts: SaveOptions = {},
): Promise<string | null> {
  const line = saver.line;
  const atOnce = opts.atOnce ?? (() => false);
  const newest = line.preparing ?? line.waiting?.job ?? line.sending;
  if (newest?.doc === doc) {
    const before = newest.atOnce;
    newest.atOnce = () => before() || atOnce();
    return newest.outcome;
  }
  let settle: SaveJob["settle"] = () => {};
  const outcome = new Promise<string | null>((resolve) => (settle = resolve));
  const job: SaveJob = { doc, atOnce, superseded: false, settle, outcome };
  for (const old of [line.preparing, line.waiting?.job]) {
    if (old === undefined) continue;
    old.superseded = true;
    old.settle(job.outcome);
  }
  line.preparing = job;
  line.waiting = undefined;
  void prepare(saver, job);
  return job.outcome;
}

async function prepare(saver: Saver, job: SaveJob): Promise<void> {
  const { line, platform } = saver;
  let parts: string[] | undefined;
  try {
    // The loaded board's own text, once checked, stands for its unchanged runs.
    if (saver.loadedKept && !job.atOnce() && !platform.pageHidden()) await loadedRunsKept(saver);
    if (job.superseded) return;
    // A large first save is serialised a slice per turn, so frames and input go on meanwhile.
    parts = await documentPartsInSlices(saver.texts, job.doc, {
      now: platform.now,
      pause: () => new Promise<void>((r) => platform.timers.setTimeout(r, 0)),
      abandoned: () => job.superseded,
      atOnce: () => job.atOnce() || platform.pageHidden(),
    });
    if (job.superseded) return;
    if (parts === undefined) throw new Error("the document has no text");
  } catch (err) {
    if (job.superseded) return;
    line.preparing = undefined;
    console.error("save failed", err);
    job.settle(failureText(err));
    return;
  }
  line.preparing = undefined;
  line.waiting = { job, parts };
  sendNext(saver);
}

function sendNext(saver: Saver): void {
  const { line, store } = saver;
  if (line.sending !== undefined || line.waiting === undefined) return;
  const { job, parts } = line.waiting;
  line.waiting = undefined;
  line.sending = job;
  const written = (async () => {
    try {
      // The parts go as they are, and no one here holds them once they are handed over.
      if (store.writeParts) await store.writeParts(parts);
      else await store.write(parts.join(""));
      return null;
    } catch (err) {
      console.error("save failed", err);
      return failureText(err);
    }
  })();
  void written.then((outcome) => {
    line.sending = undefined;
    job.settle(outcome);
    sendNext(saver);
  });
}
