// Fullscreen: the shell's window commands in the desktop host, the Fullscreen API in a browser.
// Fullscreen is the window's state, asked anew at every toggle; a failed switch is shown nowhere.
import { inShell, shellBridge } from "../host/bridge";

type WindowModule = typeof import("../../shell/js/window");
let windowModule: Promise<WindowModule> | undefined;

function windowLabel(): string {
  const label: unknown = shellBridge()?.windowLabel;
  return typeof label === "string" ? label : "main";
}

export async function toggleFullscreen(): Promise<void> {
  try {
    if (inShell) {
      // Loaded on first use; a load that failed is tried again next time.
      windowModule ??= import("../../shell/js/window").catch((e: unknown) => {
        windowModule = undefined;
        throw e;
      });
      const w = await windowModule;
      const label = windowLabel();
      await w.setFullscreen(!(await w.isFullscreen(label)), label);
    } else if (document.fullscreenElement) {
      await document.exitFullscreen();
    } else {
      await document.documentElement.requestFullscreen();
    }
  } catch {
    // The window stays as it was.
  }
}
