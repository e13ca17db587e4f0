// What the window tests share besides the driver: the data folder's name, a shell-out for the X
// tools, and per-case cleanup that closes every window a case opened.
import { execFileSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach } from "vitest";
import { type LaunchOptions, Session, waitFor } from "./webdriver";

/** The host's folder inside XDG_DATA_HOME, where boards.json lives. */
export const APP_FOLDER = "com.brenlow.inkora";

type StoredDoc = { current: number; pages: { items: { kind: string }[] }[] };

/** The pen strokes on the shown note of a board file; nothing while it is missing or unreadable. */
export function pens(board: string): number | undefined {
  try {
    const doc = JSON.parse(readFileSync(board, "utf8")) as StoredDoc;
    return doc.pages[doc.current]!.items.filter((i) => i.kind === "pen").length;
  } catch {
    return undefined;
  }
}

/** Runs a tool (xdotool, xprop, wmctrl) and gives its output without the closing line break. */
export const x = (cmd: string, ...args: string[]): string =>
  execFileSync(cmd, args, { encoding: "utf8" }).trim();

type Step = () => Promise<void> | void;

/**
 * Steps undone after each case, the last added first; `launch` opens a window that is closed
 * so. Call once at the top of a test file.
 */
export function caseCleanups() {
  let steps: Step[] = [];
  afterEach(async () => {
    const due = steps.reverse();
    steps = [];
    for (const step of due) await step();
  });
  return {
    push(step: Step): void {
      steps.push(step);
    },
    /** Opens the window; the case's cleanup closes it. */
    async launch(options: LaunchOptions = {}): Promise<Session> {
      const s = await Session.launch(options);
      steps.push(() => s.close());
      return s;
    },
  };
}

/** The file's identity: a save replaces the file by a rename, so each save gives a new one. */
export function fileMark(path: string): string | undefined {
  try {
    const st = statSync(path);
    return `${st.ino}:${st.mtimeMs}:${st.size}`;
  } catch {
    return undefined;
  }
}

/** Waits until `path` has been replaced since it showed `mark` (a save has landed). */
export function nextSave(path: string, mark: string | undefined, timeoutMs?: number) {
  return waitFor(() => {
    const now = fileMark(path);
    return now !== undefined && now !== mark;
  }, timeoutMs);
}

/**
 * Builds the preload library of `fixtures/<name>.c` in a fresh folder any user can read; gives
 * its path and the step that removes it.
 */
export function preloadLibrary(name: string): { lib: string; remove: () => void } {
  const dir = mkdtempSync(join(tmpdir(), "inkora-shim-"));
  chmodSync(dir, 0o755);
  const lib = join(dir, `${name}.so`);
  const source = join(import.meta.dirname, "fixtures", `${name}.c`);
  execFileSync("cc", ["-shared", "-fPIC", "-O2", "-o", lib, source, "-ldl"]);
  return { lib, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
