// What the host-window benches share: a window on a fresh home holding a given board, and rounds
// of this build against today's, interleaved.
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync, type Stats } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Session } from "../tests/functional/webdriver";

export interface HostOptions {
  /** The temporary home's name prefix, so a leftover one tells which bench left it. */
  prefix: string;
  /** A script's own limit: a large board keeps today's build busy for a long while. */
  scriptLimitMs?: number;
  /** Extra environment for the host, over the home's own (acceleration off unless it says). */
  env?: Record<string, string>;
  /** Waits for the page's first mount (and skips the setup screen) before answering. */
  waitForMount?: boolean;
}

/** A host window on its own home; `file` is its board file, written before the start. */
export interface HostWindow {
  s: Session;
  home: string;
  file: string;
  /** The board file as written, before the host started: its time and inode tell a rewrite. */
  written: Stats;
  close(): Promise<void>;
}

/**
 * Starts a host window whose board file holds `text`, on a fresh home with a Pictures folder for
 * "Save as image", acceleration off unless `options.env` says otherwise; `close` ends the window
 * as a user would and removes the home.
 */
export async function openHost(
  binary: string,
  text: string,
  options: HostOptions,
): Promise<HostWindow> {
  const home = mkdtempSync(join(tmpdir(), options.prefix));
  const folder = join(home, "data", "com.brenlow.inkora");
  const file = join(folder, "boards.json");
  let s: Session;
  let written: Stats;
  try {
    mkdirSync(folder, { recursive: true });
    mkdirSync(join(home, "Pictures"));
    writeFileSync(file, text);
    written = statSync(file);
    s = await Session.launch({
      binary,
      env: { HOME: home, XDG_DATA_HOME: join(home, "data"), INKORA_GPU: "0", ...options.env },
      waitForMount: options.waitForMount ?? false,
    });
  } catch (e) {
    rmSync(home, { recursive: true, force: true });
    throw e;
  }
  const close = async () => {
    await s.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  };
  try {
    if (options.scriptLimitMs) await s.setScriptTimeout(options.scriptLimitMs);
  } catch (e) {
    await close();
    throw e;
  }
  return { s, home, file, written, close };
}

/** Runs `work` in a window of `openHost`; window and home go when the work ends, however it ends. */
export async function withHost<T>(
  binary: string,
  text: string,
  options: HostOptions,
  work: (s: Session, w: HostWindow) => Promise<T>,
): Promise<T> {
  const w = await openHost(binary, text, options);
  try {
    return await work(w.s, w);
  } finally {
    await w.close();
  }
}

/**
 * `runs` rounds of `measure` on this build into `now` and, when `base` names today's build, on it
 * into `before`, alternating which goes first so neither always finds the other's pages cached.
 */
export async function interleaved<F>(
  runs: number,
  bin: string,
  base: string | undefined,
  measure: (binary: string, into: F) => Promise<void>,
  now: F,
  before: F,
): Promise<void> {
  for (let i = 0; i < runs; i++) {
    if (base && i % 2 === 1) await measure(base, before);
    await measure(bin, now);
    if (base && i % 2 === 0) await measure(base, before);
  }
}
