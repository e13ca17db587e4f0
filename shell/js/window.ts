// Window operations over the shell's bridge; loaded by dynamic import on first use.
type Bridge = {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  windowLabel?: string;
};

function bridge(): Bridge {
  const b = (globalThis as unknown as { __INKORA__?: Bridge }).__INKORA__;
  if (!b) throw new Error("no shell bridge");
  return b;
}

/** One window of the shell, named by its label. */
export type ShellWindow = {
  readonly label: string;
  isFullscreen(): Promise<boolean>;
  /** Resolves once the window is in the new state (or the shell stopped waiting for it). */
  setFullscreen(value: boolean): Promise<void>;
};

export async function isFullscreen(label = currentLabel()): Promise<boolean> {
  return (await bridge().invoke("plugin:window|is_fullscreen", { label })) === true;
}

export async function setFullscreen(value: boolean, label = currentLabel()): Promise<void> {
  await bridge().invoke("plugin:window|set_fullscreen", { label, value });
}

/** The label the bridge reports for this page's window. */
export function currentLabel(): string {
  return bridge().windowLabel ?? "main";
}

export function getWindow(label: string): ShellWindow {
  return {
    label,
    isFullscreen: () => isFullscreen(label),
    setFullscreen: (value) => setFullscreen(value, label),
  };
}
