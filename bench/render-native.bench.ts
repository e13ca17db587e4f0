// Board frames and pointer moves in the real host window (WebKit), one run: a live-stroke frame on
// a note of 5,000 visible strokes against an empty note, a pan frame likewise, and the work of one
// pointer move on a 500-point stroke against a 10-point one. Needs INKORA_BIN and an X display.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";
import {
  CANVAS_READY,
  CLOCK_STEP,
  IDLE_INTERVAL,
  LIVE_STROKE,
  MOVE_END,
  MOVE_GROW,
  MOVE_ROUND,
  MOVE_START,
  PAN,
  type FrameFigures,
} from "./render-native-page";
import { boardStrokes } from "./board-strokes";

// Committed strokes on the full note, all inside the first screen.
const STROKES = 5000;
// Frames per run, and the first ones left out while caches and layers settle.
const FRAMES = 65;
const SKIP = 5;
// A pan frame on the full note redraws every stroke; fewer of them keep a run inside the
// driver's 30 s script limit even with acceleration on (software GL here).
const PAN_FRAMES = 30;
// Strokes of each length growing at once, and moves each gets per timed sample: 20,000 moves a
// sample keep a whole-ms clock step near 1 % of it or less. Strokes are not restarted between
// rounds (ending one commits it to the note), so the lengths reached are printed.
const MOVE_STROKES = 5000;
const MOVE_STEPS = 4;
// Timed rounds, the two lengths alternating; the median of each is reported.
const MOVE_ROUNDS = 5;
// Untimed moves per script while the strokes grow, well inside the driver's script limit.
const MOVE_GROW_BUDGET = 250_000;
// Autosave waits 600 ms after a change; let it finish before the next figure.
const SETTLE_MS = 1500;

type Canvas = { w: number; h: number; bw: number; bh: number; dpr: number };

const boardsFile = (home: string) => join(home, "com.brenlow.inkora", "boards.json");

/** Items of the saved note: shows that the synthetic strokes reached the board. */
function savedItems(home: string): number {
  const doc = JSON.parse(readFileSync(boardsFile(home), "utf8")) as { pages: { items: [] }[] };
  return doc.pages[0]?.items.length ?? 0;
}

