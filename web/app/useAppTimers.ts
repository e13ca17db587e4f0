// App's timers and listeners, one effect each; all stop when App unmounts.
import { useEffect, useRef, type RefObject } from "react";
import { useAutosave } from "../document/autosave";
import type { BoardDocument } from "../document/model";
import {
  autoInstallTickMs,
  firstUpdateCheckMs,
  syncIntervalMs,
  updateCheckIntervalMs,
  type AppServices,
  type UpdateInfo,
} from "./slots";

export interface TimerInputs {
  readonly doc: BoardDocument | null;
  readonly services: AppServices;
  readonly syncNowRef: RefObject<() => Promise<void>>;
  readonly runUpdateRef: RefObject<() => void>;
  readonly updateOffer: UpdateInfo | null;
  readonly setUpdateOffer: (offer: UpdateInfo) => void;
  /** Shows a failed save to the user. */
  readonly onSaveError: (message: string) => void;
}

export function useAppTimers(t: TimerInputs): RefObject<number> {
  const { doc, services, syncNowRef, runUpdateRef, updateOffer, setUpdateOffer, onSaveError } = t;
  useAutosave(doc, { onSaveError });

  const lastActivityRef = useRef<number>(0);
  if (lastActivityRef.current === 0) lastActivityRef.current = Date.now();
  const servicesRef = useRef(services);
  servicesRef.current = services;

  useEffect(() => {
    syncNowRef.current = () => servicesRef.current.syncOnce();
    const handle = setInterval(() => void syncNowRef.current(), syncIntervalMs);
    return () => clearInterval(handle);
  }, [syncNowRef]);

  useEffect(() => {
    const poll = () => void servicesRef.current.pollUpdate(setUpdateOffer);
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
    const tick = () =>
      servicesRef.current.autoInstallTick(lastActivityRef.current, () => runUpdateRef.current());
    const handle = setInterval(tick, autoInstallTickMs);
    return () => clearInterval(handle);
  }, [updateOffer, runUpdateRef]);

  return lastActivityRef;
}
