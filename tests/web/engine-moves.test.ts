// The samples a pointer move gives a stroke: its coalesced ones in the order delivered, without
// those a web view that held moves adds from other strokes.
import { describe, expect, it } from "vitest";
import { movesOf } from "../../web/engine/input/controller";

type Sample = [x: number, y: number, t: number];
const sample = ([clientX, clientY, timeStamp]: Sample) =>
  ({ clientX, clientY, timeStamp }) as PointerEvent;
function move(own: Sample, coalesced?: Sample[]): PointerEvent {
  const e = sample(own);
  if (coalesced)
    (e as { getCoalescedEvents?: () => PointerEvent[] }).getCoalescedEvents = () =>
      coalesced.map(sample);
  return e;
}
const xyt = (list: readonly PointerEvent[]) => list.map((e) => [e.clientX, e.clientY, e.timeStamp]);

describe("the samples of a move", () => {
  it.each<[string, PointerEvent, number, Sample[]]>([
    ["no coalesced list", move([5, 5, 20]), 10, [[5, 5, 20]]],
    ["an event timed before its press", move([5, 5, 8]), 10, [[5, 5, 8]]],
    ["an empty list", move([5, 5, 20], []), 10, [[5, 5, 20]]],
    [
      "samples since the last, ending at the event",
      move(
        [5, 5, 20],
        [
          [3, 3, 14],
          [4, 4, 17],
          [5, 5, 20],
        ],
      ),
      10,
      [
        [3, 3, 14],
        [4, 4, 17],
        [5, 5, 20],
      ],
    ],
    [
      "samples without the event itself",
      move(
        [5, 5, 20],
        [
          [3, 3, 14],
          [4, 4, 17],
        ],
      ),
      10,
      [
        [3, 3, 14],
        [4, 4, 17],
        [5, 5, 20],
      ],
    ],
    [
      // WebKit's coalesced samples come with time stamps out of their order, some before the last
      // event's or after this one's: every one is this stroke's.
      "samples out of order as WebKit delivers them",
      move(
        [6, 6, 40],
        [
          [3, 3, 31],
          [4, 4, 24],
          [5, 5, 43],
          [6, 6, 40],
        ],
      ),
      10,
      [
        [3, 3, 31],
        [4, 4, 24],
        [5, 5, 43],
        [6, 6, 40],
      ],
    ],
    [
      "samples of a later stroke, held with this one (WebKit)",
      move(
        [460, 130, 402],
        [
          [320, 310, 1501],
          [340, 310, 1523],
          [460, 130, 402],
        ],
      ),
      338,
      [[460, 130, 402]],
    ],
    [
      "samples from before the pointer went down",
      move(
        [460, 100, 197],
        [
          [320, 130, 120],
          [440, 100, 190],
          [460, 100, 197],
        ],
      ),
      134,
      [
        [440, 100, 190],
        [460, 100, 197],
      ],
    ],
  ])("%s", (_, e, pressedAt, want) => {
    expect(xyt(movesOf(e, pressedAt))).toEqual(want);
  });
});
