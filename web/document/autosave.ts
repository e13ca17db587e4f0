// The autosave: a burst of document changes is written once, a fixed wait after the last one.
// A pending document is also written when the page is hidden or closed, and on the shell's
// request before it closes the window, so a change made just before closing is kept; then the
// text is made in one go, with no turns between slices. A failed save is retried by the next
// change, and reported once per run of failures.

import { useEffect, useRef } from "react";
import type { BoardDocument } from "./model";
import { saveDocument } from "./storage";

/** Long enough that a stroke-by-stroke stream of edits becomes one write. */
export const AUTOSAVE_DELAY_MS = 600;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * A save: settles with the failure's reason, or null (or nothing) once the text is stored.
 * `atOnce`, asked while the text is prepared, turns true when the page is about to go.
 */
export type SaveFn = (doc: BoardDocument, atOnce: () => boolean) => Promise<string | null | void>;

/** Told the reason when a save fails after a success (or first of all); not again until one succeeds. */
export type SaveErrorFn = (reason: string) => void;

/** What the teacher is shown when the notes could not be saved. */
export function saveErrorMessage(reason: string): string {
  return "Couldn't save your notes: " + reason;
}

export interface Autosave {
  /** A new document value: restarts the wait. */
  schedule(doc: BoardDocument): void;
  /**
   * Writes the pending document now, and has every save under way finish its text in one go;
   * settles once they have all settled.
   */
  flush(): Promise<void>;
  /** Drops the pending save without writing it. */
  cancel(): void;
}

export function createAutosave(
  save: SaveFn,
  delayMs: number = AUTOSAVE_DELAY_MS,
  timers: Timers = globalTimers,
  onSaveError: SaveErrorFn = () => {},
): Autosave {
  let pending: BoardDocument | undefined;
  let handle: unknown;
  const running = new Set<Promise<void>>();
  // True from a failed save until the next one that succeeds: one report per run of failures.
  let failing = false;
  // True from a flush until its saves have settled: the page may not get many more turns.
  let hurrying = false;
  const atOnce = () => hurrying;

  const settled = (reason: string | null | void) => {
    if (typeof reason !== "string") {
      failing = false;
      return;
    }
    if (failing) return;
    failing = true;
    onSaveError(reason);
  };

  const start = (doc: BoardDocument) => {
    // A save never rejects, but a broken one still counts as failed and must not leave the set growing.
    const p = save(doc, atOnce)
      .then(settled, (err: unknown) => settled(String(err)))
      .catch(() => {});
    running.add(p);
    void p.finally(() => running.delete(p));
  };
  const cancel = () => {
    if (pending !== undefined) timers.clearTimeout(handle);
    pending = undefined;
  };

  return {
    schedule(doc) {
      cancel();
      pending = doc;
      handle = timers.setTimeout(() => {
        pending = undefined;
        start(doc);
      }, delayMs);
    },
    flush() {
      const doc = pending;
      cancel();
      hurrying = true;
      if (doc !== undefined) start(doc);
      return Promise.all(running).then(() => {
        if (running.size === 0) hurrying = false;
      });
    },
    cancel,
  };
}

type FlushHost = { __inkoraFlush?: () => Promise<void> };

export interface AutosaveOptions {
  /** Where the document goes; the page's own storage unless given. */
  save?: (doc: BoardDocument, atOnce: () => boolean) => Promise<string | null | void>;
  /**
   * Called with the message "Couldn't save your notes: " + reason, and the reason, when a save
   * fails; once per run of failures, until a save succeeds again. The message also goes to the
   * console.
   */
  onSaveError?: (message: string, reason: string) => void;
}

/**
 * Autosaves every new value of `doc` (null while loading is ignored). While mounted it writes the
 * pending document when the page is hidden or closed, and offers `window.__inkoraFlush`.
 */
export function useAutosave(doc: BoardDocument | null, options: AutosaveOptions = {}): void {
  const ref = useRef<Autosave | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  if (ref.current === null) {
    ref.current = createAutosave(
      (d, atOnce) => {
        const save = optionsRef.current.save;
        return save ? save(d, atOnce) : saveDocument(d, { atOnce });
      },
      AUTOSAVE_DELAY_MS,
      globalTimers,
      (reason) => {
        const message = saveErrorMessage(reason);
        console.error(message);
        optionsRef.current.onSaveError?.(message, reason);
      },
    );
  }
  const autosave = ref.current;

  useEffect(() => {
    if (doc) autosave.schedule(doc);
  }, [doc, autosave]);

  useEffect(() => {
    const host = window as unknown as FlushHost;
    const flush = () => autosave.flush();
    const onHidden = () => {
      if (document.visibilityState === "hidden") void autosave.flush();
    };
    const onPageHide = () => void autosave.flush();
    host.__inkoraFlush = flush;
    window.addEventListener("pagehide", onPageHide);
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      if (host.__inkoraFlush === flush) delete host.__inkoraFlush;
      window.removeEventListener("pagehide", onPageHide);
      document.removeEventListener("visibilitychange", onHidden);
      autosave.cancel();
    };
  }, [autosave]);
}
