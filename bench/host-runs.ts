// What the host-window benches share: a window on a fresh home holding a given board, and rounds
// of this build against today's, interleaved.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Session } from "../tests/functional/webdriver";

export interface HostOptions {
  /** The temporary home's name prefix, so a leftover one tells which bench left it. */
  prefix: string;
  /** A script's own limit: a large board keeps today's build busy for a long while. */
  scriptLimitMs: number;
  /** Extra environment for the host, over the home's own. */
  env?: Record<string, string>;
}

/**
 * Runs `work` in a host window whose board file holds `text`, on a fresh home with a Pictures
 * folder for "Save as image"; window and home go when the work ends, however it ends.
 */
export async function withHost<T>(
  binary: string,
  text: string,
  options: HostOptions,
  work: (s: Session) => Promise<T>,
): Promise<T> {
  const home = mkdtempSync(join(tmpdir(), options.prefix));
  const folder = join(home, "data", "com.brenlow.inkora");
  mkdirSync(folder, { recursive: true });
  mkdirSync(join(home, "Pictures"));
  writeFileSync(join(folder, "boards.json"), text);
  const session = await Session.launch({
    binary,
    env: { HOME: home, XDG_DATA_HOME: join(home, "data"), ...options.env },
    waitForMount: false,
  });
  try {
    await session.setScriptTimeout(options.scriptLimitMs);
    return await work(session);
  } finally {
    await session.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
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
