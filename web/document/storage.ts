// Loading and saving the one board document through a store: the app hands in the page's (the
// host's board file, or local storage in a plain browser).

import { newDocument, parseDocument, type BoardDocument } from "./model";
import type { LoadedRun } from "./loaded";
import { documentPartsInSlices, keepLoadedRuns } from "./serialize";
import { failureText } from "./failure";

/** The plain browser's local-storage key of the document text. */
export const storageKey = "inkora.doc";
/** Where a stored text that could not be used is set aside before the fresh document is saved. */
export const unreadableKey = "inkora.doc.unreadable";

// A page being hidden or closed may not get another turn: its last save serialises at once.
function pageHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

/** Where the document text lives; one for the host, one for a plain browser. */
export interface DocumentStore {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
  /** `write` of `parts` joined; the store may empty `parts` as it goes. */
  writeParts?(parts: string[]): Promise<void>;
  /** Keeps a stored text that could not be used; the host keeps its own copy natively. */
  keepUnreadable(text: string): Promise<void>;
}

/** The key of the `n`th kept unreadable text (1 is the plain `unreadableKey`). */
function unreadableSlot(n: number): string {
  return n === 1 ? unreadableKey : `${unreadableKey}.${n}`;
}

/**
 * Puts the text in the first free unreadable slot, unless a slot already holds it. Throws when
 * local storage has no room for it.
 */
function keepInSlot(s: Storage, text: string): void {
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
export function browserStore(storage: () => Storage): DocumentStore {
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

// One store for the page, so a load's guard on an unkept text holds for the saves after it.
let pageStore: DocumentStore | undefined;

/** Sets the store `loadDocument` and `saveDocument` use; the app chooses it once at start. */
export function setPageStore(store: DocumentStore): void {
  pageStore = store;
}

/** Why the page's loads and saves fail before the app has set a store. */
const NO_STORE = "no store for the notes was set";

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

function checkInWorker(text: string): Promise<readonly LoadedRun[] | null> {
  if (typeof Worker === "undefined") return Promise.resolve(null);
  return new Promise((resolve) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./load-worker.ts", import.meta.url), { type: "module" });
    } catch {
      resolve(null);
      return;
    }
    const done = (runs: readonly LoadedRun[] | null) => {
      worker.terminate();
      resolve(runs);
    };
    worker.onmessage = (e: MessageEvent<unknown>) =>
      done(Array.isArray(e.data) ? (e.data as LoadedRun[]) : null);
    worker.onerror = () => done(null);
    // Handing the text over copies it (about 70 ms at 45 MB): after the board's first render.
    setTimeout(() => worker.postMessage(text), 0);
  });
}

// While the loaded text is being checked: settles once its runs are kept (or found not there).
let loadedKept: Promise<void> | undefined;

/** Waits for the check of the loaded text, for at most `LOADED_CHECK_WAIT_MS`. */
async function loadedRunsKept(): Promise<void> {
  if (loadedKept === undefined) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([
    loadedKept,
    new Promise<void>((r) => (timer = setTimeout(r, LOADED_CHECK_WAIT_MS))),
  ]);
  clearTimeout(timer);
}

/**
 * Loads the stored document; every failure gives a fresh default document. A large loaded text
 * is checked meanwhile (by `check`) for the runs of items it already holds as their text, so the
 * first save need not serialise them again.
 */
