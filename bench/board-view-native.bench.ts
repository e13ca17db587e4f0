// Start to the board view in the host window: from the host process's start until the rail, the
// dock and the board are all in the page, and until a stroke drawn then has been taken (the
// pointer's actions answered by the page), on an empty board and on one-note handwritten boards
// of about 20 and 45 MB; each build's first start on a freshly written board ("first") and a
// second start on the same file ("again"), this build against today's (INKORA_BASE_BIN) in the
// same run, interleaved. Needs INKORA_BIN and an X display; BOARD_VIEW_STROKES picks the boards.
// With GUARD=1 (bench/guard.ts), one build's first start on the 45 MB board.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";
import { oneNoteBoard } from "./first-save-doc";
import { guard, printGuardFigures } from "./guard";

const bin = process.env.INKORA_BIN;
const base = process.env.INKORA_BASE_BIN;
const RUNS = Number(process.env.BOARD_VIEW_RUNS ?? 3);
// 0: the empty board; 5,300 strokes: about 20 MB; 12,000: about 45 MB.
const STROKES = (process.env.BOARD_VIEW_STROKES ?? "0,5300,12000").split(",").map(Number);
const LARGE_STROKES = 12_000;
// Goals from start to the board view: the empty board, and the largest board (45 MB).
const EMPTY_GOAL_MS = 500;
const LARGE_GOAL_MS = 1500;
// Poll of the page; the grain of the figures.
const POLL_MS = 20;
// Today's build takes many seconds on 45 MB; far past that is a hang.
const OPEN_MS = 120_000;
// The clock of /proc: process start times are in its ticks.
const TICKS_PER_S = 100;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Seconds since boot, as /proc counts process start times. */
const uptimeMs = () => Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
function startedMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[19]) / TICKS_PER_S) * 1000;
}

const VIEW_SHOWN = `return !!(document.querySelector(".rail") && document.querySelector(".dock")
  && document.querySelector("canvas.board"));`;

interface Start {
  viewMs: number;
  strokeMs: number;
}

async function start(binary: string, home: string): Promise<Start> {
  const session = await Session.launch({
    binary,
    env: { XDG_DATA_HOME: home },
    waitForMount: false,
  });
  try {
    const host = session.hostPid()!;
    const began = startedMs(host);
    const deadline = Date.now() + OPEN_MS;
    while (!(await session.execute<boolean>(VIEW_SHOWN))) {
      if (Date.now() > deadline) throw new Error("the board view never showed");
      await sleep(POLL_MS);
    }
    const viewMs = uptimeMs() - began;
    await session.pointer([
      { type: "pointerMove", x: 700, y: 400 },
      { type: "pointerDown", button: 0 },
      ...Array.from({ length: 8 }, (_, i) => ({
        type: "pointerMove" as const,
        x: 700 + (i + 1) * 20,
        y: 400 + (i % 2) * 6,
        duration: 16,
      })),
      { type: "pointerUp", button: 0 },
    ]);
    return { viewMs, strokeMs: uptimeMs() - began };
  } finally {
    await session.close().catch(() => {});
  }
}

const median = (a: number[]) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)] ?? NaN;

type Figures = Record<"viewFirst" | "viewAgain" | "strokeFirst" | "strokeAgain", number[]>;
const figures = (): Figures => ({ viewFirst: [], viewAgain: [], strokeFirst: [], strokeAgain: [] });

/** `work` on a fresh data folder holding `text`, removed after. */
async function onFreshBoard<T>(text: string, work: (home: string) => Promise<T>): Promise<T> {
  const home = mkdtempSync(join(tmpdir(), "inkora-view-"));
  try {
    mkdirSync(join(home, "com.brenlow.inkora"));
    writeFileSync(join(home, "com.brenlow.inkora", "boards.json"), text);
    return await work(home);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

async function measure(binary: string, text: string, into: Figures): Promise<void> {
  await onFreshBoard(text, async (home) => {
    const first = await start(binary, home);
    const again = await start(binary, home);
    into.viewFirst.push(first.viewMs);
    into.strokeFirst.push(first.strokeMs);
    into.viewAgain.push(again.viewMs);
    into.strokeAgain.push(again.strokeMs);
  });
}

if (bin && guard) {
  // The guard's figure: the first start on a freshly written one-note board of about 45 MB.
  const { text } = oneNoteBoard(LARGE_STROKES);
  const first = await onFreshBoard(text, (home) => start(bin, home));
  printGuardFigures({ "host.boardView.45Ms": first.viewMs });
} else if (bin) {
  const lines = [
    `start to the board view (rail, dock, board) in the host window, medians of ${RUNS} runs, ` +
      `this build against ${base ?? "(no INKORA_BASE_BIN)"}:`,
  ];
  for (const strokes of STROKES) {
    const board =
      strokes === 0
        ? {
            text: '{"version":1,"theme":"light","current":0,"pages":[{"id":"e","background":"grid","items":[]}],"setupSkipped":true}',
            items: 0,
          }
        : oneNoteBoard(strokes);
    const now = figures();
    const before = figures();
    for (let i = 0; i < RUNS; i++) {
      if (base && i % 2 === 1) await measure(base, board.text, before);
      await measure(bin, board.text, now);
      if (base && i % 2 === 0) await measure(base, board.text, before);
    }
    const goal =
      strokes === 0 ? EMPTY_GOAL_MS : strokes >= LARGE_STROKES ? LARGE_GOAL_MS : undefined;
    lines.push(
      `  ${strokes === 0 ? "empty board" : `${strokes.toLocaleString("en")} strokes on one note`} ` +
        `(${(board.text.length / 1e6).toFixed(1)} MB)${goal ? `, goal ≤ ${goal} ms to the view` : ""}:`,
    );
    for (const key of Object.keys(now) as (keyof Figures)[]) {
      const a = median(now[key]);
      const b = median(before[key]);
      const what = key.startsWith("view") ? "to the view" : "to a stroke taken";
      const when = key.endsWith("First") ? "first start" : "again";
      lines.push(
        `    ${`${what}, ${when}`.padEnd(32)} ${a.toFixed(0).padStart(6)} ms` +
          (base ? ` (today's ${b.toFixed(0)} ms) → ${(a / b).toFixed(2)}× today's` : "") +
          `   each run: ${now[key].map(Math.round).join(", ")}` +
          (base ? ` / today's ${before[key].map(Math.round).join(", ")}` : ""),
      );
    }
  }
  console.log(lines.join("\n"));
}

describe.skipIf(!bin)("start to the board view in the host window", () => {
  bench("figures above were measured in the window", () => {}, { iterations: 1, time: 0 });
});
