// load_boards of a 100 MB board in the real host window: the host process's peak memory while it
// loads, against the file's size (goal ≤ 2.5×), and the page's wait for the answer against
// reading the file, cold (the first load of the process) and warm. Needs INKORA_BIN and a display.
import {
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  mkdirSync,
  mkdtempSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { Session, waitFor } from "../tests/functional/webdriver";
import { handwriting } from "./board-strokes";

// The board a busy school year leaves: notes of handwriting until the text reaches this size.
const TARGET_BYTES = 100 * 1024 * 1024;
const STROKES_PER_NOTE = 2000;
// Warm loads after the cold one; the median counts.
const WARM_RUNS = 3;
// The goal for the host's peak beyond its resting size, as a multiple of the file.
const PEAK_GOAL = 2.5;

function bigBoard(): { text: string; notes: number } {
  const pages: string[] = [];
  let bytes = 0;
  for (let n = 0; bytes < TARGET_BYTES; n++) {
    const items = handwriting(STROKES_PER_NOTE, { screens: 4, seed: 100 + n, prefix: `n${n}-` });
    const page = JSON.stringify({ id: `note${n}`, background: "grid", items });
    pages.push(page);
    bytes += page.length + 1;
  }
  const text = `{"version":1,"theme":"light","current":0,"pages":[${pages.join(",")}]}`;
  return { text, notes: pages.length };
}

const statusKb = (pid: number, field: "VmRSS" | "VmHWM") => {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(
    readFileSync(`/proc/${pid}/status`, "utf8"),
  );
  return Number(m?.[1] ?? NaN);
};

const LOAD = `const done = arguments[arguments.length - 1];
const t0 = performance.now();
window.__INKORA__.invoke("load_boards").then(
  (text) => done({ ms: performance.now() - t0, length: typeof text === "string" ? text.length : -1 }),
  (e) => done({ ms: -1, length: -1, error: String(e) }));`;

// CPU seconds a process has used so far, all its threads.
const cpuSeconds = (pid: number) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(f[11]) + Number(f[12])) / 100;
};
// The host's web processes (WebKit runs the page in children of the host).
const webProcesses = (pid: number): number[] => {
  const out: number[] = [];
  for (const task of readdirSync(`/proc/${pid}/task`))
    for (const c of readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim().split(/\s+/))
      if (c) out.push(Number(c));
  return out;
};

interface Load {
  ms: number;
  length: number;
  peakBytes: number;
  hostCpu: number;
  webCpu: number;
}

async function measure(): Promise<string> {
  const home = mkdtempSync(join(tmpdir(), "inkora-load-"));
  const folder = join(home, "com.brenlow.inkora");
  const board = join(folder, "boards.json");
  mkdirSync(folder, { recursive: true });
  const { text, notes } = bigBoard();
  let session: Session | undefined;
  try {
    // The window starts on an empty board; the big one replaces it once the page has settled.
    session = await Session.launch({ env: { XDG_DATA_HOME: home } });
    await waitFor(() => {
      try {
        return statSync(board).size > 0;
      } catch {
        return false;
      }
    });
    writeFileSync(board + ".bench", text);
    renameSync(board + ".bench", board);
    const size = statSync(board).size;
    const pid = session.hostPid()!;

    const loads: Load[] = [];
    for (let run = 0; run <= WARM_RUNS; run++) {
      const resting = statusKb(pid, "VmRSS");
      writeFileSync(`/proc/${pid}/clear_refs`, "5"); // resets the high-water mark
      const web = webProcesses(pid);
      const cpu0 = [cpuSeconds(pid), web.reduce((a, p) => a + cpuSeconds(p), 0)];
      const r = await session.executeAsync<{ ms: number; length: number; error?: string }>(LOAD);
      if (r.error || r.length !== text.length)
        throw new Error(`load failed: ${r.error ?? r.length}`);
      loads.push({
        ms: r.ms,
        length: r.length,
        peakBytes: (statusKb(pid, "VmHWM") - resting) * 1024,
        hostCpu: cpuSeconds(pid) - cpu0[0]!,
        webCpu: web.reduce((a, p) => a + cpuSeconds(p), 0) - cpu0[1]!,
      });
      // Let the page drop the answer before the next run.
      await session.execute("return true");
    }
    const readMs: number[] = [];
    for (let run = 0; run <= WARM_RUNS; run++) {
      const t0 = performance.now();
      readFileSync(board);
      readMs.push(performance.now() - t0);
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
    const cold = loads[0]!;
    const warm = loads.slice(1);
    const warmMs = median(warm.map((l) => l.ms));
    const warmPeak = median(warm.map((l) => l.peakBytes));
    const read = median(readMs);
    const mb = (b: number) => (b / 1024 / 1024).toFixed(1);
    return [
      `board file ${mb(size)} MB (${notes} notes of ${STROKES_PER_NOTE} handwritten strokes, 100–300 points each)`,
      `host peak while loading, beyond its resting size: cold ${mb(cold.peakBytes)} MB = ${(cold.peakBytes / size).toFixed(2)}× the file, ` +
        `warm ${mb(warmPeak)} MB = ${(warmPeak / size).toFixed(2)}× (goal ≤ ${PEAK_GOAL}×)`,
      `load_boards as the page waits for it: cold ${cold.ms.toFixed(0)} ms, warm ${warmMs.toFixed(0)} ms; ` +
        `reading the file in Node ${read.toFixed(0)} ms: ${(cold.ms / read).toFixed(1)}× cold, ${(warmMs / read).toFixed(1)}× warm`,
      `CPU time of the cold load: host ${cold.hostCpu.toFixed(2)} s, web processes ${cold.webCpu.toFixed(2)} s`,
    ].join("\n");
  } finally {
    await session?.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

const enabled = !!process.env.INKORA_BIN;

if (enabled) console.log(await measure());

describe.skipIf(!enabled)("load_boards of a 100 MB board in the host window", () => {
  bench("figures above were measured in one run of the window", () => {}, {
    iterations: 1,
    time: 0,
  });
});
