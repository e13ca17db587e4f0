// A saver for the tests: the test's own timers (fake ones once a test turns them on) and clock, a
// shown page, and a check of large loaded texts that finds nothing unless the test gives one.
import {
  createSaver,
  type DocumentStore,
  type SavePlatform,
  type Saver,
} from "../../web/document/storage";
import type { Timers } from "../../web/document/timers";

export const testTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function testSaver(store: DocumentStore, platform: Partial<SavePlatform> = {}): Saver {
  return createSaver(store, {
    timers: testTimers,
    now: () => performance.now(),
    pageHidden: () => false,
    check: async () => null,
    ...platform,
  });
}
