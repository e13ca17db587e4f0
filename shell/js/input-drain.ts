// Input that the web view still holds when the host asks the page for its close's flush reaches
// the page after that request: WebKit hands a busy page one event at a time. The close waits until
// the page has taken it all (no pointer still pressed, and a quiet spell with no input), so a
// stroke whose pen lifted just before the end is in the flush.

/** A spell this long without input means WebKit holds no more: it sends the next event as soon as
 * the page has taken the last, well within this even on a loaded machine. */
export const INPUT_QUIET_MS = 150;

/** A pointer still pressed may be a release still on its way; past this the close goes on (a
 * teacher's pen resting on the board as the session ends). */
export const PRESSED_WAIT_MS = 2000;

/** Between two looks at the input, the page takes the events that came meanwhile. */
const LOOK_MS = 10;

export type DrainClock = {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
};

export type InputDrain = {
  /** Tells the drain of one input event. */
  seen(e: { type: string; pointerId?: number }): void;
  /** Settles once the page has taken every input the web view held for it. */
  settled(): Promise<void>;
};

export function createInputDrain(clock: DrainClock): InputDrain {
  let last = -Infinity;
  const pressed = new Set<number>();
  return {
    seen(e) {
      last = clock.now();
      if (e.pointerId === undefined) return;
      if (e.type === "pointerdown") pressed.add(e.pointerId);
      else if (e.type === "pointerup" || e.type === "pointercancel") pressed.delete(e.pointerId);
    },
    settled() {
      const start = clock.now();
      return new Promise<void>((resolve) => {
        const look = () => {
          const now = clock.now();
          const quiet = now - Math.max(last, start) >= INPUT_QUIET_MS;
          const released = pressed.size === 0 || now - start >= PRESSED_WAIT_MS;
          if (quiet && released) return resolve();
          clock.setTimeout(look, LOOK_MS);
        };
        look();
      });
    },
  };
}

/** The input events the drain follows: every pointer event, keys and the wheel. */
export const DRAINED_EVENTS = [
  "pointerdown",
  "pointermove",
  "pointerup",
  "pointercancel",
  "keydown",
  "keyup",
  "wheel",
] as const;
