// The board figures of one run on one page kind (Chromium or the host window): a note of 5,000
// handwritten strokes in view (and 2,000 more on the next screen, which a pan brings in) against
// an empty note, each document opened in a fresh page. Every figure is a ratio measured in this
// one run.
import type { BoardDocument } from "../web/document/model";
import { handwriting } from "./board-strokes";
import {
  LATENCY,
  LONG_STROKE,
  PAN,
  PINCH,
  QUIET,
  READY,
  TAP,
  WRITING,
  type FrameRun,
} from "./board-scripts";
import { toTriples } from "../web/document/points";

/** One open page with the document loaded; scripts get their arguments and a callback. */
export interface BoardPage {
  run<T>(script: string, ...args: unknown[]): Promise<T>;
  close(): Promise<void>;
}

export type OpenPage = (docText: string) => Promise<BoardPage>;

// Strokes in the first screen and on the one right of it.
const IN_VIEW = 5000;
const NEXT_SCREEN = 2000;
// Frames of each gesture, and frames after its release while the exact layers fill in.
const GESTURE_FRAMES = 90;
const SETTLE_FRAMES = 60;
// Writing: four seconds at 60 Hz of one-second strokes, so three or four autosaves fall inside.
const WRITING_FRAMES = 240;
const STROKE_FRAMES = 60;
// Pointer moves on a 1,000-point stroke against a 10-point one: timed frames per round, rounds.
const MOVE_FRAMES = 8;
const MOVE_ROUNDS = 6;
const LATENCY_SAMPLES = 120;
// The tap note: 10,000 handwritten strokes over two screens; rounds of edit, first tap, warm tap
// (moves and strokes alternate); frames left after an edit or a tap, so its own draws have passed.
const TAP_ITEMS = 10_000;
const TAP_ROUNDS = 6;
const TAP_GAP_FRAMES = 5;
// Taps land on strokes in this part of the first screen, clear of the rail and the dock.
const TAP_AREA = { minX: 300, maxX: 1600, minY: 150, maxY: 850 };
/** The pause the page must keep up with: a frame gap above it is a visible stall. */
export const STALL_MS = 50;
// A page counts as quiet after this many frames in a row no longer than QUIET_MS.
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
// Longest wait for quiet, in ms: inside the host driver's 30 s script limit.
const QUIET_MOST_MS = 15_000;

export function benchDocument(strokes: boolean): BoardDocument {
  const items = strokes
    ? [
        ...handwriting(IN_VIEW, { screens: 1, seed: 11, prefix: "v" }),
        ...handwriting(NEXT_SCREEN, { screens: 1, seed: 12, prefix: "n", left: 1920 }),
      ]
    : [];
  // The setup screen skipped, so the page opens on the board.
  return {
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: "bench", background: "grid", items }],
  };
}

export interface Gesture {
  moving: FrameRun;
  after: FrameRun;
}
export interface Writing extends FrameRun {
  saves: number;
  longestSaveMs: number;
}
interface Moves {
  medianMs: number;
  workMs: number;
}
interface Taps {
  firstMs: number;
  firstMaxMs: number;
  afterMoveMs: number;
  afterStrokeMs: number;
  warmMs: number;
  warmMaxMs: number;
  taps: number;
  missed: number;
}
export interface Latency {
  medianMs: number;
  p95Ms: number;
}

export interface NoteFigures {
  canvas: { w: number; h: number; dpr: number };
  pan: Gesture;
  pinch: Gesture;
  writing: Writing;
  latency: Latency;
  move10?: Moves;
  move1000?: Moves;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** The tap note, and for each round a point on three different strokes of its first screen. */
export function tapDocument(): { doc: BoardDocument; rounds: { x: number; y: number }[][] } {
  const items = handwriting(TAP_ITEMS, { screens: 2, seed: 21, prefix: "t" });
  const a = TAP_AREA;
  const points = items
    .map((it) =>
      it.kind === "pen" ? toTriples(it.points)[Math.floor(it.points.length / 2)]! : null,
    )
    .filter(
      (p) => p !== null && p[0] >= a.minX && p[0] <= a.maxX && p[1] >= a.minY && p[1] <= a.maxY,
    )
    .map((p) => ({ x: p![0], y: p![1] }));
  // Spread over the area, so no round taps where the one before edited.
  const step = Math.floor(points.length / (TAP_ROUNDS * 3));
  const rounds = Array.from({ length: TAP_ROUNDS }, (_, r) =>
    [0, 1, 2].map((k) => points[(r * 3 + k) * step]!),
  );
  const doc: BoardDocument = {
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: "taps", background: "grid", items }],
  };
  return { doc, rounds };
}

