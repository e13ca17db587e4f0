// The board sync loop: every minute while linked, the notes' ink logs go to the board API and what
// it accepted leaves the document. Every change is a function of the latest document, so a wait
// for the network never overwrites an edit made meanwhile.

import { isRecord, type BoardDocument, type InkLogEntry } from "../document/model";
import { InvalidKeyError, redactKey, sendPageLog, type RequestOptions } from "./boardApi";

/** Period of the upload timer. */
export const syncIntervalMs = 60_000;

export type DocChange = (doc: BoardDocument) => BoardDocument;

export interface SyncContext {
  /** The latest document, or nothing while it loads. */
  latest(): BoardDocument | null | undefined;
  /** Applies a change to the latest document. */
  updateDoc(change: DocChange): void;
  /** Set while a run is under way. */
  syncing: { current: boolean };
  send?: typeof sendPageLog;
  warn?: (text: string, detail: string) => void;
  request?: RequestOptions;
}

/**
 * The log without exactly the entries that were sent: entries appended meanwhile are new records
 * and stay, whatever their time says (the same millisecond, a clock set back).
 */
function withoutSent(
  log: readonly InkLogEntry[] | undefined,
  sent: ReadonlySet<InkLogEntry>,
): InkLogEntry[] {
  return (log ?? []).filter((e) => !sent.has(e));
}

/** The note with that id, if still there, keeps only the entries that were not sent. */
function trimPage(
  doc: BoardDocument,
  pageId: string,
  sent: ReadonlySet<InkLogEntry>,
): BoardDocument {
  const at = doc.pages.findIndex((p) => isRecord(p) && p.id === pageId);
  if (at < 0) return doc;
  const page = doc.pages[at]!;
  const pages = doc.pages.slice();
  pages[at] = { ...page, log: withoutSent(page.log, sent) };
  return { ...doc, pages };
}

/** The deleted copy with that id, if still there, keeps only the entries that were not sent. */
function trimCopy(
  doc: BoardDocument,
  copyId: string,
  sent: ReadonlySet<InkLogEntry>,
): BoardDocument {
  if (!Array.isArray(doc.deleted)) return doc;
  const deleted = doc.deleted.map((p) =>
    isRecord(p) && p.id === copyId ? { ...p, log: withoutSent(p.log, sent) } : p,
  );
  return { ...doc, deleted };
}

/** Drops every deleted copy whose log is absent or empty: nothing is left to send for it. */
function dropEmptyCopies(doc: BoardDocument): BoardDocument {
  const list = Array.isArray(doc.deleted) ? doc.deleted : [];
  const deleted = list.filter((p) => isRecord(p) && Array.isArray(p.log) && p.log.length > 0);
  return { ...doc, deleted };
}

/** The board API refused the key: unlink and bring the setup screen back; the logs stay. */
function removeLink(doc: BoardDocument): BoardDocument {
  const next: BoardDocument = { ...doc, setupSkipped: false };
  delete next.board;
  return next;
}

// What no header value may hold (NUL, line breaks, anything above one byte); a request with such
// a key fails before it is sent, so the board API could never refuse it and unlink the board.
const NOT_IN_HEADER = /[\0\n\r\u0100-\uffff]/;

function linkKey(doc: BoardDocument | null | undefined): string | undefined {
  const board: unknown = doc?.board;
  if (!isRecord(board)) return undefined;
  return typeof board.key === "string" && !NOT_IN_HEADER.test(board.key) ? board.key : "";
}

/** One upload run; never fails, and ends at once while another run is under way or unlinked. */
export async function syncOnce(ctx: SyncContext): Promise<void> {
  const doc = ctx.latest();
  if (ctx.syncing.current || !doc) return;
  const key = linkKey(doc);
  if (key === undefined) return;
  ctx.syncing.current = true;
  const send = ctx.send ?? sendPageLog;
  try {
    // Each accepted batch leaves the latest document at once, so a later failure of the same
    // note resends only what the board API has not taken yet.
    for (const page of doc.pages) {
      if (!isRecord(page)) continue;
      await send(key, page, ctx.request, (events) => {
        const sent = new Set(events);
        ctx.updateDoc((d) => trimPage(d, page.id, sent));
      });
    }
    const copies = Array.isArray(doc.deleted) ? doc.deleted : [];
    for (const copy of copies) {
      if (!isRecord(copy)) continue;
      await send(key, copy, ctx.request, (events) => {
        const sent = new Set(events);
        ctx.updateDoc((d) => trimCopy(d, copy.id, sent));
      });
      ctx.updateDoc(dropEmptyCopies);
    }
  } catch (err) {
    if (err instanceof InvalidKeyError) {
      ctx.updateDoc(removeLink);
    } else {
      const detail = err instanceof Error ? err.message : String(err);
      (ctx.warn ?? defaultWarn)("board sync will retry", redactKey(detail, key));
    }
  } finally {
    ctx.syncing.current = false;
  }
}

function defaultWarn(text: string, detail: string): void {
  console.warn(text, detail);
}

/**
 * The application component's run starter over its document: one `syncingRef` for its life, so
 * a tick, or the update flow, that comes while a run is under way ends at once.
 */
export function makeSyncOnce(
  latest: () => BoardDocument | null | undefined,
  updateDoc: (change: DocChange) => void,
  syncingRef: { current: boolean } = { current: false },
): () => Promise<void> {
  const ctx: SyncContext = { latest, updateDoc, syncing: syncingRef };
  return () => syncOnce(ctx);
}