/** A data folder whose stored board holds one note with `n` strokes. */
function dataHome(n: number): string {
  const home = mkdtempSync(join(tmpdir(), "inkora-render-"));
  const folder = join(home, "com.brenlow.inkora");
  mkdirSync(folder, { recursive: true });
  const doc = {
    version: 1,
    theme: "light",
    current: 0,
    pages: [{ id: "bench", background: "grid", items: boardStrokes(n) }],
  };
  writeFileSync(boardsFile(home), JSON.stringify(doc));
  return home;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface NoteFigures {
  canvas: Canvas;
  clockMs: number;
  idleMs: number;
  live: FrameFigures;
  pan: FrameFigures;
  move500Us?: number;
  move10Us?: number;
  /** Long over short, per round: the rounds' overall pace varies more than their ratio. */
  moveRatios?: number[];
  shortestSampleMs?: number;
  /** Lengths of the short and the long strokes at the last timed move. */
  moveLengths?: number[];
}

async function measure(n: number, moves: boolean): Promise<NoteFigures> {
  const home = dataHome(n);
  let session: Session | undefined;
  try {
    session = await Session.launch({ env: { XDG_DATA_HOME: home } });
    const s = session;
    const canvas = (await s.waitFor(() => s.execute<Canvas | null>(CANVAS_READY), 30_000))!;
    // The first draws of the loaded board and its first save.
    await sleep(SETTLE_MS);
    const clockMs = await s.execute<number>(CLOCK_STEP);
    const idleMs = await s.executeAsync<number>(IDLE_INTERVAL, FRAMES);
    await s.executeAsync<FrameFigures>(LIVE_STROKE, SKIP, SKIP);
    await sleep(SETTLE_MS);
    const live = await s.executeAsync<FrameFigures>(LIVE_STROKE, FRAMES, SKIP);
    await sleep(SETTLE_MS);
    // The warm-up stroke and the timed one were committed and saved, so the frames drew them.
    const saved = savedItems(home);
    if (saved !== n + 2) throw new Error(`expected ${n + 2} saved items, found ${saved}`);
    const pan = await s.executeAsync<FrameFigures>(PAN, PAN_FRAMES, SKIP);
    const figures: NoteFigures = { canvas, clockMs, idleMs, live, pan };
    if (moves) {
      await s.execute(MOVE_START, 10, 500, MOVE_STROKES);
      while ((await s.execute<number>(MOVE_GROW, MOVE_GROW_BUDGET)) > 0);
      const short: number[] = [];
      const long: number[] = [];
      let lengths: number[] = [];
      for (let r = 0; r < MOVE_ROUNDS; r++) {
        const round = await s.execute<{ ms: [number, number]; lengths: number[] }>(
          MOVE_ROUND,
          MOVE_STEPS,
          r,
        );
        short.push(round.ms[0]);
        long.push(round.ms[1]);
        lengths = round.lengths;
      }
      await s.execute(MOVE_END);
      const moveCount = MOVE_STROKES * MOVE_STEPS;
      figures.moveRatios = long.map((v, i) => v / short[i]!);
      figures.move10Us = (median(short) / moveCount) * 1000;
      figures.move500Us = (median(long) / moveCount) * 1000;
      figures.shortestSampleMs = Math.min(...short, ...long);
      figures.moveLengths = lengths;
    }
    return figures;
  } finally {
    await session?.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

const enabled = !!process.env.INKORA_BIN;

if (enabled) {
  const full = await measure(STROKES, false);
  const empty = await measure(0, true);
  const f = (v: number) => v.toFixed(3);
  const r = (a: number, b: number) => (a / b).toFixed(2);
  const c = full.canvas;
  const move500 = empty.move500Us!;
  const move10 = empty.move10Us!;
  const moveRatios = empty.moveRatios!;
  const [len10, len500] = empty.moveLengths!;
  const clockShare = (100 * empty.clockMs) / empty.shortestSampleMs!;
  console.log(
    [
      `board frames in the host window, canvas ${c.w} × ${c.h} css px (${c.bw} × ${c.bh} device px),` +
        ` ${STROKES} committed strokes in view; clock step ${full.clockMs.toFixed(3)} ms:`,
      `  live-stroke frame, full note      ${f(full.live.drawMs)} ms`,
      `  live-stroke frame, empty note     ${f(empty.live.drawMs)} ms  → ${r(full.live.drawMs, empty.live.drawMs)} × (goal ≤ 1.5×)`,
      `  pan frame, full note              ${f(full.pan.drawMs)} ms`,
      `  pan frame, empty note             ${f(empty.pan.drawMs)} ms  → ${r(full.pan.drawMs, empty.pan.drawMs)} × (reported)`,
      `frame interval (whole frame as the page sees it; idle window ${f(full.idleMs)} / ${f(empty.idleMs)} ms):`,
      `  live stroke, full / empty note    ${f(full.live.intervalMs)} / ${f(empty.live.intervalMs)} ms  → ${r(full.live.intervalMs, empty.live.intervalMs)} ×`,
      `  pan, full / empty note            ${f(full.pan.intervalMs)} / ${f(empty.pan.intervalMs)} ms  → ${r(full.pan.intervalMs, empty.pan.intervalMs)} ×`,
      `pointer move appending one point (event dispatch on the canvas, handlers included;` +
        ` ${MOVE_STROKES * MOVE_STEPS} moves per sample, median of ${MOVE_ROUNDS} rounds;` +
        ` clock step ${f(empty.clockMs)} ms = ${clockShare.toFixed(2)} % of the shortest sample):`,
      `  500-point stroke (500–${len500} points)   ${move500.toFixed(3)} µs`,
      `  10-point stroke (10–${len10} points)      ${move10.toFixed(3)} µs  → ${median(moveRatios).toFixed(2)} × (goal ≤ 1.5×;` +
        ` rounds ${moveRatios.map((v) => v.toFixed(2)).join(", ")})`,
    ].join("\n"),
  );
}

describe.skipIf(!enabled)("board canvas in the host window", () => {
  bench(
    "figures above were measured in the page; this times one start of the window",
    async () => {
      const home = dataHome(0);
      const s = await Session.launch({ env: { XDG_DATA_HOME: home } });
      await s.close();
      rmSync(home, { recursive: true, force: true });
    },
    { iterations: 1, time: 0 },
  );
});
