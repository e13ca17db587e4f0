// The per-note ink log: a difference log of a linked note's item list. Items are never changed in
// place, so "the same item" is the same record object, and membership is tested by identity.

import type { InkLogEntry, Item } from "../document/model";

/** Entries this old are dropped at the next append on their note: a week of offline teaching. */
export const logRetentionMs = 7 * 24 * 60 * 60 * 1000;

/**
 * Pictures come only from stored documents and are never sent to the board API; a stored list may
 * also hold values that are no record at all, which have nothing to log.
 */
function logged(item: Item): boolean {
  return typeof item === "object" && item !== null && item.kind !== "image";
}

/**
 * The note's next log: the entries younger than `logRetentionMs` at `now`, followed by one entry
 * of the records that appeared and the ids of those that disappeared, when there are any.
 */
export function appendLogEntry(
  log: readonly InkLogEntry[] | undefined,
  before: readonly Item[],
  after: readonly Item[],
  now: number = Date.now(),
): InkLogEntry[] {
  const kept = (log ?? []).filter((e) => now - e.t < logRetentionMs);
  // An edit keeps most of the list in place (a stroke appended, one item replaced), so only the
  // part between the shared head and tail needs the identity sets. A record is in a list once.
  let head = 0;
  const most = Math.min(before.length, after.length);
  while (head < most && before[head] === after[head]) head++;
  let tail = 0;
  while (
    tail < most - head &&
    before[before.length - 1 - tail] === after[after.length - 1 - tail]
  ) {
    tail++;
  }
  const oldPart = before.slice(head, before.length - tail);
  const newPart = after.slice(head, after.length - tail);
  const old = new Set<Item>(oldPart);
  const fresh = new Set<Item>(newPart);
  const add = newPart.filter((item) => logged(item) && !old.has(item));
  const del = oldPart.filter((item) => logged(item) && !fresh.has(item)).map((item) => item.id);
  if (add.length > 0 || del.length > 0) kept.push({ t: now, add, del });
  return kept;
}