export async function ready(page: BoardPage): Promise<NoteFigures["canvas"]> {
  let canvas: NoteFigures["canvas"] | null = null;
  for (let i = 0; i < 600 && !canvas; i++) canvas = await page.run(READY);
  if (!canvas) throw new Error("the board never became ready");
  return canvas;
}

export async function tapFigures(open: OpenPage): Promise<Taps & { mb: number }> {
  const { doc, rounds } = tapDocument();
  const text = JSON.stringify(doc);
  const page = await open(text);
  try {
    await ready(page);
    await page.run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    const first: Record<string, number[]> = { move: [], stroke: [] };
    const warm: number[] = [];
    let missed = 0;
    for (const [r, points] of rounds.entries()) {
      const kind = r % 2 === 0 ? "move" : "stroke";
      const t = await page.run<{ firstMs: number; warmMs: number; missed: number }>(
        TAP,
        points,
        kind,
        TAP_GAP_FRAMES,
      );
      first[kind]!.push(t.firstMs);
      warm.push(t.warmMs);
      missed += t.missed;
    }
    const all = [...first.move!, ...first.stroke!];
    const taps: Taps = {
      firstMs: median(all),
      firstMaxMs: Math.max(...all),
      afterMoveMs: median(first.move!),
      afterStrokeMs: median(first.stroke!),
      warmMs: median(warm),
      warmMaxMs: Math.max(...warm),
      taps: all.length,
      missed,
    };
    return { ...taps, mb: text.length / 1e6 };
  } finally {
    await page.close();
  }
}

/** Pan and input to paint alone, on a freshly opened page: what the guard holds against a base. */
export async function panAndLatency(
  page: BoardPage,
): Promise<Pick<NoteFigures, "canvas" | "pan" | "latency">> {
  const canvas = await ready(page);
  const quiet = () => page.run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
  await quiet();
  const pan = await page.run<Gesture>(PAN, GESTURE_FRAMES, SETTLE_FRAMES);
  await quiet();
  const latency = await page.run<Latency>(LATENCY, LATENCY_SAMPLES);
  return { canvas, pan, latency };
}

export async function noteFigures(
  open: OpenPage,
  text: string,
  moves: boolean,
): Promise<NoteFigures> {
  const page = await open(text);
  try {
    const canvas = await ready(page);
    const quiet = () => page.run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    await quiet();
    const pan = await page.run<Gesture>(PAN, GESTURE_FRAMES, SETTLE_FRAMES);
    await quiet();
    const pinch = await page.run<Gesture>(PINCH, GESTURE_FRAMES, SETTLE_FRAMES);
    await quiet();
    const writing = await page.run<Writing>(WRITING, WRITING_FRAMES, STROKE_FRAMES);
    await quiet();
    const latency = await page.run<Latency>(LATENCY, LATENCY_SAMPLES);
    const out: NoteFigures = { canvas, pan, pinch, writing, latency };
    if (moves) {
      await quiet();
      out.move10 = await page.run<Moves>(LONG_STROKE, 10, MOVE_FRAMES, MOVE_ROUNDS);
      await quiet();
      out.move1000 = await page.run<Moves>(LONG_STROKE, 1000, MOVE_FRAMES, MOVE_ROUNDS);
    }
    return out;
  } finally {
    await page.close();
  }
}

const f = (v: number) => v.toFixed(2);
const x = (a: number, b: number) => `${(a / b).toFixed(2)} ×`;

/** The figures a spread over runs is taken of (tools/bench-spread.mjs reads the `figures` line). */
function keyFigures(full: NoteFigures, empty: NoteFigures, taps: Taps) {
  const r = (a: number, b: number) => Math.round((a / b) * 100) / 100;
  const ms = (v: number) => Math.round(v * 100) / 100;
  const gesture = (a: Gesture, b: Gesture) => ({
    ratio: r(a.moving.medianMs, b.moving.medianMs),
    medianMs: ms(a.moving.medianMs),
    emptyMedianMs: ms(b.moving.medianMs),
    afterMaxMs: ms(a.after.maxMs),
  });
  return {
    pan: gesture(full.pan, empty.pan),
    pinch: gesture(full.pinch, empty.pinch),
    writing: {
      ratio: r(full.writing.maxMs, empty.writing.maxMs),
      maxMs: ms(full.writing.maxMs),
      emptyMaxMs: ms(empty.writing.maxMs),
    },
    latency: {
      addedMedianMs: ms(full.latency.medianMs - empty.latency.medianMs),
      addedP95Ms: ms(full.latency.p95Ms - empty.latency.p95Ms),
    },
    moves: {
      ratio: r(empty.move1000!.medianMs, empty.move10!.medianMs),
      workRatio: r(empty.move1000!.workMs, empty.move10!.workMs),
    },
    tap: {
      ratio: r(taps.firstMs, taps.warmMs),
      firstMs: ms(taps.firstMs),
      warmMs: ms(taps.warmMs),
    },
  };
}

