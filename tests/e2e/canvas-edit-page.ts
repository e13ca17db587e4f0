// Page side of the full-note edit tests: the board mounted with thousands of handwritten strokes,
// edits sent as the browser sends them, and each frame compared with the straightforward render
// of the state it should show (the select tool's frame drawn over it as the board draws it).
import { handwriting } from "../../bench/board-strokes";
import type { Item } from "../../web/document/model";
import { packPoints, toTriples } from "../../web/document/points";
import { translateItem } from "../../web/engine/shapes/bounds";
import { renderScene } from "../../web/engine/render/compose";
import type { Scene } from "../../web/engine/render/draw";
import {
  drawSelectionFrame,
  frameOf,
  pickItem,
  selectTolerance,
} from "../../web/engine/input/selection";
import { drawCost } from "../../web/engine/render/slice";
import { boardFrame, countBoardInputs } from "./board-marks";
import { mount } from "./canvas-page";

const view = { x: 0, y: 0, zoom: 1 };

const board = () => document.querySelector("canvas.board") as HTMLCanvasElement;
const items = () => window.__board.page.items;

// The stroke that is dragged and deleted: late in the note, so strokes lie below it and a few
// above (one of them crosses it), and short enough that its moving copy is drawn whole, as the
// straightforward render draws it (a long live stroke keeps a bitmap of its settled part, a
// seam's worth apart). Its small box makes a press pick it over the larger strokes there.
const TARGET = "target";
const TARGET_POINTS = 40;
// Strokes of the note drawn after it.
const ABOVE = 50;

const short = (
  id: string,
  color: string,
  length: number,
  at: (k: number) => [number, number],
): Item => ({
  id,
  kind: "pen",
  color,
  size: 12,
  pen: true,
  points: packPoints(
    Array.from({ length }, (_, k) => [...at(k), 0.3 + 0.4 * Math.abs(Math.sin(k / 7))]),
  ),
});

export function mountFull(n: number): void {
  const strokes = handwriting(n - 2, { screens: 1 });
  const target = short(TARGET, "#e5484d", TARGET_POINTS, (k) => [500 + k, 400 + Math.sin(k / 4)]);
  // Longer, so its box is the larger and the press still picks the target.
  const cross = short("cross", "#16a34a", 2 * TARGET_POINTS, (k) => [520, 360 + k]);
  strokes.splice(n - 2 - ABOVE, 0, target, cross);
  countBoardInputs();
  mount({ tool: "select" }, strokes);
}

function expected(live: Item[], hidden: string[], selected: Item | null): Uint8ClampedArray {
  const c = board();
  const out = document.createElement("canvas");
  out.width = c.width;
  out.height = c.height;
  const dpr = c.width / c.getBoundingClientRect().width;
  const scene: Scene = {
    items: items(),
    live,
    hidden: new Set(hidden),
    theme: "light",
    background: "plain",
    view,
    width: c.width / dpr,
    height: c.height / dpr,
    dpr,
    measure: { show: false, unit: "cm" },
  };
  const ctx = out.getContext("2d")!;
  renderScene(ctx, scene);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  if (selected) drawSelectionFrame(ctx, frameOf(selected, view));
  return ctx.getImageData(0, 0, out.width, out.height).data;
}

function differing(a: Uint8ClampedArray, b: Uint8ClampedArray): number {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
  return n;
}

const shown = () =>
  board().getContext("2d")!.getImageData(0, 0, board().width, board().height).data;

/** What drawing the whole note costs, in stroke points. */
export function notePoints(): number {
  return items().reduce((n, it) => n + drawCost(it), 0);
}

/** Bytes of the board's settled frame that differ from the straightforward render of its note. */
export async function settled(): Promise<number> {
  await boardFrame({ settled: true });
  return differing(shown(), expected([], [], null));
}

function pointer(type: string, x: number, y: number, buttons: number): void {
  const r = board().getBoundingClientRect();
  const init = { bubbles: true, pointerId: 1, pointerType: "mouse", isPrimary: true };
  board().dispatchEvent(
    new PointerEvent(type, {
      ...init,
      clientX: r.left + x,
      clientY: r.top + y,
      button: 0,
      buttons,
      pressure: buttons ? 0.5 : 0,
    }),
  );
}

export interface EditFrames {
  /** Bytes of the first frame after each step that differ from what it should show. */
  press: number;
  move: number;
  release: number;
  remove: number;
  /** The dragged item's place in the note (strokes lie above and below it), the items left. */
  index: number;
  left: number;
}

/**
 * Presses on the stroke in the middle of the note, drags it, lets go and deletes it, reading the
 * first frame after each step.
 */
export async function dragAndDelete(dx: number, dy: number): Promise<EditFrames> {
  const list = items();
  const target = list.find((i) => i.id === TARGET);
  if (target?.kind !== "pen") throw new Error("no stroke to press on");
  // A point of it where it is the topmost stroke, as the press picks.
  const at = toTriples(target.points)
    .map((p): [number, number] => [p[0], p[1]])
    .find((p) => pickItem(list, p[0], p[1], selectTolerance) === target);
  if (!at) throw new Error("the stroke lies under others everywhere");
  const orig = target;
  const index = list.indexOf(orig);
  // Each step's first frame: the one that took the pointer event in, and after the Delete key
  // (no board input) the first frame drawn since.
  pointer("pointerdown", at[0], at[1], 1);
  await boardFrame();
  const press = differing(shown(), expected([orig], [orig.id], orig));
  pointer("pointermove", at[0] + dx, at[1] + dy, 1);
  await boardFrame();
  const moved = translateItem(orig, dx, dy);
  const move = differing(shown(), expected([moved], [orig.id], moved));
  pointer("pointerup", at[0] + dx, at[1] + dy, 0);
  await boardFrame();
  const placed = items().find((i) => i.id === orig.id) ?? null;
  const release = differing(shown(), expected([], [], placed));
  const before = Number(board().dataset.frame);
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true }));
  await boardFrame({ after: before });
  const remove = differing(shown(), expected([], [], null));
  return { press, move, release, remove, index, left: items().length };
}
