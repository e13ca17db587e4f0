// The resident memory of the process that runs the page, as the system counts it: WebKit's web
// process under the host window, Chromium's renderer under the browser. The script heap alone
// (`usedJSHeapSize`) leaves out packed points, canvases and paths, which live beside it; every
// memory figure of the benches comes from here.
import { readdirSync, readFileSync } from "node:fs";

export const KB = 1024;
export const MB = 1024 * 1024;

/** A field of /proc/<pid>/status in kB: VmRSS now, VmHWM the peak since the process began. */
export function statusKb(pid: number, field: "VmRSS" | "VmHWM"): number {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(
    readFileSync(`/proc/${pid}/status`, "utf8"),
  );
  return Number(m?.[1] ?? NaN);
}

function children(pid: number): number[] {
  const out: number[] = [];
  let tasks: string[];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const task of tasks) {
    try {
      for (const c of readFileSync(`/proc/${pid}/task/${task}/children`, "utf8")
        .trim()
        .split(/\s+/))
        if (c) out.push(Number(c));
    } catch {
      // The task ended meanwhile.
    }
  }
  return out;
}

function descendants(pid: number): number[] {
  const out: number[] = [];
  const todo = children(pid);
  while (todo.length) {
    const p = todo.pop()!;
    out.push(p);
    todo.push(...children(p));
  }
  return out;
}

const readOr = (path: string) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
};

/** The host's web process: its child that runs the page (WebKit names it WebKitWebProcess). */
export function webProcess(host: number): number | undefined {
  return children(host).find((c) => readOr(`/proc/${c}/comm`).trim().startsWith("WebKitWebProces"));
}

/**
 * Chromium's renderers under the browser started on `profile` (its user-data folder); the page's
 * is the one holding the most.
 */
export function chromiumRenderers(profile: string): number[] {
  // Chromium rewrites its processes' titles, so their arguments may stand joined by blanks.
  const args = (pid: number) => readOr(`/proc/${pid}/cmdline`).split(/[\0 ]/);
  const browsers = readdirSync("/proc")
    .filter((d) => /^\d+$/.test(d))
    .map(Number)
    .filter((pid) => {
      const cmd = args(pid);
      return (
        cmd.includes(`--user-data-dir=${profile}`) && !cmd.some((a) => a.startsWith("--type="))
      );
    });
  return browsers.flatMap((b) => descendants(b).filter((p) => args(p).includes("--type=renderer")));
}

/** The largest peak resident size (VmHWM) among `pids`, in MB. */
export function peakResidentMb(pids: readonly number[]): number {
  const kb = pids.map((p) => {
    try {
      return statusKb(p, "VmHWM");
    } catch {
      return 0;
    }
  });
  return Math.max(0, ...kb) / KB;
}

/** The largest resident size now (VmRSS) among `pids`, in MB. */
export function residentMb(pids: readonly number[]): number {
  const kb = pids.map((p) => {
    try {
      return statusKb(p, "VmRSS");
    } catch {
      return 0;
    }
  });
  return Math.max(0, ...kb) / KB;
}
