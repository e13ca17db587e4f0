// The close's wait for input the web view still held: it ends once no pointer is pressed and no
// input came for a quiet spell, and a pressed pointer holds it only so long.
import { describe, expect, it } from "vitest";
import { createInputDrain, INPUT_QUIET_MS, PRESSED_WAIT_MS } from "../../shell/js/input-drain";

/** A clock the test moves: timers run as their time comes. */
function fakeClock() {
  let now = 0;
  let timers: { at: number; fn: () => void }[] = [];
  return {
    now: () => now,
    setTimeout(fn: () => void, ms: number) {
      timers.push({ at: now + ms, fn });
    },
    /** Moves the clock by `ms`, running each timer due on the way, earliest first. */
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > end) break;
        timers = timers.slice(1);
        now = next.at;
        next.fn();
      }
      now = end;
    },
  };
}

async function settledAt(
  events: { at: number; type: string; pointerId?: number }[],
): Promise<number> {
  const clock = fakeClock();
  const drain = createInputDrain(clock);
  let done: number | undefined;
  void drain.settled().then(() => (done = clock.now()));
  for (let t = 0; t <= PRESSED_WAIT_MS * 2 && done === undefined; t += 5) {
    for (const e of events.filter((e) => e.at === t)) drain.seen(e);
    clock.advance(5);
    await Promise.resolve();
  }
  return done ?? Infinity;
}

describe("the close's input drain", () => {
  it.each([
    { name: "no input", events: [], from: INPUT_QUIET_MS, to: INPUT_QUIET_MS + 20 },
    {
      // A busy page gets the held moves and the release one by one after the request.
      name: "a stroke's held end",
      events: [
        { at: 100, type: "pointermove", pointerId: 1 },
        { at: 200, type: "pointermove", pointerId: 1 },
        { at: 300, type: "pointerup", pointerId: 1 },
      ],
      from: 300 + INPUT_QUIET_MS,
      to: 300 + INPUT_QUIET_MS + 20,
    },
    {
      name: "a press whose release never comes",
      events: [{ at: 0, type: "pointerdown", pointerId: 2 }],
      from: PRESSED_WAIT_MS,
      to: PRESSED_WAIT_MS + 20,
    },
    {
      name: "a release still due after a quiet spell",
      events: [
        { at: 0, type: "pointerdown", pointerId: 3 },
        { at: 600, type: "pointerup", pointerId: 3 },
      ],
      from: 600 + INPUT_QUIET_MS,
      to: 600 + INPUT_QUIET_MS + 20,
    },
  ])("settles after $name", async ({ events, from, to }) => {
    const at = await settledAt(events);
    expect(at).toBeGreaterThanOrEqual(from);
    expect(at).toBeLessThanOrEqual(to);
  });
});
