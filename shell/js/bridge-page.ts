// The bridge as the host injects it at document start: the host wraps this script in a function
// whose parameter `inkoraBridgeSettings` holds the settings (see bridge_script in the shell core).
import { makeBridge, type BridgeSettings } from "./bridge";
import type { PageBridge } from "./client";
import * as contract from "./contract";
import { createInputDrain, DRAINED_EVENTS } from "./input-drain";

declare const inkoraBridgeSettings: BridgeSettings;

type Handlers = { [name: string]: { postMessage(text: string): Promise<string> } };
const handlers = (window as unknown as { webkit: { messageHandlers: Handlers } }).webkit
  .messageHandlers;
const handler = handlers[inkoraBridgeSettings.handler]!;

const bridge = makeBridge(inkoraBridgeSettings, {
  postMessage: (text) => handler.postMessage(text),
  // Looked up at each call, as any script of the page would.
  fetch: (url, init) => window.fetch(url, init),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (timer) => window.clearTimeout(timer as number),
  now: () => performance.now(),
  hidden: () => document.visibilityState === "hidden",
});

const drain = createInputDrain({
  now: () => performance.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
});
// Seen before any page script can stop an event: the capture phase of the window, passive.
for (const type of DRAINED_EVENTS) {
  window.addEventListener(type, (e) => drain.seen(e as Event & { pointerId?: number }), {
    capture: true,
    passive: true,
  });
}

type Flush = () => Promise<string | null | undefined>;

// What the host runs as its window closes: every input the web view still held taken by the page,
// then the page's latest document saved unless it is on disk, then every invoke made so far posted
// in full (from the first call on without pauses: frames no longer matter). Gives why the latest
// document is still not on disk, or null.
async function closeFlush(): Promise<string | null> {
  void bridge.handedOver();
  let failed: unknown;
  try {
    await drain.settled();
    failed = await (window as unknown as Record<string, Flush | undefined>)[
      contract.hooks.flush
    ]?.();
  } finally {
    await bridge.handedOver();
  }
  return typeof failed === "string" ? failed : null;
}

const injected: PageBridge = { ...bridge, [contract.bridge.closeFlush]: closeFlush };
Object.defineProperty(window, contract.bridge.global, { value: Object.freeze(injected) });
