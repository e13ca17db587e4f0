// Page side of the edit-frame benchmark: the board's controller on a 1920 × 1080 canvas with a
// note of handwriting, the select tool pressing on a stroke, dragging it, letting go and deleting
// it. Each step is timed from the input to the end of the frame that shows it (its pixels made),
// and that frame is compared with the straightforward render of the state it shows.
import type { Item, Page } from "../web/document/model";
import { BoardController, type BoardProps } from "../web/engine/input/controller";
import { renderScene } from "../web/engine/render/compose";
import { NoteViews } from "../web/engine/base/noteViews";
import { drawSelectionFrame } from "../web/engine/input/selection";
import { handwriting } from "./board-strokes";
import { movePoints, pointX, pointY } from "../web/document/points";

const W = 1920;
const H = 1080;
// The full note against a near-empty one.
export const FULL = 12_000;
export const EMPTY = 10;
// Rounds of press, drag, release, delete (and an undo to start again); the first warms up.
const ROUNDS = 12;
// The drag: one move this far, as a quick hand does.
const DRAG: [number, number] = [60, 35];
// Where the pressed stroke lies: in view, clear of the screen's edges.
const TARGET_AT: [number, number] = [900, 500];

export type Step = "press" | "move" | "release" | "delete";
const STEPS: Step[] = ["press", "move", "release", "delete"];

export interface NoteFigures {
  items: number;
  /** Screens of 1920 × 1080 the strokes spread over; the first is in view. */
  screens: number;
  /** Median ms from the input to the end of the frame that shows it. */
  median: Record<Step, number>;
  /** Frames of all rounds that differed from the straightforward render of their state. */
  wrong: number;
  frames: number;
}

export interface EditFigures {
  /** The full note crowded onto two screens (6,000 strokes in view), and spread over twelve. */
  dense: NoteFigures;
  spread: NoteFigures;
  empty: NoteFigures;
}

function median(v: number[]): number {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** The note: handwriting over some screens with the pressed stroke in the middle of the list. */
function note(n: number, screens: number): Item[] {
  const items = handwriting(n - 1, { seed: 21, prefix: "w", screens });
  const [target] = handwriting(1, { screens: 1, seed: 4, prefix: "target" });
  if (target?.kind !== "pen") throw new Error("the target is no stroke");
  const dx = TARGET_AT[0] - pointX(target.points, 0);
  const dy = TARGET_AT[1] - pointY(target.points, 0);
  const placed: Item = { ...target, points: movePoints(target.points, dx, dy, (v) => v) };
  items.splice(Math.floor(n / 2), 0, placed);
  return items;
}

function pointerEvent(type: string, x: number, y: number, buttons: number): PointerEvent {
  return new PointerEvent(type, {
    pointerId: 1,
    pointerType: "mouse",
    isPrimary: true,
    clientX: x,
    clientY: y,
    button: 0,
    buttons,
    pressure: buttons ? 0.5 : 0,
  });
}

function measure(n: number, screens: number): NoteFigures {
  const canvas = document.createElement("canvas");
  canvas.style.cssText = `position:fixed;left:0;top:0;width:${W}px;height:${H}px`;
  document.body.appendChild(canvas);
  const queue: (() => void)[] = [];
  const frames = {
    request: (cb: () => void) => queue.push(cb),
    cancel: () => {},
  };
  const start = note(n, screens);
  let page: Page = { id: "n", background: "grid", items: start };
  const board: BoardController = new BoardController(
    {
      page,
      theme: "light",
      tool: "select",
      color: "ink",
      size: 6,
      // As the application does: the new note reaches the board in the same task.
      onCommit: (edit) => setItems(edit(page.items)),
      views: new NoteViews(),
      measure: { show: false, unit: "cm" },
    } satisfies BoardProps,
    { setZoomLevel() {}, setShowArmHint() {}, setSelectedId() {} },
    frames,
    () => performance.now(),
    undefined,
    // Idle work is run below, between the rounds.
    () => () => {},
  );
  function setItems(items: Item[]): void {
    page = { ...page, items };
    board.props = { ...board.props, page };
    board.propsChanged();
    board.checkSelection();
  }
  const ctx = canvas.getContext("2d")!;
  const frame = () => {
    for (const cb of queue.splice(0)) cb();
    // The frame's pixels are made when they are read.
    ctx.getImageData(0, 0, 1, 1);
  };
  const settle = () => {
    while (queue.length > 0 || board.renderer.pending) frame();
    while (board.renderer.prepare(canvas));
  };
  board.canvas = canvas;
  board.resize(W, H, 1);
  settle();

  const check = document.createElement("canvas");
  check.width = W;
  check.height = H;
  const checkCtx = check.getContext("2d")!;
  const wrongFrame = (): boolean => {
    renderScene(checkCtx, board.scene());
    checkCtx.setTransform(1, 0, 0, 1, 0, 0);
    const f = board.selectionFrame();
    if (f) drawSelectionFrame(checkCtx, f);
    const a = ctx.getImageData(0, 0, W, H).data;
    const b = checkCtx.getImageData(0, 0, W, H).data;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return true;
    return false;
  };

  const times: Record<Step, number[]> = { press: [], move: [], release: [], delete: [] };
  let wrong = 0;
  let counted = 0;
  const at: [number, number] = [TARGET_AT[0] + 40, TARGET_AT[1]];
  const point = start[Math.floor(n / 2)]!;
  if (point.kind === "pen") {
    const mid = Math.floor(point.points.length / 2);
    at[0] = pointX(point.points, mid);
    at[1] = pointY(point.points, mid);
  }
  const inputs: Record<Step, () => void> = {
    press: () => board.handlePointerDown(pointerEvent("pointerdown", at[0], at[1], 1)),
    move: () =>
      board.handlePointerMove(pointerEvent("pointermove", at[0] + DRAG[0], at[1] + DRAG[1], 1)),
    release: () =>
      board.handlePointerUp(pointerEvent("pointerup", at[0] + DRAG[0], at[1] + DRAG[1], 0)),
    delete: () => board.handleDeleteKey(new KeyboardEvent("keydown", { key: "Delete" })),
  };
  for (let r = 0; r < ROUNDS; r++) {
    for (const step of STEPS) {
      const t = performance.now();
      inputs[step]();
      frame();
      const ms = performance.now() - t;
      if (r > 0) {
        times[step].push(ms);
        counted++;
        if (wrongFrame()) wrong++;
      }
      // Whatever the frame left to do is done before the next input, as a hand is slower.
      settle();
    }
    // Undo: the note as it was, for the next round.
    setItems(start);
    settle();
  }
  canvas.remove();
  const med = Object.fromEntries(STEPS.map((s) => [s, median(times[s])])) as Record<Step, number>;
  return { items: n, screens, median: med, wrong, frames: counted };
}

// Screens the full note's strokes spread over: crowded (each spot written over a few times), and
// a long lesson's board (1,000 strokes a screen).
const DENSE_SCREENS = 2;
const SPREAD_SCREENS = 12;

export function run(): EditFigures {
  const empty = measure(EMPTY, 1);
  const dense = measure(FULL, DENSE_SCREENS);
  const spread = measure(FULL, SPREAD_SCREENS);
  return { dense, spread, empty };
}
