// Where the page keeps its document: the host's board file inside the desktop host, local
// storage in a plain browser. Chosen once, before the application mounts.
import { browserStore, setPageStore, type DocumentStore } from "../document/storage";
import { shellBridge } from "../host/bridge";
import { shellStore } from "../host/store";

export function choosePageStore(): DocumentStore {
  const bridge = shellBridge();
  return bridge ? shellStore(bridge) : browserStore(() => window.localStorage);
}

/** Gives the document's loads and saves the page's store. */
export function installPageStore(): void {
  setPageStore(choosePageStore());
}
