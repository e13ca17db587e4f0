// The autosave while App is mounted: the document's policy on the page's timers, with the page's
// own moments to hurry (hidden or closed) and to try again (shown or focused once more).
import { useEffect, useRef } from "react";
import {
  AUTOSAVE_DELAY_MS,
  createAutosave,
  SAVE_RETRY_MS,
  saveErrorMessage,
  type Autosave,
  type SaveFn,
} from "../document/autosave";
import type { BoardDocument } from "../document/model";
import { pageTimers } from "./pageStore";

export interface AutosaveOptions {
  /** Where the document goes. */
  save: SaveFn;
  /**
   * Called with the message "Couldn't save your notes: " + reason, and the reason, when a save
   * fails; once per run of failures, until a save succeeds again. The message also goes to the
   * console.
   */
  onSaveError?: (message: string, reason: string) => void;
  /**
   * Offers the flush and the rewrite to the host while mounted, answering how to take them back;
   * the app hands in the host client's.
   */
  offerHooks?: (hooks: { flush: () => Promise<string | null>; rewrite: () => void }) => () => void;
}

/**
 * Autosaves every new value of `doc` (null while loading is ignored). While mounted it writes the
 * pending document when the page is hidden or closed, tries a failed one again when the window is
 * shown or focused once more, and offers through `offerHooks` a flush (settling with the reason the
 * latest document is not on disk, or null) and a rewrite (the host's board file went: the latest
 * document is written again at once).
 */
export function useAutosave(doc: BoardDocument | null, options: AutosaveOptions): void {
  const ref = useRef<Autosave | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  if (ref.current === null) {
    ref.current = createAutosave({
      save: (d, atOnce) => optionsRef.current.save(d, atOnce),
      delayMs: AUTOSAVE_DELAY_MS,
      retryMs: SAVE_RETRY_MS,
      timers: pageTimers,
      onSaveError: (reason) => {
        const message = saveErrorMessage(reason);
        console.error(message);
        optionsRef.current.onSaveError?.(message, reason);
      },
    });
  }
  const autosave = ref.current;

  useEffect(() => {
    if (doc) autosave.schedule(doc);
  }, [doc, autosave]);

  useEffect(() => {
    const flush = () => autosave.flush();
    const onVisibility = () => {
      if (document.visibilityState === "hidden") void autosave.flush();
      else autosave.retry();
    };
    const onPageHide = () => void autosave.flush();
    // A teacher who freed room elsewhere comes back to the window: the save need not wait.
    const onFocus = () => autosave.retry();
    const rewrite = () => autosave.rewrite();
    const uninstall = optionsRef.current.offerHooks?.({ flush, rewrite });
    window.addEventListener("pagehide", onPageHide);
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      uninstall?.();
      window.removeEventListener("pagehide", onPageHide);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
      autosave.cancel();
    };
  }, [autosave]);
}
