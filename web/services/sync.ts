// The board sync loop: every minute while linked, the notes' ink logs go to the board API and what
// it accepted leaves the document. Every change is a function of the latest document, so a wait
// for the network never overwrites an edit made meanwhile.

import type { BoardDocument, InkLogEntry } from "../document/model";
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

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The log without exactly the entries that were sent: entries appended meanwhile are new records
 * and stay, whatever their time says (the same millisecond, a clock set back).
 */
export function withoutSent(
  log: readonly InkLogEntry[] | undefined,
  sent: ReadonlySet<InkLogEntry>,
): InkLogEntry[] {
  return (log ?? []).filter((e) => !sent.has(e));
}

/** The note with that id, if still there, keeps only the entries that were not sent. */
export function trimPage(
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

/**
 * Trims the deleted copy with that id (when something was sent), then drops every copy whose log
 * is empty.
 */
export function trimDeleted(
  doc: BoardDocument,
  copyId: string,
  sent: ReadonlySet<InkLogEntry> | null,
): BoardDocument {
  const list = Array.isArray(doc.deleted) ? doc.deleted : [];
  const deleted = list
    .map((p) =>
      sent !== null && isRecord(p) && p.id === copyId ? { ...p, log: withoutSent(p.log, sent) } : p,
    )
    .filter((p) => isRecord(p) && Array.isArray(p.log) && p.log.length > 0);
  return { ...doc, deleted };
}

/** The board API refused the key: unlink and bring the setup screen back; the logs stay. */
export function removeLink(doc: BoardDocument): BoardDocument {
  const next: BoardDocument = { ...doc, setupSkipped: false };
  delete next.board;
  return next;
}

function linkKey(doc: BoardDocument | null | undefined): string | undefined {
  const board: unknown = doc?.board;
  if (!isRecord(board)) return undefined;
  return typeof board.key === "string" ? board.key : "";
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
    for (const page of doc.pages) {
      if (!isRecord(page)) continue;
      const last = await send(key, page, ctx.request);
      if (last === null) continue;
      const sent = new Set(page.log ?? []);
      ctx.updateDoc((d) => trimPage(d, page.id, sent));
    }
    const copies = Array.isArray(doc.deleted) ? doc.deleted : [];
    for (const copy of copies) {
      if (!isRecord(copy)) continue;
      const last = await send(key, copy, ctx.request);
      const sent = last === null ? null : new Set(copy.log ?? []);
      ctx.updateDoc((d) => trimDeleted(d, copy.id, sent));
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
