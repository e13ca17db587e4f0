// The autosave's policy: a burst of document changes is written once, a fixed wait after the last
// one. A flush writes a pending document at once (the app asks for one when the page is hidden or
// closed, and on the shell's request before it closes the window, so a change made just before
// closing is kept); then the text is made in one go, with no turns between slices. While the
// latest document is not on disk it is tried again every few seconds, and at once on a retry
// (the app asks when room may have come back); a run of failures is reported once.

import type { BoardDocument } from "./model";
import type { Timers } from "./timers";

/** Long enough that a stroke-by-stroke stream of edits becomes one write. */
export const AUTOSAVE_DELAY_MS = 600;

/**
 * Wait before a failed save is tried again: a disk freed meanwhile gets the stroke within
 * seconds, while a disk that stays full is not asked many times a second for a large board.
 */
export const SAVE_RETRY_MS = 3000;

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
   * Writes the latest document now unless it is on disk or being saved, and has every save under
   * way finish its text in one go. Settles once they have all settled: with null when the latest
   * document is on disk (or nothing failed), else with the reason of the last failure.
   */
  flush(): Promise<string | null>;
  /** Tries the latest document again at once, when it is not on disk and no save of it runs. */
  retry(): void;
  /**
   * Writes the latest document again at once, even when it was stored: the file that held it is
   * gone (its folder deleted). Nothing before a first document.
   */
  rewrite(): void;
  /** Drops the pending save and any retry: the latest document is not written by this autosave. */
  cancel(): void;
}

/** Everything an autosave goes by; the app gives `AUTOSAVE_DELAY_MS` and `SAVE_RETRY_MS`. */
export interface AutosavePolicy {
  readonly save: SaveFn;
  /** The wait after the last change before it is written. */
  readonly delayMs: number;
  /** The wait before a failed save is tried again. */
  readonly retryMs: number;
  readonly timers: Timers;
  readonly onSaveError: SaveErrorFn;
}

export function createAutosave(policy: AutosavePolicy): Autosave {
  const { save, delayMs, retryMs, timers, onSaveError } = policy;
  let pending: BoardDocument | undefined;
  let handle: unknown;
  let retryHandle: unknown;
  let retryArmed = false;
  // Each scheduled value gets the next number; `stored` is the newest one known on disk.
  let latestSeq = 0;
  let stored = 0;
  // The latest document while it is not on disk, for retries and the close flush.
  let latest: BoardDocument | undefined;
  // The latest document scheduled, on disk or not, for a rewrite.
  let newest: BoardDocument | undefined;
  // The reason of the last failed save, until a save succeeds.
  let lastReason: string | null = null;
  // Saves under way, each with the number of the value it carries.
  const running = new Map<Promise<void>, number>();
  // True from a failed save until the next one that succeeds: one report per run of failures.
  let failing = false;
  // True from a flush until its saves have settled: the page may not get many more turns.
  let hurrying = false;
  const atOnce = () => hurrying;

  const onDisk = () => stored === latestSeq;
  const savingLatest = () => [...running.values()].includes(latestSeq);
  const due = () => !onDisk() && pending === undefined && !savingLatest();

  const clearRetry = () => {
    if (retryArmed) timers.clearTimeout(retryHandle);
    retryArmed = false;
  };
  const retryLatest = () => {
    clearRetry();
    if (due() && latest !== undefined) start(latest, latestSeq);
  };
  const armRetry = () => {
    if (retryArmed || !due()) return;
    retryArmed = true;
    retryHandle = timers.setTimeout(() => {
      retryArmed = false;
      retryLatest();
    }, retryMs);
  };

  const settled = (seq: number, reason: string | null) => {
    if (reason === null) {
      stored = Math.max(stored, seq);
      lastReason = null;
      failing = false;
      if (onDisk()) latest = undefined;
      armRetry();
      return;
    }
    lastReason = reason;
    // Armed before the report, which may throw.
    armRetry();
    if (!failing) {
      failing = true;
      onSaveError(reason);
    }
  };

  const start = (doc: BoardDocument, seq: number) => {
    // A save never rejects, but a broken one still counts as failed and must not leave the map growing.
    const p: Promise<void> = save(doc, atOnce)
      .then(
        (r) => (typeof r === "string" ? r : null),
        (err: unknown) => String(err),
      )
      .then((reason) => {
        running.delete(p);
        settled(seq, reason);
      })
      .catch(() => {});
    running.set(p, seq);
  };
  const dropPending = () => {
    if (pending !== undefined) timers.clearTimeout(handle);
    pending = undefined;
  };

  return {
    schedule(doc) {
      dropPending();
      clearRetry();
      const seq = ++latestSeq;
      latest = doc;
      newest = doc;
      pending = doc;
      handle = timers.setTimeout(() => {
        pending = undefined;
        start(doc, seq);
      }, delayMs);
    },
    flush() {
      const doc = pending;
      dropPending();
      hurrying = true;
      if (doc !== undefined) start(doc, latestSeq);
      else retryLatest();
      return Promise.all(running.keys()).then(() => {
        if (running.size === 0) hurrying = false;
        return onDisk() ? null : lastReason;
      });
    },
    retry: retryLatest,
    rewrite() {
      if (newest === undefined) return;
      dropPending();
      clearRetry();
      // A copy, so that it is a save of its own: one of this very value under way may have been
      // written before the file went. The copy shares every note with the value it copies.
      const doc: BoardDocument = { ...newest };
      newest = doc;
      latest = doc;
      start(doc, ++latestSeq);
    },
    cancel() {
      dropPending();
      clearRetry();
      latest = undefined;
      newest = undefined;
    },
  };
}
