// "Save as image" on a 5,000-stroke handwritten note at the 8,000 px cap, timed inside Chromium:
// the export cold (items no export or frame has seen: bounds and outlines computed) and warm, and
// the page's peak memory during a cold export, read as the renderer process's peak resident size
// (canvas pixels live outside the script heap).
import { readFileSync, writeFileSync } from "node:fs";
import { bench, describe } from "vitest";
import { BOARD_SERVER } from "../tests/e2e/canvas-board";
import { openBenchPage } from "./bench-page";
import type { ExportSample, NoteFacts } from "./export-page";

// Cold and warm exports of fresh notes; the median of each is reported.
const ROUNDS = 3;

const { page, figures: facts } = await openBenchPage<NoteFacts>({
  module: "/bench/export-page.ts",
  name: "exportBench",
  server: BOARD_SERVER,
});
const cdp = await page.context().newCDPSession(page);
const browser = page.context().browser();
if (!browser) throw new Error("no browser handle for the process list");
const browserCdp = await browser.newBrowserCDPSession();

type Bench = {
  prepare(seed: number): NoteFacts;
  exportOnce(): ExportSample;
  splitOnce(): { renderMs: number; encodeMs: number };
};
const inPage = <T>(fn: (b: Bench, arg: number) => T, arg = 0) =>
  page.evaluate(
    ([src, a]) => {
      const b = (window as unknown as { exportBench: Bench }).exportBench;
      return (new Function("b", "a", `return (${src})(b, a);`) as (b: Bench, a: number) => T)(b, a);
    },
    [fn.toString(), arg] as const,
  );

async function rendererPids(): Promise<number[]> {
  const info = (await browserCdp.send("SystemInfo.getProcessInfo")) as {
    processInfo: { type: string; id: number }[];
  };
  return info.processInfo.filter((p) => p.type === "renderer").map((p) => p.id);
}

const statusKb = (pid: number, field: "VmRSS" | "VmHWM") => {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(
    readFileSync(`/proc/${pid}/status`, "utf8"),
  );
  return m ? Number(m[1]) : NaN;
};

/** Resets the peak resident size of the renderers, so the next peak is this export's. */
function resetPeaks(pids: number[]): void {
  for (const pid of pids) writeFileSync(`/proc/${pid}/clear_refs`, "5");
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[xs.length >> 1]!;

const cold: number[] = [];
const warm: number[] = [];
const peaksMb: number[] = [];
const baseMb: number[] = [];
let sample: ExportSample | undefined;
for (let r = 0; r < ROUNDS; r++) {
  await inPage((b, seed) => b.prepare(seed), 100 + r);
  await cdp.send("HeapProfiler.collectGarbage");
  const pids = await rendererPids();
  resetPeaks(pids);
  const before = Math.max(...pids.map((p) => statusKb(p, "VmRSS")));
  sample = await inPage((b) => b.exportOnce());
  const peak = Math.max(...pids.map((p) => statusKb(p, "VmHWM")));
  cold.push(sample.ms);
  baseMb.push(before / 1024);
  peaksMb.push(peak / 1024);
  warm.push((await inPage((b) => b.exportOnce())).ms);
}
const split = await inPage((b) => b.splitOnce());

const rawMb = (facts.pixelWidth * facts.pixelHeight * 4) / 1048576;
const coldMs = median(cold);
const warmMs = median(warm);
const peakMb = median(peaksMb);
const before = median(baseMb);
const f1 = (v: number) => v.toFixed(1);
console.log(
  [
    `exportPng of ${facts.strokes} handwritten stylus strokes (${facts.points} points, 100–300 per stroke)` +
      ` at the 8,000 px cap: ${facts.pixelWidth} × ${facts.pixelHeight} px, PNG ${f1((sample?.pngBytes ?? 0) / 1048576)} MB` +
      ` (median of ${ROUNDS} fresh notes):`,
    `  cold export (bounds and outlines computed)  ${f1(coldMs)} ms`,
    `  warm export (caches filled)                 ${f1(warmMs)} ms  → cold ${(coldMs / warmMs).toFixed(2)} × warm`,
    `  longest frame gap during a cold export ${f1(sample?.gapMs ?? 0)} ms (goal ≤ 100 ms); a warm one drawn and` +
      ` encoded in one go, as before, holds the page ${f1(split.renderMs + split.encodeMs)} ms` +
      ` → ${((sample?.gapMs ?? 0) / (split.renderMs + split.encodeMs)).toFixed(2)} × that`,
    `  of a warm export in one go: render ${f1(split.renderMs)} ms, PNG encoding ${f1(split.encodeMs)} ms` +
      ` → encoding ${((100 * split.encodeMs) / (split.renderMs + split.encodeMs)).toFixed(0)} %`,
    `  page (renderer process) peak resident size  ${f1(peakMb)} MB, ${f1(before)} MB before` +
      ` → grows ${f1(peakMb - before)} MB = ${((peakMb - before) / rawMb).toFixed(2)} × the picture's raw RGBA (${f1(rawMb)} MB)`,
    `  script heap around an export               ${f1(sample?.heapBeforeMb ?? 0)} → ${f1(sample?.heapAfterMb ?? 0)} MB`,
  ].join("\n"),
);

describe("exportPng at the 8,000 px cap", () => {
  bench(
    "figures above were measured in the page; this times one more warm export",
    async () => {
      await inPage((b) => b.exportOnce());
    },
    { iterations: 1, time: 0 },
  );
});
