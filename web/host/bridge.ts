// The page's client of the desktop host: the injected command bridge, and the hooks the host
// calls on the page (the close flush, the rewrite after the board file went).

/** The shell's script bridge as the page sees it. */
export interface ShellBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * `invoke` with the argument `textKey` set to `parts` joined, handed over without joining them
   * first; the bridge empties `parts` as it goes.
   */
  invokeText?(
    name: string,
    args: Record<string, unknown>,
    textKey: string,
    parts: string[],
  ): Promise<unknown>;
  windowLabel?: string;
}

function findBridge(): ShellBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = (window as unknown as { __INKORA__?: ShellBridge }).__INKORA__;
  return bridge ?? undefined;
}

// Decided once at start: the bridge is injected before any page script runs.
const bridge = findBridge();

/** The injected bridge, or undefined in a plain browser. */
export function shellBridge(): ShellBridge | undefined {
  return bridge;
}

/** True inside the desktop host, where the shell's bridge is present. */
export const inShell: boolean = bridge !== undefined;

/** Calls a shell command; rejects with the command's error text, or when not in the shell. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!bridge) return Promise.reject(new Error("not running in the shell"));
  return bridge.invoke(name, args) as Promise<T>;
}

/** What the host calls on the page. */
export interface HostHooks {
  /** Settles with the reason the latest document is not on disk, or null. */
  flush: () => Promise<string | null>;
  /** The host's board file went: the latest document is written again at once. */
  rewrite: () => void;
}

type HookHost = { __inkoraFlush?: HostHooks["flush"]; __inkoraRewrite?: HostHooks["rewrite"] };

/**
 * Offers `hooks` to the host as `window.__inkoraFlush` and `window.__inkoraRewrite`; the answer
 * takes them back, unless others were offered since.
 */
export function installHostHooks(hooks: HostHooks): () => void {
  const host = window as unknown as HookHost;
  const { flush, rewrite } = hooks;
  host.__inkoraFlush = flush;
  host.__inkoraRewrite = rewrite;
  return () => {
    if (host.__inkoraFlush === flush) delete host.__inkoraFlush;
    if (host.__inkoraRewrite === rewrite) delete host.__inkoraRewrite;
  };
}
