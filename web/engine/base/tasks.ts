// The page's own ways of running work later: after a delay, or as the next task.

/** Runs a callback once after a delay; the returned function cancels it. */
export type Later = (cb: () => void, ms: number) => () => void;

export const timeouts: Later = (cb, ms) => {
  const id = setTimeout(cb, ms);
  return () => clearTimeout(id);
};

/** Runs a callback as the page's next task, after whatever input is waiting. */
export type Soon = (cb: () => void) => void;

let channel: MessageChannel | null = null;
const soonQueue: (() => void)[] = [];
// A message, not a zero timeout: nested timeouts wait 4 ms each, a quarter of a fill's time.
export const nextTask: Soon = (cb) => {
  if (typeof MessageChannel === "undefined") {
    setTimeout(cb, 0);
    return;
  }
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => soonQueue.shift()?.();
  }
  soonQueue.push(cb);
  channel.port2.postMessage(0);
};
