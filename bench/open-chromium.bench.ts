// Opening a note of 50,000 handwritten strokes in Chromium (headless, 1920 × 1080): the built page
// from 127.0.0.1 with a stand-in for the shell's bridge, this build's page against the one in
// INKORA_BASE_DIST (today's) in the same run, interleaved: the time from the page's start until
// the strokes are all shown (the board's pixels stop changing), the longest frame gap meanwhile,
// the renderer process's peak resident memory (goals: ≤ 6 s, ≤ 450 MB) and beside it the script
// heap's peak, which leaves out packed points, canvases and paths.
import { bench, describe } from "vitest";
import { launchBrowser } from "../tests/e2e/harness";
import { handwriting } from "./board-strokes";
import { serveDist } from "./dist-server.mjs";
import { docText, UNTIL_SHOWN } from "./open-scripts";
import { chromiumRenderers, peakResidentMb } from "./process-memory";

// Goals from the page's start: every stroke shown, and the renderer's peak resident memory.
const SHOWN_GOAL_MS = 6000;
const RESIDENT_GOAL_MB = 450;

const STROKES = 50_000;
// Rounds of each page; medians are reported.
const RUNS = Number(process.env.OPEN_RUNS ?? 3);
const baseDist = process.env.INKORA_BASE_DIST;

// Like the shell's bridge, it takes a save's text as parts: joined here, the first save after the
// open would make a copy of the whole board's text (180 MB) that the host's page never makes.
const BRIDGE = `
window.__INKORA__ = {
  invoke(name) {
    if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
    return Promise.resolve(null);
  },
  invokeText(name, args, key, parts) {
    parts.length = 0;
    return Promise.resolve(null);
  },
};`;

interface Open {
  firstMs: number;
  shownMs: number;
  gapMs: number;
  fillGapMs: number;
  heapMb: number;
  residentMb: number;
}

const text = docText(handwriting(STROKES, { screens: 1, seed: 21, prefix: "c" }));

async function openOnce(dist: string | undefined): Promise<Open> {
  const server = await serveDist({ routes: { "/bench-doc.json": () => text }, dist });
  const browser = await launchBrowser({
    viewport: { width: 1920, height: 1080 },
    args: ["--enable-precise-memory-info"],
  });
  try {
    await browser.context.addInitScript(BRIDGE);
    await browser.page.goto(server.url);
    const open = (await browser.page.evaluate(
      (body) => new Promise((resolve) => new Function(body)(resolve)),
      UNTIL_SHOWN,
    )) as Omit<Open, "residentMb">;
    return { ...open, residentMb: peakResidentMb(chromiumRenderers(browser.profile)) };
  } finally {
    await browser.close();
    await server.close();
  }
}

const median = (a: number[]) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)] ?? NaN;

const now: Open[] = [];
const before: Open[] = [];
for (let i = 0; i < RUNS; i++) {
  if (baseDist && i % 2 === 1) before.push(await openOnce(baseDist));
  now.push(await openOnce(undefined));
  if (baseDist && i % 2 === 0) before.push(await openOnce(baseDist));
}
const row = (name: string, key: keyof Open, unit: string, goal: string) => {
  const a = median(now.map((o) => o[key]));
  const b = median(before.map((o) => o[key]));
  const vs = baseDist ? ` (today's ${b.toFixed(0)} ${unit}) → ${(a / b).toFixed(2)} × today's` : "";
  return `  ${name.padEnd(44)} ${a.toFixed(0).padStart(6)} ${unit}${vs}  ${goal}`;
};
console.log(
  [
    `Chromium, ${STROKES.toLocaleString("en")} handwritten strokes on one note, this page against ${baseDist ?? "(no INKORA_BASE_DIST)"}, medians of ${RUNS} runs:`,
    row("page start to the board's first change seen", "firstMs", "ms", ""),
    row("page start to strokes shown", "shownMs", "ms", `(goal ≤ ${SHOWN_GOAL_MS} ms)`),
    row("longest frame gap from the page's start", "gapMs", "ms", ""),
    row("  from the board's first change on", "fillGapMs", "ms", ""),
    row("renderer's peak resident memory", "residentMb", "MB", `(goal ≤ ${RESIDENT_GOAL_MB} MB)`),
    row("  script heap's peak beside it", "heapMb", "MB", ""),
  ].join("\n"),
);
// Every round, in the order run, so the spread on a busy machine shows beside the medians.
const rounds = (list: Open[]) =>
  list
    .map((o) => `${o.shownMs.toFixed(0)} ms/${o.residentMb.toFixed(0)}/${o.heapMb.toFixed(0)} MB`)
    .join(", ");
console.log(`  rounds, shown/resident/heap: this page ${rounds(now)}; today's ${rounds(before)}`);

const figures: Record<string, number> = {};
for (const key of ["firstMs", "shownMs", "gapMs", "fillGapMs", "residentMb", "heapMb"] as const) {
  figures[key] = median(now.map((o) => o[key]));
  if (baseDist) figures[`${key}VsToday`] = figures[key] / median(before.map((o) => o[key]));
}
console.log(`figures ${JSON.stringify({ "open-chromium": figures })}`);

describe("opening 50,000 strokes in Chromium", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
