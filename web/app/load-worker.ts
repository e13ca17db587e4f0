// Reads a loaded board's text off the page's thread: which runs of its items the first save can
// take from the text as it is (see loaded.ts). Answers the runs, or null.
import { loadedRuns } from "../document/loaded";

self.onmessage = (e: MessageEvent<string>) => {
  let runs = null;
  try {
    runs = loadedRuns(e.data) ?? null;
  } catch {
    // a text the pass cannot read: nothing to keep
  }
  (self as unknown as Worker).postMessage(runs);
};
