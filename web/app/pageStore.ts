// Where the page keeps its document: the host's board file inside the desktop host, local
// storage in a plain browser. The page's saver is made once, before the application mounts.
import {
  browserStore,
  createSaver,
  type DocumentStore,
  type SavePlatform,
  type Saver,
} from "../document/storage";
import type { Timers } from "../document/timers";
import { shellBridge } from "../host/bridge";
import { shellStore } from "../host/store";
import { checkInWorker } from "./loadCheck";

/** The page's own timers, looked up at each call (a test's fake timers take their place). */
export const pageTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const pagePlatform: SavePlatform = {
  timers: pageTimers,
  now: () => performance.now(),
  pageHidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
  check: checkInWorker,
};

function choosePageStore(): DocumentStore {
  const bridge = shellBridge();
  return bridge ? shellStore(bridge) : browserStore(() => window.localStorage);
}

/**
 * The page's one saver, so a load's guard on an unkept text and its check of a large text hold
 * for the saves after it.
 */
export function createPageSaver(): Saver {
  return createSaver(choosePageStore(), pagePlatform);
}
