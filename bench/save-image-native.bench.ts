// "Save as image" and autosaves in the real host window with acceleration off, this build against
// the one INKORA_BASE_BIN names (today's) in the same run, interleaved: a 5,000-stroke handwritten
// note's Save as image from the press to its toast, with the longest frame gap meanwhile (goal
// ≤ 100 ms); and the longest frame gap while writing during autosaves on that note against an
// empty one (goal ≤ 1.5×). Needs INKORA_BIN and an X display with a window manager.
// With GUARD=1 (bench/guard.ts), one build's longest gap during Save as image of the note.
import { bench, describe } from "vitest";
import { benchDocument } from "./board-figures";
import { QUIET, READY, WRITING, type FrameRun } from "./board-scripts";
import { interleaved, withHost, type HostOptions } from "./host-runs";
import { guard, printGuardFigures } from "./guard";
import { SAVE_IMAGE, teacherNote, UNTIL_SHOWN } from "./open-scripts";

const bin = process.env.INKORA_BIN;
const base = process.env.INKORA_BASE_BIN;
// Rounds of each build; medians are reported.
const RUNS = Number(process.env.SAVE_IMAGE_RUNS ?? 2);
// As the board benches: four seconds of one-second strokes, so autosaves fall inside.
const WRITING_FRAMES = 240;
const STROKE_FRAMES = 60;
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
const QUIET_MOST_MS = 15_000;
const READY_TRIES = 600;
const SCRIPT_LIMIT_MS = 300_000;
const GAP_GOAL_MS = 100;
const WRITING_GOAL = 1.5;

// Acceleration off, as the figures' goals were set with it.
const HOST: HostOptions = {
  prefix: "inkora-save-",
  scriptLimitMs: SCRIPT_LIMIT_MS,
  env: { INKORA_GPU: "0" },
};

interface Figures {
  saveMs: number[];
  saveGapMs: number[];
  writeFullMs: number[];
  writeEmptyMs: number[];
}

async function writingGap(binary: string, text: string): Promise<number> {
  return withHost(binary, text, HOST, async (s) => {
    let canvas: unknown = null;
    for (let i = 0; i < READY_TRIES && !canvas; i++) canvas = await s.executeAsync(READY);
    await s.executeAsync(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    const r = await s.executeAsync<FrameRun>(WRITING, WRITING_FRAMES, STROKE_FRAMES);
    return r.maxMs;
  });
}

/** Save as image of `note` once all its strokes show: press to toast, and the longest gap. */
async function saveImage(binary: string, note: string): Promise<{ ms: number; gapMs: number }> {
  return withHost(binary, note, HOST, async (s) => {
    await s.executeAsync(UNTIL_SHOWN);
    const save = await s.executeAsync<{ ms: number; gapMs: number; toast: string }>(SAVE_IMAGE);
    if (!save.toast.startsWith("Saved to")) throw new Error(save.toast);
    return save;
  });
}

async function measure(binary: string, note: string, full: string, empty: string, into: Figures) {
  const save = await saveImage(binary, note);
  into.saveMs.push(save.ms);
  into.saveGapMs.push(save.gapMs);
  into.writeFullMs.push(await writingGap(binary, full));
  into.writeEmptyMs.push(await writingGap(binary, empty));
}

const median = (a: number[]) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)] ?? NaN;
const fresh = (): Figures => ({ saveMs: [], saveGapMs: [], writeFullMs: [], writeEmptyMs: [] });

if (bin && guard) {
  printGuardFigures({ "host.saveImage.longestGapMs": (await saveImage(bin, teacherNote())).gapMs });
} else if (bin) {
  const note = teacherNote();
  const full = JSON.stringify(benchDocument(true));
  const empty = JSON.stringify(benchDocument(false));
  const now = fresh();
  const before = fresh();
  await interleaved(
    RUNS,
    bin,
    base,
    (binary, into: Figures) => measure(binary, note, full, empty, into),
    now,
    before,
  );
  const f0 = (v: number) => v.toFixed(0);
  const lines = [`host window, acceleration off, medians of ${RUNS} runs each:`];
  for (const [name, f] of [
    ["this build", now],
    ...(base ? [["today's build", before] as const] : []),
  ] as const) {
    const gap = median(f.saveGapMs);
    const ratio = median(f.writeFullMs) / median(f.writeEmptyMs);
    lines.push(
      `  ${name}: Save as image of 5,000 strokes ${f0(median(f.saveMs))} ms press to toast, longest frame gap ${f0(gap)} ms (goal ≤ ${GAP_GOAL_MS} ms${gap <= GAP_GOAL_MS ? ", met" : ", missed"})`,
      `    writing during autosaves: longest gap ${f0(median(f.writeFullMs))} ms on 5,000 strokes / ${f0(median(f.writeEmptyMs))} ms on an empty note → ${ratio.toFixed(2)} × (goal ≤ ${WRITING_GOAL} ×${ratio <= WRITING_GOAL ? ", met" : ", missed"})`,
    );
  }
  if (base) {
    lines.push(
      `  this build / today's: Save as image ${(median(now.saveMs) / median(before.saveMs)).toFixed(2)} ×, its longest gap ${(median(now.saveGapMs) / median(before.saveGapMs)).toFixed(2)} ×`,
    );
  }
  const runs = (f: Figures) =>
    Object.entries(f).map(([k, v]) => `${k} ${(v as number[]).map(Math.round).join(", ")}`);
  lines.push(`  each run, this build: ${runs(now).join("; ")}`);
  if (base) lines.push(`  each run, today's: ${runs(before).join("; ")}`);
  console.log(lines.join("\n"));
  console.log(
    `figures ${JSON.stringify({
      "save-image-host": {
        saveMs: median(now.saveMs),
        saveGapMs: median(now.saveGapMs),
        writingRatio: median(now.writeFullMs) / median(now.writeEmptyMs),
      },
    })}`,
  );
}

describe.skipIf(!bin)("Save as image and autosaves in the host window", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
