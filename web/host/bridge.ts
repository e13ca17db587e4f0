// The page's client of the desktop host: the injected command bridge, and the hooks the host
// calls on the page (the close flush, the rewrite after the board file went).

import {
  call,
  errorTexts,
  injectedBridge,
  type ArgsParam,
  type CommandAnswer,
  type CommandName,
  type PageBridge,
} from "../../shell/js/client";
import { hooks } from "../../shell/js/contract";

/** The shell's script bridge as the page sees it. */
export type ShellBridge = PageBridge;

// Decided once at start: the bridge is injected before any page script runs.
const bridge = injectedBridge();

/** The injected bridge, or undefined in a plain browser. */
export function shellBridge(): ShellBridge | undefined {
  return bridge;
}

/** True inside the desktop host, where the shell's bridge is present. */
export const inShell: boolean = bridge !== undefined;

/** Calls a command of the table; rejects with the command's error text, or when not in the shell. */
export function invoke<N extends CommandName>(
  name: N,
  ...args: ArgsParam<N>
): Promise<CommandAnswer<N>> {
  if (!bridge) return Promise.reject(new Error(errorTexts.notInShell));
  return call(bridge, name, ...args);
}

/** What the host calls on the page. */
export interface HostHooks {
  /** Settles with the reason the latest document is not on disk, or null. */
  flush: () => Promise<string | null>;
  /** The host's board file went: the latest document is written again at once. */
  rewrite: () => void;
}

const { flush: FLUSH, rewrite: REWRITE } = hooks;
type HookHost = { [FLUSH]?: HostHooks["flush"]; [REWRITE]?: HostHooks["rewrite"] };

/**
 * Offers `hooks` to the host on window under the table's hook names (`__inkoraFlush`,
 * `__inkoraRewrite`); the answer takes them back, unless others were offered since.
 */
export function installHostHooks(hooks: HostHooks): () => void {
  const host = window as unknown as HookHost;
  const { flush, rewrite } = hooks;
  host[FLUSH] = flush;
  host[REWRITE] = rewrite;
  return () => {
    if (host[FLUSH] === flush) delete host[FLUSH];
    if (host[REWRITE] === rewrite) delete host[REWRITE];
  };
}
