// What the window tests share besides the driver: the data folder's name, a shell-out for the X
// tools, a second start of the host, and per-case cleanup that closes every window a case opened.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, onTestFailed } from "vitest";
import { type LaunchOptions, Session, waitFor } from "./webdriver";

/** The host's folder inside XDG_DATA_HOME, where boards.json lives. */
export const APP_FOLDER = "com.brenlow.inkora";

/** What the checks read of a board file. */
export type StoredBoard = {
  current: number;
  pages: { items: { id: string; kind: string; points: number[][] }[] }[];
};

/** The board file as stored; nothing while it is missing, unreadable or being replaced. */
export function storedBoard(file: string): StoredBoard | undefined {
  try {
    return JSON.parse(readFileSync(file, "utf8")) as StoredBoard;
  } catch {
    return undefined;
  }
}

/** The pen strokes on the shown note of a board file; nothing while it is missing or unreadable. */
export function pens(board: string): number | undefined {
  const doc = storedBoard(board);
  return doc?.pages[doc.current]?.items.filter((i) => i.kind === "pen").length;
}

/** The host's visible windows by X id; none while there are none. */
export function hostWindows(): string[] {
  const r = spawnSync("xdotool", ["search", "--onlyvisible", "--classname", "inkora"], {
    encoding: "utf8",
  });
  return r.stdout.trim().split("\n").filter(Boolean);
}

// A second start that hands over, or finds the board held, ends at once; allow for GTK's start
// on a busy machine before it counts as hung.
const SECOND_START_MS = 20_000;

/**
 * Starts the binary directly, as a second double-click would, with acceleration as the driver's
 * windows have it; resolves with its exit (a hang is killed, exit code null).
 */
export function secondStart(
  env: Record<string, string>,
): Promise<{ code: number | null; err: string }> {
  const child = spawn(process.env.INKORA_BIN!, [], {
    env: { ...process.env, INKORA_GPU: process.env.INKORA_GPU || "0", ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let err = "";
  child.stderr.on("data", (d: Buffer) => (err += d.toString()));
  const timer = setTimeout(() => child.kill("SIGKILL"), SECOND_START_MS);
  return new Promise((resolve) =>
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, err });
    }),
  );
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
  const closes = new Map<Session, Step>();
  afterEach(async () => {
    const due = steps.reverse();
    steps = [];
    closes.clear();
    for (const step of due) await step();
  });
  return {
    push(step: Step): void {
      steps.push(step);
    },
    /** A fresh temporary folder whose name begins with `prefix`; the case's cleanup removes it. */
    folder(prefix: string): string {
      const dir = mkdtempSync(join(tmpdir(), prefix));
      steps.push(() => rmSync(dir, { recursive: true, force: true }));
      return dir;
    },
    /** Opens the window; the case's cleanup closes it. */
    async launch(options: LaunchOptions = {}): Promise<Session> {
      const s = await Session.launch(options);
      onTestFailed(() => {
        const log = s.log().trim();
        if (log) console.error(`what the host printed:\n${log}`);
      });
      const close = () => s.close();
      closes.set(s, close);
      steps.push(close);
      return s;
    },
    /** Ends a window the case is done with now, by `end` (a close); the cleanup leaves it be. */
    async close(s: Session, end: (s: Session) => Promise<void> = (w) => w.close()): Promise<void> {
      const close = closes.get(s);
      steps = steps.filter((step) => step !== close);
      closes.delete(s);
      await end(s);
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
