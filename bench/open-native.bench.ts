// Opening and "Save as image" in the real host window, this build against the one given as
// INKORA_BASE_BIN (today's) in the same run, interleaved: the time from the page's start until a
// 5,000-stroke note's strokes are all shown (the board's pixels stop changing), the longest frame
// gap meanwhile and the web process's peak resident memory then (WebKit has no script heap figure
// to give beside it), the longest frame gap while "Save as image" of that note runs, and a note holding
// one stored stroke of 1,000,000 points: the time until a stroke drawn on it shows. Needs
// INKORA_BIN and an X display.
import { bench, describe } from "vitest";
import { handwriting } from "./board-strokes";
import { interleaved, withHost, type HostOptions } from "./host-runs";
import { docText, hugeStroke, SAVE_IMAGE, UNTIL_SHOWN, UNTIL_USABLE } from "./open-scripts";
import { peakResidentMb, webProcess } from "./process-memory";

const bin = process.env.INKORA_BIN;
const base = process.env.INKORA_BASE_BIN;
// Rounds of each build; medians are reported.
const RUNS = Number(process.env.OPEN_RUNS ?? 3);
// A script's own limit: today's build keeps a huge stroke's board busy for up to a minute.
const SCRIPT_LIMIT_MS = 300_000;

const HOST: HostOptions = { prefix: "inkora-open-", scriptLimitMs: SCRIPT_LIMIT_MS };

interface Figures {
  firstMs: number[];
  shownMs: number[];
  loadGapMs: number[];
  fillGapMs: number[];
  residentMb: number[];
  saveGapMs: number[];
  saveMs: number[];
  usableMs: number[];
  hugeGapMs: number[];
}

const median = (a: number[]) => {
  const s = a.filter((v) => Number.isFinite(v)).sort((x, y) => x - y);
  return s.length ? s[Math.floor(s.length / 2)]! : NaN;
};

async function measure(binary: string, note: string, huge: string, into: Figures) {
  await withHost(binary, note, HOST, async (s) => {
    const open = await s.executeAsync<{
      firstMs: number;
      shownMs: number;
      gapMs: number;
      fillGapMs: number;
    }>(UNTIL_SHOWN);
    into.fillGapMs.push(open.fillGapMs);
    into.firstMs.push(open.firstMs);
    into.shownMs.push(open.shownMs);
    into.loadGapMs.push(open.gapMs);
    into.residentMb.push(peakResidentMb([webProcess(s.hostPid()!)!]));
    const save = await s.executeAsync<{ ms: number; gapMs: number; toast: string }>(SAVE_IMAGE);
    into.saveMs.push(save.ms);
    into.saveGapMs.push(save.gapMs);
  });
  await withHost(binary, huge, HOST, async (s) => {
    const usable = await s.executeAsync<{ usableMs: number; gapMs: number }>(UNTIL_USABLE);
    into.usableMs.push(usable.usableMs);
    into.hugeGapMs.push(usable.gapMs);
  });
}

const empty = (): Figures => ({
  firstMs: [],
  shownMs: [],
  loadGapMs: [],
  fillGapMs: [],
  residentMb: [],
  saveGapMs: [],
  saveMs: [],
  usableMs: [],
  hugeGapMs: [],
});

if (bin) {
  const note = docText(handwriting(5000, { screens: 1, seed: 11, prefix: "v" }));
  const huge = docText([hugeStroke()], "plain");
  const now = empty();
  const before = empty();
  await interleaved(
    RUNS,
    bin,
    base,
    (binary, into: Figures) => measure(binary, note, huge, into),
    now,
    before,
  );
  const f0 = (v: number) => v.toFixed(0);
  const row = (name: string, key: keyof Figures, goal: string, unit = "ms") => {
    const a = median(now[key]);
    const b = median(before[key]);
    const ratio = base ? ` → ${(a / b).toFixed(2)} × today's` : "";
    return `  ${name.padEnd(58)} ${f0(a).padStart(6)} ${unit}${base ? ` (today's ${f0(b)} ${unit})` : ""}${ratio}  ${goal}`;
  };
  console.log(
    [
      `host window, this build against ${base ?? "(no INKORA_BASE_BIN)"}, medians of ${RUNS} runs each:`,
      row("5,000 strokes: page start to the board's first change seen", "firstMs", ""),
      row("  page start to strokes shown", "shownMs", "(goal ≤ 0.5× today's)"),
      row("  longest frame gap from the page's start", "loadGapMs", ""),
      row("  from the board's first change on", "fillGapMs", ""),
      row("  web process's peak resident memory by then", "residentMb", "", "MB"),
      row("Save as image of that note: press to toast", "saveMs", ""),
      row("  longest frame gap meanwhile", "saveGapMs", "(goal ≤ 100 ms)"),
      row(
        "one stored 1,000,000-point stroke: page start to a stroke shown",
        "usableMs",
        "(goal ≤ 5,000 ms)",
      ),
      row("  longest frame gap in the 5 s after", "hugeGapMs", ""),
    ].join("\n"),
  );
  const figures: Record<string, number> = {};
  for (const key of Object.keys(now) as (keyof Figures)[]) {
    figures[key] = median(now[key]);
    if (base) figures[`${key}VsToday`] = median(now[key]) / median(before[key]);
  }
  console.log(`figures ${JSON.stringify({ "open-host": figures })}`);
  const runs = (f: Figures) =>
    Object.entries(f).map(([k, v]) => `${k} ${v.map(Math.round).join(", ")}`);
  console.log(`  each run, this build: ${runs(now).join("; ")}`);
  if (base) console.log(`  each run, today's: ${runs(before).join("; ")}`);
}

describe.skipIf(!bin)("opening and Save as image in the host window", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
