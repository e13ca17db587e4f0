// The first start on a fresh data folder against a later start on the same folder, in the host
// window with acceleration left to the host's own choice: pan frame median and p95 on an empty
// note and on 5,000 handwritten strokes, for this build and, when INKORA_BASE_BIN names it, for
// today's build in the same run. Needs INKORA_BIN and an X display
// with a window manager.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";
import { benchDocument, type Gesture } from "./board-figures";
import { PAN, QUIET, READY } from "./board-scripts";

/** The goal for the first start's pan frame median over a later start's. */
const GOAL = 1.2;
// Rounds of first and later start per build and note: figures are medians over them.
const ROUNDS = Number(process.env.FIRST_START_ROUNDS ?? 1);
// As the board benches: frames of the pan and after its release; quiet before it.
const GESTURE_FRAMES = 90;
const SETTLE_FRAMES = 60;
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
const QUIET_MOST_MS = 15_000;
// Polls for the board to be ready, as the board benches do.
const READY_TRIES = 600;

const BASE = process.env.INKORA_BASE_BIN ?? "";

interface Start {
  median: number;
  p95: number;
  chosen: string;
}

/** One start on `home` with no acceleration switch: the pan's figures and what the host kept. */
async function panOnce(binary: string, home: string): Promise<Start> {
  const session = await Session.launch({ binary, env: { XDG_DATA_HOME: home, INKORA_GPU: "" } });
  try {
    const run = <T>(script: string, ...args: unknown[]) => session.executeAsync<T>(script, ...args);
    let canvas: unknown = null;
    for (let i = 0; i < READY_TRIES && !canvas; i++) canvas = await run(READY);
    if (!canvas) throw new Error("the board never became ready");
    await run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    const pan = await run<Gesture>(PAN, GESTURE_FRAMES, SETTLE_FRAMES);
    const file = join(home, "com.brenlow.inkora", "render-pace");
    const kept = existsSync(file) ? readFileSync(file, "utf8").trim().replace(/\n/g, "; ") : "";
    return { median: pan.moving.medianMs, p95: pan.moving.p95Ms, chosen: kept || "(nothing kept)" };
  } finally {
    await session.close().catch(() => {});
  }
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const f = (v: number) => v.toFixed(2);

const enabled = !!process.env.INKORA_BIN;
if (enabled) {
  const builds = [
    ["this build", process.env.INKORA_BIN!],
    ...(BASE && existsSync(BASE) ? [["today's build", BASE] as const] : []),
  ] as const;
  const lines: string[] = [];
  const figures: Record<string, Record<string, number>> = {};
  for (const [label, strokes] of [
    ["empty note", false],
    ["5,000 strokes", true],
  ] as const) {
    const text = JSON.stringify(benchDocument(strokes));
    const runs = new Map<string, { first: Start[]; later: Start[] }>();
    for (let r = 0; r < ROUNDS; r++) {
      // Interleaved, so a change in the machine's load falls on both builds alike.
      for (const [name, binary] of builds) {
        const home = mkdtempSync(join(tmpdir(), "inkora-first-"));
        try {
          const folder = join(home, "com.brenlow.inkora");
          mkdirSync(folder, { recursive: true });
          writeFileSync(join(folder, "boards.json"), text);
          const first = await panOnce(binary, home);
          const later = await panOnce(binary, home);
          const got = runs.get(name) ?? { first: [], later: [] };
          got.first.push(first);
          got.later.push(later);
          runs.set(name, got);
        } finally {
          rmSync(home, { recursive: true, force: true });
        }
      }
    }
    lines.push(`  ${label}:`);
    const key: Record<string, number> = {};
    for (const [name, got] of runs) {
      const first = median(got.first.map((s) => s.median));
      const later = median(got.later.map((s) => s.median));
      const ratio = first / later;
      key[`${name}: pan frame median first / later`] = Math.round(ratio * 100) / 100;
      lines.push(
        `    ${name}: pan frame median first start ${f(first)} ms / later start ${f(later)} ms → ${ratio.toFixed(2)} × (goal ≤ ${GOAL} ×${ratio <= GOAL ? ", met" : ", missed"}); p95 ${f(median(got.first.map((s) => s.p95)))} / ${f(median(got.later.map((s) => s.p95)))} ms`,
        `      kept after the first start: ${got.first.at(-1)!.chosen}`,
        `      kept after the later start: ${got.later.at(-1)!.chosen}`,
      );
    }
    const ours = runs.get("this build");
    const base = runs.get("today's build");
    if (ours && base) {
      const r = median(ours.first.map((s) => s.median)) / median(base.first.map((s) => s.median));
      key["first start pan median, this build / today's build"] = Math.round(r * 100) / 100;
      lines.push(`    first start pan frame median, this build / today's build: ${r.toFixed(2)} ×`);
    }
    figures[label] = key;
  }
  console.log(
    [
      `first start on a fresh data folder against a later start, host window, medians of ${ROUNDS} round(s):`,
      ...lines,
    ].join("\n"),
  );
  console.log(`figures ${JSON.stringify({ "first-start": figures })}`);
}

describe.skipIf(!enabled)("first start against a later start", () => {
  bench("figures above were measured in the window", () => {}, { iterations: 1, time: 0 });
});
