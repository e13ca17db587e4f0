// Test page module: one document held as the application component holds it, and the real sync
// run against the board API, so a test can tick it and draw in between.
import type { BoardDocument, InkLogEntry, Item, Page } from "../../web/document/model";
import { syncOnce } from "../../web/services/sync";
import { penStroke } from "../support/items";

let doc: BoardDocument;
const syncing = { current: false };

const stroke = (id: string): Item =>
  penStroke(id, [
    [1, 2, 0.3],
    [3, 4, 0.6],
    [5, 7, 0.4],
  ]);

function entries(prefix: string, n: number, t0: number): InkLogEntry[] {
  return Array.from({ length: n }, (_, i) => ({
    t: t0 + i,
    add: [stroke(`${prefix}-${i}`)],
    del: [],
  }));
}

/** Notes and deleted copies with the given log lengths; entry ids say note and position. */
export function setUp(key: string, notes: number[], deleted: number[]): void {
  const page = (id: string, n: number): Page => ({
    id,
    background: "plain",
    items: [],
    log: entries(id, n, 1_000_000),
  });
  doc = {
    version: 1,
    theme: "light",
    current: 0,
    pages: notes.map((n, i) => page(`note${i}`, n)),
    deleted: deleted.map((n, i) => page(`gone${i}`, n)),
    board: { key, classId: 1, label: "Standard 5 A", schoolName: "Hill School" },
  };
}

/** Appends entries to a note, stamped like the last one already there (the same millisecond). */
export function draw(note: number, n: number): void {
  const p = doc.pages[note]!;
  const log = p.log ?? [];
  const t = log.length > 0 ? log[log.length - 1]!.t : 1_000_000;
  const more = Array.from({ length: n }, (_, i) => ({
    t,
    add: [stroke(`${p.id}-late${Date.now()}-${i}`)],
    del: [],
  }));
  const pages = doc.pages.slice();
  pages[note] = { ...p, log: [...log, ...more] };
  doc = { ...doc, pages };
}

/** One run, as a tick of the timer starts it; `timeoutMs` is the per-request limit. */
export async function tick(timeoutMs: number): Promise<void> {
  await syncOnce({
    latest: () => doc,
    updateDoc: (change) => {
      doc = change(doc);
    },
    syncing,
    request: { timeoutMs },
  });
}

/** Every log in order: the entries' add ids, per note and per deleted copy. */
export function logs(): {
  pages: Record<string, string[]>;
  deleted: Record<string, string[]>;
  linked: boolean;
} {
  const ids = (p: Page) => (p.log ?? []).map((e) => e.add[0]!.id);
  return {
    pages: Object.fromEntries(doc.pages.map((p) => [p.id, ids(p)])),
    deleted: Object.fromEntries((doc.deleted ?? []).map((p) => [p.id, ids(p)])),
    linked: doc.board !== undefined,
  };
}
