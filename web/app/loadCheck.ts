// The check of a large loaded text, in a worker off the page's thread.
import type { LoadedRun } from "../document/loaded";

export function checkInWorker(text: string): Promise<readonly LoadedRun[] | null> {
  if (typeof Worker === "undefined") return Promise.resolve(null);
  return new Promise((resolve) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./load-worker.ts", import.meta.url), { type: "module" });
    } catch {
      resolve(null);
      return;
    }
    const done = (runs: readonly LoadedRun[] | null) => {
      worker.terminate();
      resolve(runs);
    };
    worker.onmessage = (e: MessageEvent<unknown>) =>
      done(Array.isArray(e.data) ? (e.data as LoadedRun[]) : null);
    worker.onerror = () => done(null);
    // Handing the text over copies it (about 70 ms at 45 MB): after the board's first render.
    setTimeout(() => worker.postMessage(text), 0);
  });
}
