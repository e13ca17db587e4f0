// What the board's pointer handling reads off the page and off an event.
import { drawableItems, pageItems, type Item, type Page } from "../document/model";

// Scene items are the drawable records; the list is kept per stored list so the renderer's cache
// sees the same object frame after frame.
const drawableLists = new WeakMap<object, Item[]>();
export function sceneItems(page: Page): Item[] {
  const raw = pageItems(page);
  let list = drawableLists.get(raw);
  if (!list) {
    list = drawableItems(page);
    drawableLists.set(raw, list);
  }
  return list;
}

/**
 * The samples of a move since `since` (the pointer's last sample taken): its coalesced ones from
 * then up to the event itself, which ends them. A web view that held moves while the page was busy
 * (WebKit, as a large board opens) can add samples of other strokes, from before the pointer went
 * down or later than the event; taken in, they would bend the stroke across the board.
 */
export function movesOf(e: PointerEvent, since: number): readonly PointerEvent[] {
  const coalesced = typeof e.getCoalescedEvents === "function" ? e.getCoalescedEvents() : [];
  const own = coalesced.filter((c) => c.timeStamp > since && c.timeStamp <= e.timeStamp);
  const last = own[own.length - 1];
  return last !== undefined && last.clientX === e.clientX && last.clientY === e.clientY
    ? own
    : [...own, e];
}
