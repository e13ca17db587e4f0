// Memory of the real host window against the board's size: the web process's and the host's peak
// while a stored board of 10, 30 and 100 MB of handwriting (and one of 1,000,000 dots) opens and is
// written back, as a multiple of the file (goal ≤ 15× at 100 MB); then the web process over 3,000
// handwritten strokes drawn on the 30 MB board with the teacher's pauses (and so its autosaves)
// between them: its size every 500 strokes, and whether the growth levels off. Needs INKORA_BIN
// and a display. BOARD_MEMORY_STROKES changes the number of strokes (for a quick look). The strokes
// are drawn in today's build as well when INKORA_BASE_BIN names one, in the same run: the web
// process's peak against the file (goal ≤ 12×), the board as loaded before any stroke beside it, and
// what the last 1,000 strokes add (goal ≤ 10 %). With GUARD=1 (bench/guard.ts), one build's peak
// against the file over 1,000 strokes.
import { existsSync, readFileSync, statSync } from "node:fs";
import { bench, describe } from "vitest";
import { waitFor } from "../tests/functional/webdriver";
import { DRAW_HANDWRITING as DRAW } from "./board-scripts";
import { handwrittenBoard } from "./first-save-doc";
import { guard, printGuardFigures } from "./guard";
import { openHost, type HostOptions, type HostWindow } from "./host-runs";
import { statusKb, webProcess } from "./process-memory";

const MB = 1024 * 1024;
const BOARD_SIZES_MB = (process.env.BOARD_MEMORY_SIZES ?? "10,30,100")
  .split(",")
  .map(Number)
  .filter((mb) => mb > 0);
const DOTS = 1_000_000;
// The goal for each process's peak, as a multiple of the file, at 100 MB.
const PEAK_GOAL = 15;
// The board the strokes are drawn on, and how many.
const GROWTH_BOARD_MB = 30;
const STROKES = Number(process.env.BOARD_MEMORY_STROKES ?? 2000);
// The guard's run, one a build: the first 1,000 strokes are where the peak climbs most, and
// keep the guard's whole table inside its time.
const GUARD_STROKES = Number(process.env.BOARD_MEMORY_STROKES ?? 1000);
// Over the strokes with their autosaves: the web process's peak against the file, and what the
// last 1,000 strokes may add to what it held after the first (room for their own ink).
const DRAWING_PEAK_GOAL = 12;
const LATE_GROWTH_GOAL = 0.1;
const LATE_STROKES = 1000;
const SAMPLE_EVERY = 500;
// A teacher pauses between groups of strokes; each pause is longer than the autosave's wait, so
// a save of the whole board follows each group.
const STROKES_PER_GROUP = 25;
const PAUSE_MS = Number(process.env.BOARD_MEMORY_PAUSE_MS ?? 900);
// After the strokes, the web process is read again once it has had this long without input:
// what it gives back was garbage not yet collected, what stays is held.
const IDLE_MS = 20_000;
// A load and its first save of 100 MB take a while in the window.
const LOAD_TIMEOUT_MS = 240_000;
// How long the first save may take before the peak is read without it.
const SAVE_TIMEOUT_MS = 60_000;

function dotBoard(): { text: string; items: number } {
  const dots: string[] = [];
  for (let i = 0; i < DOTS; i++) {
    const x = (i % 1000) * 8;
    const y = Math.floor(i / 1000) * 8;
    dots.push(
      `{"id":"d${i}","kind":"pen","color":"ink","size":6,"pen":false,"points":[[${x},${y},0.5]]}`,
    );
  }
  const page = `{"id":"dots","background":"plain","items":[${dots.join(",")}]}`;
  return {
    text: `{"version":1,"theme":"light","current":0,"pages":[${page}],"setupSkipped":true}`,
    items: DOTS,
  };
}

const HOST: HostOptions = { prefix: "inkora-memory-" };

/**
 * Starts the window on the stored text; answers once the board has been written back, with the
 * web process's peak when the board first showed (the load alone, before its first save).
 */
