// The host loads the page afresh, marked so, when the page's web process died: the board was
// opened again from its file, and what was drawn just before may not have reached it.

/** The query the host adds to the page's address after such a fault. */
const REOPENED_QUERY = "reopened";

/** What the teacher is told once the board shows again. */
export const REOPENED_MESSAGE =
  "The board was reopened after a fault; the last moments of drawing may be missing";

/** True when `search` (a location's query, "?" included) carries the host's mark. */
export function isReopened(search: string): boolean {
  return new URLSearchParams(search).has(REOPENED_QUERY);
}
