// Window operations over the shell's bridge; loaded by dynamic import on first use.
import { call, errorTexts, injectedBridge, type PageBridge } from "./client";

function bridge(): PageBridge {
  const b = injectedBridge();
  if (!b) throw new Error(errorTexts.noBridge);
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
  return (await call(bridge(), "plugin:window|is_fullscreen", { label })) === true;
}

export async function setFullscreen(value: boolean, label = currentLabel()): Promise<void> {
  await call(bridge(), "plugin:window|set_fullscreen", { label, value });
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