async function open(
  text: string,
  binary = process.env.INKORA_BIN!,
): Promise<{ w: HostWindow; saved: boolean; loadedWebKb: number }> {
  const w = await openHost(binary, text, HOST);
  try {
    await waitFor(
      () => w.s.execute<boolean>(`return !!document.querySelector(".pager")`),
      LOAD_TIMEOUT_MS,
    );
    const loadedWebKb = statusKb(webProcess(w.s.hostPid()!)!, "VmHWM");
    const saved = await waitFor(
      () => statSync(w.file).mtimeMs > w.written.mtimeMs,
      SAVE_TIMEOUT_MS,
    ).catch(() => false);
    return { w, saved, loadedWebKb };
  } catch (e) {
    await w.close();
    throw e;
  }
}

const mb = (kb: number) => (kb / 1024).toFixed(0);

/**
 * What a process's resident memory is made of: anonymous memory (the script heap, canvases,
 * malloc) apart from the mapped libraries and files, which do not grow with the board.
 */
function residentKinds(pid: number): { anonymousKb: number; filesKb: number } {
  let anonymousKb = 0;
  let filesKb = 0;
  let anonymous = true;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const map = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (map) anonymous = !map[1] || map[1].startsWith("[");
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss) {
      if (anonymous) anonymousKb += Number(rss[1]);
      else filesKb += Number(rss[1]);
    }
  }
  return { anonymousKb, filesKb };
}

async function peaks(label: string, board: { text: string; items: number }): Promise<string> {
  const opened = await open(board.text);
  try {
    const session = opened.w.s;
    const host = session.hostPid()!;
    const web = webProcess(host)!;
    const size = board.text.length;
    const webPeak = statusKb(web, "VmHWM");
    const hostPeak = statusKb(host, "VmHWM");
    const ratio = (kb: number) => ((kb * 1024) / size).toFixed(1);
    return (
      `${label}: ${(size / MB).toFixed(1)} MB, ${board.items} items: web process peak ${mb(webPeak)} MB = ` +
      `${ratio(webPeak)}× the file (${mb(opened.loadedWebKb)} MB = ${ratio(opened.loadedWebKb)}× when the board first showed), host peak ${mb(hostPeak)} MB = ${ratio(hostPeak)}×` +
      (opened.saved ? "" : ` (its first save had not landed after ${SAVE_TIMEOUT_MS / 1000} s)`)
    );
  } finally {
    await opened.w.close();
  }
}

interface Drawn {
  fileBytes: number;
  /** The web process once the board showed and was written back, before any stroke. */
  loadedKb: number;
  samples: number[];
  peak: number;
  groups: number;
  landed: number;
  /** After IDLE_MS without input, when asked for. */
  idle?: { kb: number; kinds: ReturnType<typeof residentKinds> };
}

/** `strokes` handwritten strokes on the 30 MB board, in groups with pauses: the web process's size. */
async function drawOnBoard(binary: string | undefined, strokes: number, idle: boolean) {
  const board = handwrittenBoard(GROWTH_BOARD_MB * MB);
  const { w } = await open(board.text, binary);
  try {
    const session = w.s;
    const web = webProcess(session.hostPid()!)!;
    const loadedKb = statusKb(web, "VmHWM");
    const samples = [statusKb(web, "VmRSS")];
    // Saves the host has written by the end of each pause: fewer than the pauses means saves
    // still under way when the next group began, each holding its document's text.
    let groups = 0;
    let landed = 0;
    let written = statSync(w.file).mtimeMs;
    for (let drawn = 0; drawn < strokes; drawn += STROKES_PER_GROUP) {
      await session.executeAsync(DRAW, Math.min(STROKES_PER_GROUP, strokes - drawn), drawn);
      await new Promise((r) => setTimeout(r, PAUSE_MS));
      groups++;
      const now = statSync(w.file).mtimeMs;
      if (now > written) landed++;
      written = now;
      if ((drawn + STROKES_PER_GROUP) % SAMPLE_EVERY === 0) samples.push(statusKb(web, "VmRSS"));
    }
    const out: Drawn = {
      fileBytes: board.text.length,
      loadedKb,
      samples,
      peak: statusKb(web, "VmHWM"),
      groups,
      landed,
    };
    if (idle) {
      await new Promise((r) => setTimeout(r, IDLE_MS));
      out.idle = { kb: statusKb(web, "VmRSS"), kinds: residentKinds(web) };
    }
    return out;
  } finally {
    await w.close();
  }
}