export async function loadDocumentFrom(
  store: DocumentStore,
  check: LoadedCheck = checkInWorker,
): Promise<BoardDocument> {
  let text: string | null;
  try {
    text = await store.read();
  } catch (err) {
    console.error("load failed", err);
    return newDocument();
  }
  const doc = parseDocument(text);
  const runs = doc && text && text.length >= LOADED_CHECK_MIN_CHARS ? check(text) : undefined;
  if (doc && runs && text) {
    const loaded = text;
    const kept: Promise<void> = runs
      .then(
        (found) => {
          if (found) keepLoadedRuns(doc, loaded, found);
        },
        () => {},
      )
      .finally(() => {
        if (loadedKept === kept) loadedKept = undefined;
      });
    loadedKept = kept;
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

interface SaveJob {
  doc: BoardDocument;
  atOnce: () => boolean;
  /** A newer save took this one's place before its text was sent. */
  superseded: boolean;
  settle(outcome: string | null | Promise<string | null>): void;
  outcome: Promise<string | null>;
}

// One line of saves per store, so the file always ends as the latest document: at most one text
// is prepared at a time, a newer save takes the place of one not yet sent (its caller is answered
// with the newer one's outcome, which carries its change too), and a text is sent only once the
// one sent before it is answered, so no transport can let an older text overtake a newer one.
class SaveLine {
  private preparing: SaveJob | undefined;
  private waiting: { job: SaveJob; parts: string[] } | undefined;
  private sending: SaveJob | undefined;

  constructor(private readonly store: DocumentStore) {}

  save(doc: BoardDocument, atOnce: () => boolean): Promise<string | null> {
    const newest = this.preparing ?? this.waiting?.job ?? this.sending;
    if (newest?.doc === doc) {
      const before = newest.atOnce;
      newest.atOnce = () => before() || atOnce();
      return newest.outcome;
    }
    let settle: SaveJob["settle"] = () => {};
    const outcome = new Promise<string | null>((resolve) => (settle = resolve));
    const job: SaveJob = { doc, atOnce, superseded: false, settle, outcome };
    for (const old of [this.preparing, this.waiting?.job]) {
      if (old === undefined) continue;
      old.superseded = true;
      old.settle(job.outcome);
    }
    this.preparing = job;
    this.waiting = undefined;
    void this.prepare(job);
    return job.outcome;
  }

  private async prepare(job: SaveJob): Promise<void> {
    let parts: string[] | undefined;
    try {
      // The loaded board's own text, once checked, stands for its unchanged runs.
      if (loadedKept && !job.atOnce() && !pageHidden()) await loadedRunsKept();
      if (job.superseded) return;
      // A large first save is serialised a slice per turn, so frames and input go on meanwhile.
      parts = await documentPartsInSlices(job.doc, {
        abandoned: () => job.superseded,
        atOnce: () => job.atOnce() || pageHidden(),
      });
      if (job.superseded) return;
      if (parts === undefined) throw new Error("the document has no text");
    } catch (err) {
      if (job.superseded) return;
      this.preparing = undefined;
      console.error("save failed", err);
      job.settle(failureText(err));
      return;
    }
    this.preparing = undefined;
    this.waiting = { job, parts };
    this.sendNext();
  }

  private sendNext(): void {
    if (this.sending !== undefined || this.waiting === undefined) return;
    const { job, parts } = this.waiting;
    this.waiting = undefined;
    this.sending = job;
    const store = this.store;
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
      this.sending = undefined;
      job.settle(outcome);
      this.sendNext();
    });
  }
}

const lines = new WeakMap<DocumentStore, SaveLine>();

/**
 * Stores the document's text through the store's one line of saves. Never fails toward the
 * caller: a failure is logged and answered as its reason, a success as null. A save that a newer
 * one replaced before it was sent is answered with the newer one's outcome.
 */
export function saveDocumentTo(
  store: DocumentStore,
  doc: BoardDocument,
  opts: SaveOptions = {},
): Promise<string | null> {
  let line = lines.get(store);
  if (line === undefined) {
    line = new SaveLine(store);
    lines.set(store, line);
  }
  return line.save(doc, opts.atOnce ?? (() => false));
}

/** Loads the page's document; a fresh one when no store was set (logged as a failed load). */
export function loadDocument(): Promise<BoardDocument> {
  if (pageStore) return loadDocumentFrom(pageStore);
  console.error("load failed", new Error(NO_STORE));
  return Promise.resolve(newDocument());
}

/** Saves through the page's store; settles with the reason when no store was set. */
export function saveDocument(doc: BoardDocument, opts: SaveOptions = {}): Promise<string | null> {
  if (pageStore) return saveDocumentTo(pageStore, doc, opts);
  console.error("save failed", new Error(NO_STORE));
  return Promise.resolve(NO_STORE);
}
