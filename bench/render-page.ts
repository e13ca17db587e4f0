// Page side of the board benchmarks: frames and pointer moves timed through the board canvas's
// own controller on a real 1920 × 1080 canvas. Every frame reads one pixel back so the raster
// work is inside the timing, not deferred past it.
import type { Item, Page } from "../web/document/model";
import { BoardController, type BoardProps } from "../web/engine/controller";
import { renderScene } from "../web/engine/render";

const W = 1920;
const H = 1080;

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
  move500Us: number;
  move10Us: number;
  moveRatio: number;
}

// A small deterministic generator, so every run draws the same board.
function lcg(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function strokes(n: number): Item[] {
  const rnd = lcg(7);
  const items: Item[] = [];
  for (let i = 0; i < n; i++) {
    let x = rnd() * W;
    let y = rnd() * H;
    const points: [number, number, number][] = [];
    for (let k = 0; k < 20; k++) {
      x += (rnd() - 0.5) * 12;
      y += (rnd() - 0.5) * 12;
      points.push([Math.round(x * 10) / 10, Math.round(y * 10) / 10, 0.5]);
    }
    items.push({ id: `s${i}`, kind: "pen", color: "ink", size: 3, pen: false, points });
  }
  return items;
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

/** Microseconds per pointer move that appends one point to a stroke of `length` points. */
function moveCost(length: number, strokesAtOnce: number, rounds: number): number {
  const c = controllerFor([]);
  for (let id = 1; id <= strokesAtOnce; id++)
    c.handlePointerDown(pointer("pointerdown", id, 0, id));
  for (let k = 1; k < length; k++) {
    for (let id = 1; id <= strokesAtOnce; id++)
      c.handlePointerMove(pointer("pointermove", id, k, id));
  }
  const events: PointerEvent[][] = [];
  for (let r = 0; r < rounds; r++) {
    const row: PointerEvent[] = [];
    for (let id = 1; id <= strokesAtOnce; id++)
      row.push(pointer("pointermove", id, length + r, id));
    events.push(row);
  }
  const times: number[] = [];
  for (const row of events) {
    const t0 = performance.now();
    for (const e of row) c.handlePointerMove(e);
    times.push(performance.now() - t0);
  }
  return (median(times) / strokesAtOnce) * 1000;
}

export function run(n = 5000): RenderFigures {
  const full = controllerFor(strokes(n));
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
  moveCost(10, 200, 5);
  const move500Us = moveCost(500, 400, 30);
  const move10Us = moveCost(10, 400, 30);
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
    move500Us,
    move10Us,
    moveRatio: move500Us / move10Us,
  };
}
