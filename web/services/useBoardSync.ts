// The application component's sync timer: set up once at mount, loaded or not, and one run at a
// time. `syncNowRef` lets the update flow start a run before it installs.

import { useEffect, useRef, type RefObject } from "react";
import type { BoardDocument } from "../document/model";
import { syncIntervalMs, syncOnce, type DocChange, type SyncContext } from "./sync";

export interface BoardSync {
  syncingRef: { current: boolean };
  /** The current run starter; until the timer is set up, an action that ends at once. */
  syncNowRef: { current: () => Promise<void> };
}

const idle = () => Promise.resolve();

export function useBoardSync(
  docRef: RefObject<BoardDocument | null | undefined>,
  updateDoc: (change: DocChange) => void,
): BoardSync {
  const syncingRef = useRef(false);
  const syncNowRef = useRef<() => Promise<void>>(idle);
  const updateRef = useRef(updateDoc);
  updateRef.current = updateDoc;

  useEffect(() => {
    const ctx: SyncContext = {
      latest: () => docRef.current,
      updateDoc: (change) => updateRef.current(change),
      syncing: syncingRef,
    };
    const run = () => syncOnce(ctx);
    syncNowRef.current = run;
    const timer = setInterval(() => void run(), syncIntervalMs);
    return () => {
      clearInterval(timer);
      syncNowRef.current = idle;
    };
  }, [docRef]);

  return { syncingRef, syncNowRef };
}
