// Page side of the board benchmarks: frames and pointer moves timed through the board canvas's
// own controller on a real 1920 × 1080 canvas. Every frame reads one pixel back so the raster
// work is inside the timing, not deferred past it.
import type { Item, Page } from "../web/document/model";
import { BoardController, type BoardProps } from "../web/engine/controller";
import { renderScene } from "../web/engine/render";
import { clockStep } from "./clock";
import { BOARD_H, BOARD_W, boardStrokes } from "./board-strokes";
export { clockStep };

const W = BOARD_W;
const H = BOARD_H;

export interface RenderFigures {
  strokes: number;
  liveFullMs: number;
  liveEmptyMs: number;
  liveRatio: number;
  plainFullMs: number;
  panFullMs: number;
  panEmptyMs: number;
  panRatio: number;
  commitFullMs: number;
  commitEmptyMs: number;
}

function controllerFor(items: Item[]): BoardController {
  const page: Page = { id: "bench", background: "grid", items };
  const props: BoardProps = {
    page,
    theme: "light",
    tool: "pen",
    color: "#2563eb",
    size: 6,
    onCommit: () => {},
    viewportRef: { current: { view: { x: 0, y: 0, zoom: 1 }, width: W, height: H } },
    measure: { show: false, unit: "cm" },
  };
  const ui = { setZoomLevel: () => {}, setShowArmHint: () => {}, setSelectedId: () => {} };
  // Frames are driven by hand; a pending request is simply never run.
  const c = new BoardController(props, ui, { request: () => 1, cancel: () => {} });
  const canvas = document.createElement("canvas");
  c.canvas = canvas;
  c.resize(W, H, 1);
  return c;
}

function pointer(type: string, id: number, x: number, y: number): PointerEvent {
  return new PointerEvent(type, {
    pointerId: id,
    clientX: x,
    clientY: y,
    button: 0,
    buttons: 1,
    pointerType: "mouse",
    pressure: 0.5,
  });
}

