// What the board's pointer handling reads off the page and off an event.
import { drawableItems, pageItems, type Item, type Page } from "../../document/model";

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
 * How far a coalesced sample's time stamp may run past its event's: WebKit's are not in the order
 * it delivers the samples, by a few milliseconds. A later stroke's samples come after a release
 * and a new press, far later than this.
 */
const SAMPLE_SKEW_MS = 50;

/**
 * The samples of a move of a pointer pressed at `pressedAt`: its coalesced ones in the order the
 * web view delivers them, then the event itself, which ends them. A web view that held moves while
 * the page was busy (WebKit, as a large board opens) can add samples of other strokes, from before
 * the pointer went down or well after the event; taken in, they would bend the stroke across the
 * board. Time stamps decide only that: within the stroke they are not in order.
 */
export function movesOf(e: PointerEvent, pressedAt: number): readonly PointerEvent[] {
  const coalesced = typeof e.getCoalescedEvents === "function" ? e.getCoalescedEvents() : [];
  const own = coalesced.filter(
    (c) => c.timeStamp >= pressedAt && c.timeStamp <= e.timeStamp + SAMPLE_SKEW_MS,
  );
  const last = own[own.length - 1];
  return last !== undefined && last.clientX === e.clientX && last.clientY === e.clientY
    ? own
    : [...own, e];
}
