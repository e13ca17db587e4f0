// App's timers and listeners, one effect each; all stop when App unmounts.
import { useEffect, useRef, type RefObject } from "react";
import type { SaveFn } from "../document/autosave";
import type { BoardDocument } from "../document/model";
import { installHostHooks } from "../host/bridge";
import { syncIntervalMs } from "../services/sync";
import { autoInstallTick, pollUpdate, type UpdateInfo } from "../services/update";
import { useAutosave } from "./useAutosave";

/** Delay of the first update check after mount: the board is up and drawn first. */
const firstUpdateCheckMs = 60_000;
/** Period of the update checks, counted from mount. */
const updateCheckIntervalMs = 6 * 60 * 60 * 1000;
/** Period of the automatic-install test while an update waits. */
const autoInstallTickMs = 60_000;

export interface TimerInputs {
  readonly doc: BoardDocument | null;
  /** One upload run of the ink log (one at a time). */
  readonly syncOnce: () => Promise<void>;
  readonly syncNowRef: RefObject<() => Promise<void>>;
  readonly runUpdateRef: RefObject<() => void>;
  readonly updateOffer: UpdateInfo | null;
  readonly setUpdateOffer: (offer: UpdateInfo) => void;
  /** Where the autosave writes the document. */
  readonly save: SaveFn;
  /** Shows a failed save to the user. */
  readonly onSaveError: (message: string) => void;
}

export function useAppTimers(t: TimerInputs): RefObject<number> {
  const {
    doc,
    syncOnce,
    syncNowRef,
    runUpdateRef,
    updateOffer,
    setUpdateOffer,
    save,
    onSaveError,
  } = t;
  useAutosave(doc, { save, onSaveError, offerHooks: installHostHooks });

  const lastActivityRef = useRef<number>(0);
  if (lastActivityRef.current === 0) lastActivityRef.current = Date.now();

  useEffect(() => {
    syncNowRef.current = syncOnce;
    const handle = setInterval(() => void syncNowRef.current(), syncIntervalMs);
    return () => clearInterval(handle);
  }, [syncNowRef, syncOnce]);

  useEffect(() => {
    const poll = () => void pollUpdate(setUpdateOffer);
    const first = setTimeout(poll, firstUpdateCheckMs);
    // Counted from mount, not from the first check.
    const every = setInterval(poll, updateCheckIntervalMs);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [setUpdateOffer]);

  useEffect(() => {
    const mark = () => {
      lastActivityRef.current = Date.now();
    };
    window.addEventListener("pointerdown", mark, true);
    window.addEventListener("keydown", mark, true);
    return () => {
      window.removeEventListener("pointerdown", mark, true);
      window.removeEventListener("keydown", mark, true);
    };
  }, []);

  useEffect(() => {
    if (!updateOffer || updateOffer.apk) return;
    const tick = () => autoInstallTick(lastActivityRef.current, () => runUpdateRef.current());
    const handle = setInterval(tick, autoInstallTickMs);
    return () => clearInterval(handle);
  }, [updateOffer, runUpdateRef]);

  return lastActivityRef;
}