function flush(c: BoardController): void {
  c.canvas!.getContext("2d")!.getImageData(0, 0, 1, 1);
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** Median frame time while a stroke grows by one point per frame. */
function liveFrames(c: BoardController, frames: number): number {
  c.handlePointerDown(pointer("pointerdown", 1, 400, 400));
  const times: number[] = [];
  for (let i = 0; i < frames; i++) {
    c.handlePointerMove(pointer("pointermove", 1, 400 + i * 3, 400 + Math.sin(i / 5) * 40));
    c.frame = 0;
    const t0 = performance.now();
    c.draw();
    flush(c);
    times.push(performance.now() - t0);
  }
  c.handlePointerUp(pointer("pointerup", 1, 0, 0));
  return median(times.slice(5));
}

/** The same live-stroke frame drawn without the committed-layer cache. */
function plainFrames(c: BoardController, frames: number): number {
  c.handlePointerDown(pointer("pointerdown", 1, 400, 400));
  const ctx = c.canvas!.getContext("2d")!;
  const times: number[] = [];
  for (let i = 0; i < frames; i++) {
    c.handlePointerMove(pointer("pointermove", 1, 400 + i * 3, 400));
    const t0 = performance.now();
    renderScene(ctx, c.scene());
    flush(c);
    times.push(performance.now() - t0);
  }
  c.actions.clear();
  return median(times.slice(2));
}

/** Median frame time while the view moves one pixel per frame. */
function panFrames(c: BoardController, frames: number): number {
  const times: number[] = [];
  for (let i = 0; i < frames; i++) {
    c.views.set("bench", { x: -i, y: -i / 2, zoom: 1 });
    const t0 = performance.now();
    c.draw();
    flush(c);
    times.push(performance.now() - t0);
  }
  return median(times.slice(2));
}

/** Median frame time right after a stroke is appended to the note (one commit per frame). */
function commitFrames(c: BoardController, frames: number): number {
  const times: number[] = [];
  for (let i = 0; i < frames; i++) {
    const page = c.props.page;
    const stroke: Item = {
      id: `c${i}`,
      kind: "pen",
      color: "ink",
      size: 6,
      pen: false,
      points: [
        [100 + i * 5, 100, 0.5],
        [300 + i * 5, 160, 0.5],
      ],
    };
    c.props = { ...c.props, page: { ...page, items: [...page.items, stroke] } };
    const t0 = performance.now();
    c.draw();
    flush(c);
    times.push(performance.now() - t0);
  }
  return median(times);
}

// Pointer moves: strokes growing at once, and moves each gets in one timed sample. Strokes start
// afresh every round, so a 10-point stroke stays at 10–20 points while it is timed; a sample of
// 40,000 moves keeps the page clock's 0.1 ms step well under 1 % of it.
const MOVE_STROKES = 4000;
const MOVE_STEPS = 10;

/** Starts `strokes` pen strokes of `length` points each on `c`; the next move appends a point. */
function startStrokes(c: BoardController, length: number, strokes: number): void {
  for (let id = 1; id <= strokes; id++) c.handlePointerDown(pointer("pointerdown", id, 0, id));
  for (let k = 1; k < length; k++) {
    for (let id = 1; id <= strokes; id++) c.handlePointerMove(pointer("pointermove", id, k, id));
  }
}

function endStrokes(c: BoardController, strokes: number): void {
  for (let id = 1; id <= strokes; id++) c.handlePointerUp(pointer("pointerup", id, 0, id));
}

// One board per stroke length, kept from round to round.
const moveControllers = new Map<number, BoardController>();
// The sample being set up: its controller, its stroke count and the timed moves, made in advance.
let pending: { c: BoardController; strokes: number; events: PointerEvent[] } | null = null;

/**
 * Sets up one sample: `strokes` fresh strokes of `length` points and `steps` further moves on each,
 * to be timed by `timeMoves`. The bench collects garbage in between, so the set-up's garbage is
 * not swept inside the timing.
 */
export function prepareMoves(length: number, strokes = MOVE_STROKES, steps = MOVE_STEPS): void {
  let c = moveControllers.get(length);
  if (!c) moveControllers.set(length, (c = controllerFor([])));
  startStrokes(c, length, strokes);
  const events: PointerEvent[] = [];
  for (let k = 0; k < steps; k++) {
    for (let id = 1; id <= strokes; id++) events.push(pointer("pointermove", id, length + k, id));
  }
  pending = { c, strokes, events };
}

/** Milliseconds of the prepared sample's moves; its strokes are ended afterwards. */
export function timeMoves(): number {
  if (!pending) throw new Error("no sample prepared");
  const { c, strokes, events } = pending;
  pending = null;
  const t0 = performance.now();
  for (const e of events) c.handlePointerMove(e);
  const ms = performance.now() - t0;
  endStrokes(c, strokes);
  return ms;
}

export interface MoveFigures {
  move500Us: number;
  move10Us: number;
  /** Long over short, per round. */
  moveRatios: number[];
  movesPerSample: number;
  /** Points the strokes grow through while timed: short from, short to, long from, long to. */
  moveLengths: number[];
  /** Shortest sample, in ms: the clock step is to be read against it. */
  shortestSampleMs: number;
  clockMs: number;
}

/** Per-move figures from the rounds' samples (ms) of each length. */
export function moveFigures(s10: number[], s500: number[], clockMs: number): MoveFigures {
  const moves = MOVE_STROKES * MOVE_STEPS;
  return {
    move500Us: (median(s500) / moves) * 1000,
    move10Us: (median(s10) / moves) * 1000,
    moveRatios: s500.map((v, i) => v / s10[i]!),
    movesPerSample: moves,
    moveLengths: [10, 10 + MOVE_STEPS, 500, 500 + MOVE_STEPS],
    shortestSampleMs: Math.min(...s10, ...s500),
    clockMs,
  };
}

export function run(n = 5000): RenderFigures {
  const full = controllerFor(boardStrokes(n));
  const empty = controllerFor([]);
  // Warm both: outlines cached, layers allocated.
  liveFrames(full, 5);
  liveFrames(empty, 5);
  const liveFullMs = liveFrames(full, 60);
  const liveEmptyMs = liveFrames(empty, 60);
  const plainFullMs = plainFrames(full, 8);
  const panFullMs = panFrames(full, 20);
  const panEmptyMs = panFrames(empty, 20);
  const commitFullMs = commitFrames(full, 20);
  const commitEmptyMs = commitFrames(empty, 20);
  return {
    strokes: n,
    liveFullMs,
    liveEmptyMs,
    liveRatio: liveFullMs / liveEmptyMs,
    plainFullMs,
    panFullMs,
    panEmptyMs,
    panRatio: panFullMs / panEmptyMs,
    commitFullMs,
    commitEmptyMs,
  };
}