async function growth(label: string, binary?: string): Promise<string> {
  const { fileBytes, loadedKb, samples, peak, groups, landed, idle } = await drawOnBoard(
    binary,
    STROKES,
    true,
  );
  const steps = samples.slice(1).map((kb, i) => kb - samples[i]!);
  const half = Math.floor(steps.length / 2);
  const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);
  const early = sum(steps.slice(0, half));
  const late = sum(steps.slice(steps.length - half));
  const lateFrom = samples[Math.max(0, samples.length - 1 - LATE_STROKES / SAMPLE_EVERY)]!;
  const last = samples[samples.length - 1]!;
  const peakRatio = (peak * 1024) / fileBytes;
  const lateGrowth = (last - lateFrom) / lateFrom;
  return [
    `${label}: ${STROKES} strokes on the ${(fileBytes / MB).toFixed(0)} MB board (a pause of ${PAUSE_MS} ms, and so a save, every ${STROKES_PER_GROUP}):`,
    `  the board as loaded, before any stroke: web process peak ${mb(loadedKb)} MB = ${((loadedKb * 1024) / fileBytes).toFixed(1)}× the file`,
    `  web process every ${SAMPLE_EVERY} strokes: ${samples.map(mb).join(" → ")} MB; peak ${mb(peak)} MB; ${mb(idle!.kb)} MB after ${IDLE_MS / 1000} s without input`,
    `  after the pause: ${mb(idle!.kinds.anonymousKb)} MB anonymous (script heap, canvases, malloc), ${mb(idle!.kinds.filesKb)} MB of mapped libraries and files`,
    `  the board file was rewritten during ${landed} of the ${groups} pauses`,
    `  growth over the last ${half * SAMPLE_EVERY} strokes against the first ${half * SAMPLE_EVERY}: ` +
      `${mb(late)} MB against ${mb(early)} MB (levels off when well below 1×: ${(late / Math.max(1, early)).toFixed(2)}×)`,
    `  web process peak ${peakRatio.toFixed(1)}× the file (goal ≤ ${DRAWING_PEAK_GOAL}×); the last ${LATE_STROKES} strokes added ${(lateGrowth * 100).toFixed(1)} % (goal ≤ ${LATE_GROWTH_GOAL * 100} %)`,
  ].join("\n");
}

async function measure(): Promise<string> {
  // Printed as they come: the whole run takes minutes.
  for (const size of BOARD_SIZES_MB)
    console.log(await peaks("handwriting", handwrittenBoard(size * MB)));
  if (process.env.BOARD_MEMORY_DOTS !== "0") console.log(await peaks("dots", dotBoard()));
  console.log(`(goal: each peak ≤ ${PEAK_GOAL}× the file at 100 MB)`);
  const base = process.env.INKORA_BASE_BIN;
  const figures = [await growth("this build")];
  if (base && existsSync(base)) figures.push(await growth("today's build", base));
  return figures.join("\n");
}

const enabled = !!process.env.INKORA_BIN;

if (enabled && guard) {
  const { peak, loadedKb, fileBytes } = await drawOnBoard(undefined, GUARD_STROKES, false);
  printGuardFigures({
    "host.memory.peakOverFile": (peak * 1024) / fileBytes,
    "host.memory.loadedOverFile": (loadedKb * 1024) / fileBytes,
  });
} else if (enabled) console.log(await measure());

describe.skipIf(!enabled)("memory of the host window against the board's size", () => {
  bench("figures above were measured in one run of the window", () => {}, {
    iterations: 1,
    time: 0,
  });
});
