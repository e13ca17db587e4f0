// A saver for the tests: the test's own timers (fake ones once a test turns them on) and clock, a
// shown page, and a check of large loaded texts that finds nothing unless the test gives one.
import {
  createSaver,
  type DocumentStore,
  type SavePlatform,
  type Saver,
} from "../../web/document/storage";
import { pageTimers } from "../../web/app/pageStore";

// The page's own timers look the globals up at each call, so a test's fake ones take their place.
export const testTimers = pageTimers;

export function testSaver(store: DocumentStore, platform: Partial<SavePlatform> = {}): Saver {
  return createSaver(store, {
    timers: testTimers,
    now: () => performance.now(),
    pageHidden: () => false,
    check: async () => null,
    ...platform,
  });
}
