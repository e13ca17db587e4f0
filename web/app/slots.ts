// The rules App hosts for the classroom link and the updates: their timing, and the operations
// App calls. Each operation does nothing until its service is plugged in here.

import { autoInstallTick, pollUpdate, type UpdateInfo } from "../services/update";

/** The update the dock offers; `apk` only on Android, where it is the package's address. */
export type { UpdateInfo };

/** Period of the ink-log upload; the first run one period after mount. */
export const syncIntervalMs = 60_000;
/** Delay of the first update check after mount: the board is up and drawn first. */
export const firstUpdateCheckMs = 60_000;
/** Period of the update checks, counted from mount. */
export const updateCheckIntervalMs = 6 * 60 * 60 * 1000;
/** Period of the automatic-install test while an update waits. */
export const autoInstallTickMs = 60_000;

/** What the timers call; every field is a no-op until its service lands. */
export interface AppServices {
  /** One upload run of the ink log (one at a time). */
  syncOnce(): Promise<void>;
  /** One update check; an answer becomes the offer. */
  pollUpdate(setOffer: (offer: UpdateInfo) => void): Promise<void>;
  /** The automatic-install test: may call `runUpdate`. */
  autoInstallTick(lastActivity: number, runUpdate: () => void): void;
}

export const noServices: AppServices = Object.freeze({
  syncOnce: async () => {},
  pollUpdate: async () => {},
  autoInstallTick: () => {},
});

/** The services of the page as it ships. */
export const pageServices: AppServices = Object.freeze({
  ...noServices,
  pollUpdate,
  autoInstallTick: (lastActivity: number, runUpdate: () => void) =>
    autoInstallTick(lastActivity, runUpdate),
});