/** The figures as lines to read; `key` names the page kind in the `figures` line. */
export async function boardFigures(open: OpenPage, where: string, key: string): Promise<string> {
  const fullText = JSON.stringify(benchDocument(true));
  const emptyText = JSON.stringify(benchDocument(false));
  const full = await noteFigures(open, fullText, false);
  const empty = await noteFigures(open, emptyText, true);
  const taps = await tapFigures(open);
  const mb = (fullText.length / 1e6).toFixed(1);
  const c = full.canvas;
  const gesture = (name: string, a: Gesture, b: Gesture) => [
    `  ${name}: frame interval median ${f(a.moving.medianMs)} / ${f(b.moving.medianMs)} ms → ${x(a.moving.medianMs, b.moving.medianMs)} (goal ≤ 1.5×);` +
      ` p95 ${f(a.moving.p95Ms)} / ${f(b.moving.p95Ms)} ms; work in the frame ${f(a.moving.workMs)} / ${f(b.moving.workMs)} ms`,
    `    longest gap moving ${f(a.moving.maxMs)} ms, after the release while the exact frame fills in ${f(a.after.maxMs)} ms (empty ${f(b.after.maxMs)} ms; goal ≤ ${STALL_MS} ms)`,
  ];
  const w = full.writing;
  const we = empty.writing;
  const m10 = empty.move10!;
  const m1000 = empty.move1000!;
  console.log(`figures ${JSON.stringify({ [key]: keyFigures(full, empty, taps) })}`);
  return [
    `board in ${where}, ${c.w} × ${c.h} css px at dpr ${c.dpr}; full note: ${IN_VIEW} handwritten strokes in view` +
      ` + ${NEXT_SCREEN} on the next screen (100–300 points, varying pressure; ${mb} MB document); figures full / empty note:`,
    ...gesture("pan", full.pan, empty.pan),
    ...gesture("pinch", full.pinch, empty.pinch),
    `  writing during autosaves: longest frame gap ${f(w.maxMs)} / ${f(we.maxMs)} ms → ${x(w.maxMs, we.maxMs)} (goal ≤ 1.5×, none above ${STALL_MS} ms);` +
      ` ${w.saves} / ${we.saves} saves, longest hand-over ${f(w.longestSaveMs)} / ${f(we.longestSaveMs)} ms`,
    `  input to paint: median ${f(full.latency.medianMs)} / ${f(empty.latency.medianMs)} ms, p95 ${f(full.latency.p95Ms)} / ${f(empty.latency.p95Ms)} ms` +
      ` → +${f(full.latency.medianMs - empty.latency.medianMs)} / +${f(full.latency.p95Ms - empty.latency.p95Ms)} ms (goal: no more than one frame added)`,
    `  pointer moves on one stroke, 1,000 points / 10 points: frame interval ${f(m1000.medianMs)} / ${f(m10.medianMs)} ms → ${x(m1000.medianMs, m10.medianMs)} (goal ≤ 1.5×);` +
      ` work in the frame, live outline included, ${f(m1000.workMs)} / ${f(m10.workMs)} ms → ${x(m1000.workMs, m10.workMs)}`,
    `  select tap on ${TAP_ITEMS.toLocaleString("en")} handwritten strokes (${taps.mb.toFixed(1)} MB), pointerdown to the frame showing the selection:` +
      ` first tap after an edit ${f(taps.firstMs)} ms (after a move ${f(taps.afterMoveMs)}, after a stroke ${f(taps.afterStrokeMs)}, longest ${f(taps.firstMaxMs)})` +
      ` / warm tap ${f(taps.warmMs)} ms (longest ${f(taps.warmMaxMs)}) → ${x(taps.firstMs, taps.warmMs)} (reported; ${taps.taps} taps each${taps.missed ? `, ${taps.missed} frames without the selection` : ""})`,
  ].join("\n");
}
