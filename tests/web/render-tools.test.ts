// Drawing tools as state machines: what a press builds, how moves extend it, what a release commits.
import { describe, expect, test } from "vitest";
import type { AngleItem, Item, StrokeItem } from "../../web/document/model";
import { packPoints, toTriples } from "../../web/document/points";
import { removeById, replaceById, type PointerAction } from "../../web/engine/input/pointerActions";
import { gestureAt, type Gesture } from "../../web/engine/input/tools";
import type { ReleaseResult } from "../../web/engine/input/tools/gesture";
import type { Tool } from "../../web/engine/input/tool";
import { angleItem } from "./fixtures";
import { pointerAt, testBoard, type TestBoard } from "./gesture-board";

interface PressOver {
  // Tables name tools as plain strings, some of them no tool at all.
  tool?: string;
  button?: number;
  pointerType?: string;
  pressure?: number;
  world?: [number, number];
  screen?: [number, number];
  pendingAngle?: AngleItem | null;
  items?: Item[];
}

// Each record a press starts, with its gesture and the board it was pressed on.
const held = new WeakMap<PointerAction, { gesture: Gesture; board: TestBoard }>();

function press(over: PressOver): PointerAction | null {
  const { tool = "pen", button = 0, pointerType = "mouse", pressure = 0.5, items = [] } = over;
  const { world = [10.04, 10.05], screen = [1, 2], pendingAngle = null } = over;
  const board = testBoard({ tool: tool as Tool, items });
  board.pendingAngle = pendingAngle;
  const p = {
    pointerId: 1,
    button,
    pointerType,
    pressure,
    world,
    screen: { x: screen[0], y: screen[1] },
  };
  const gesture = gestureAt(board, p);
  if (!gesture?.action) return null;
  held.set(gesture.action, { gesture, board });
  return gesture.action;
}

/** A move to world point (x, y), seen at `zoom`. */
function move(a: PointerAction, x: number, y: number, pressure = 0.5, zoom = 1): void {
  const { gesture, board } = held.get(a)!;
  board.zoom = zoom;
  gesture.move(board, pointerAt(x * zoom, y * zoom, pressure));
}

/** The release at the origin under `tool` (the tool pressed unless told) over the note `items`. */
function release(a: PointerAction, tool?: string, items: Item[] = []): ReleaseResult {
  const { gesture, board } = held.get(a)!;
  board.zoom = 1;
  board.items = items;
  if (tool !== undefined) board.tool = tool as Tool;
  const commits = board.commits.length;
  const waits = board.waits.length;
  gesture.up(board, pointerAt(0, 0));
  const res: ReleaseResult = {};
  if (board.waits.length > waits) res.pendingAngle = board.waits[board.waits.length - 1];
  if (board.commits.length > commits) res.edit = board.commits[board.commits.length - 1];
  return res;
}

const waiting = angleItem([0, 0], [100, 0], [0, 0], { id: "ang" });

describe("press", () => {
  test.each([
    {
      what: "eraser tool",
      over: { tool: "eraser" },
      type: "erase",
      item: { kind: "erase", size: 36 },
    },
    {
      what: "a pen's eraser end with the pen tool",
      over: { button: 5, pointerType: "pen" },
      type: "erase",
      item: { kind: "erase", size: 36, points: [[10, 10.1]] },
    },
    {
      what: "mouse pen",
      over: {},
      type: "item",
      item: { kind: "pen", pen: false, points: [[10, 10.1, 0.5]] },
    },
    {
      what: "stylus keeps the press pressure exactly",
      over: { pointerType: "pen", pressure: 0.3371 },
      type: "item",
      item: { kind: "pen", pen: true, points: [[10, 10.1, 0.3371]] },
    },
    {
      what: "stylus without pressure counts as a finger",
      over: { pointerType: "pen", pressure: 0 },
      type: "item",
      item: { pen: false, points: [[10, 10.1, 0.5]] },
    },
    {
      what: "highlighter",
      over: { tool: "highlighter" },
      type: "item",
      item: { kind: "highlighter" },
    },
    {
      what: "magic pen draws a pen stroke",
      over: { tool: "magic" },
      type: "item",
      item: { kind: "pen" },
    },
    {
      what: "catalogue shape",
      over: { tool: "rect" },
      type: "item",
      item: { kind: "rect", a: [10, 10.1], b: [10, 10.1], color: "#2563eb", size: 6 },
    },
    {
      what: "first angle drag",
      over: { tool: "angle" },
      type: "angle",
      item: { kind: "angle", v: [10, 10.1], a: [10, 10.1], b: [10, 10.1] },
    },
  ])("$what", ({ over, type, item }) => {
    const a = press(over);
    expect(a?.type).toBe(type);
    // Compared as the board stores it: a stroke's points as a list of triples.
    expect(a && JSON.parse(JSON.stringify(a.item))).toMatchObject(item);
  });

  test.each(["select", "hand", "laser"])("%s starts nothing", (tool) => {
    expect(press({ tool })).toBeNull();
  });

  test("ink records keep their fields in document order", () => {
    expect(Object.keys(press({})!.item)).toEqual(["id", "kind", "color", "size", "pen", "points"]);
    expect(Object.keys(press({ tool: "rect" })!.item)).toEqual([
      "id",
      "kind",
      "color",
      "size",
      "a",
      "b",
    ]);
  });

  test("the second angle drag keeps the waiting angle's id and snaps from anywhere", () => {
    const a = press({ tool: "angle", pendingAngle: waiting, world: [3, 200] });
    expect(a).toMatchObject({
      type: "angle",
      stage: 2,
      item: { id: "ang", v: [0, 0], a: [100, 0] },
    });
    // Straight down from the vertex is a right angle to the first arm.
    expect((a!.item as AngleItem).b).toEqual([0, 200]);
  });
});

describe("moves", () => {
  test("ink points are spaced 0.6 screen px apart, pressures by pointer kind", () => {
    const mouse = press({})!;
    move(mouse, 10.3, 10.1, 0.9); // 0.3 from the last point: skipped
    move(mouse, 10.7, 10.1, 0.9);
    expect(toTriples((mouse.item as StrokeItem).points)).toEqual([
      [10, 10.1, 0.5],
      [10.7, 10.1, 0.5],
    ]);
    const stylus = press({ pointerType: "pen", pressure: 0.2 })!;
    move(stylus, 20.04, 10, 0.456);
    move(stylus, 30, 10, 0.999);
    expect(toTriples((stylus.item as StrokeItem).points).map((p) => p[2])).toEqual([0.2, 0.46, 1]);
    // At zoom 4 the spacing is 0.15 world units.
    const zoomed = press({ world: [0, 0] })!;
    move(zoomed, 0.1, 0, 0.5, 4);
    move(zoomed, 0.2, 0, 0.5, 4);
    expect((zoomed.item as StrokeItem).points).toHaveLength(2);
  });

  test("the eraser spaces points 1 screen px apart but always follows on screen", () => {
    const e = press({ tool: "eraser", world: [0, 0], screen: [0, 0] })!;
    move(e, 0.5, 0);
    expect(e).toMatchObject({ screen: [0.5, 0], item: { points: [[0, 0]] } });
    move(e, 1.04, 0);
    expect(e.item).toMatchObject({
      points: [
        [0, 0],
        [1, 0],
      ],
    });
  });

  test.each([
    { tool: "square", to: [30, 10], b: [30, 30] },
    { tool: "rect", to: [30.04, 10.06], b: [30, 10.1] },
    { tool: "circle", to: [-5, 20], b: [-20, 20] },
  ])("a $tool dragged to $to ends at $b", ({ tool, to, b }) => {
    const a = press({ tool, world: [0, 0] })!;
    move(a, to[0]!, to[1]!);
    expect(a.item).toMatchObject({ a: [0, 0], b });
  });
});

describe("release", () => {
  const pen: Item = {
    id: "p",
    kind: "pen",
    color: "ink",
    size: 6,
    pen: false,
    points: packPoints([[0, 0, 0.5]]),
  };
  const onlyErase: Item = { id: "e", kind: "erase", size: 36, points: [[0, 0]] };

  function released(a: PointerAction, items: Item[] = []) {
    const res = release(a, undefined, items);
    return { ...res, added: res.edit ? res.edit(items).slice(items.length) : [] };
  }

  test.each([
    { what: "rect of 2.9", tool: "rect", to: [2.9, 0], kept: false },
    { what: "rect of 3", tool: "rect", to: [3, 0], kept: true },
    { what: "line of 2.97 diagonally", tool: "line", to: [2.1, 2.1], kept: false },
    { what: "line of 3.11 diagonally", tool: "line", to: [2.2, 2.2], kept: true },
    { what: "pen tap", tool: "pen", to: null, kept: true },
  ])("$what kept: $kept", ({ tool, to, kept }) => {
    const a = press({ tool, world: [0, 0] })!;
    if (to) move(a, to[0]!, to[1]!);
    expect(released(a).added).toEqual(kept ? [a.item] : []);
  });

  test.each([
    { what: "empty note", items: [], kept: false },
    { what: "note of erase strokes", items: [onlyErase], kept: false },
    { what: "note with a pen stroke", items: [pen], kept: true },
  ])("an eraser stroke on an $what is kept: $kept", ({ items, kept }) => {
    const a = press({ tool: "eraser" })!;
    expect(released(a, items).added).toHaveLength(kept ? 1 : 0);
  });

  test.each([
    { arm: 12, waits: false },
    { arm: 12.1, waits: true },
  ])("a first arm of $arm waits: $waits", ({ arm, waits }) => {
    const a = press({ tool: "angle", world: [0, 0] })!;
    move(a, arm, 0);
    const res = released(a);
    expect(res.added).toEqual([]);
    expect(res.pendingAngle).toBe(waits ? a.item : null);
  });

  test.each([
    { to: [0, 11.9], placed: false },
    { to: [0, 40], placed: true },
  ])("a second arm to $to places the angle: $placed", ({ to, placed }) => {
    const a = press({ tool: "angle", pendingAngle: waiting, world: [50, 50] })!;
    move(a, to[0]!, to[1]!);
    const res = released(a);
    expect(res.pendingAngle).toBeNull();
    expect(res.added).toEqual(placed ? [a.item] : []);
    // A second pointer finishing the same angle afterwards adds no copy.
    const again = press({ tool: "angle", pendingAngle: waiting, world: [50, 50] })!;
    move(again, to[0]!, to[1]!);
    if (placed) expect(released(again, [a.item]).added).toEqual([]);
  });

  test("the magic pen commits a recognised shape with the stroke's id, or the stroke", () => {
    const line = press({ tool: "magic", world: [0, 0] })!;
    for (let x = 2; x <= 200; x += 2) move(line, x, 0);
    const [shape] = released(line).added;
    expect(shape).toMatchObject({ id: line.item.id, kind: "line", color: "#2563eb", size: 6 });

    const scribble = press({ tool: "magic", world: [0, 0] })!;
    for (let i = 1; i <= 60; i++) move(scribble, (i * 37) % 53, (i * 91) % 47);
    const [kept] = released(scribble).added;
    expect(kept).toBe(scribble.item);
    expect(kept).toMatchObject({ kind: "pen" });
  });
});

describe("an action's moves and release by its kind", () => {
  test.each([
    { tool: "angle", waits: true },
    // The tool changed while the first arm was dragged out.
    { tool: "pen", waits: false },
  ])("a first arm released under the $tool tool waits: $waits", ({ tool, waits }) => {
    const a = press({ tool: "angle", world: [0, 0] })!;
    move(a, 40, 0);
    expect(release(a, tool)).toEqual({ pendingAngle: waits ? a.item : null });
  });

  test("a drag follows the moves and commits the moved copy; a drawing commits its item", () => {
    const orig: Item = { id: "r", kind: "rect", color: "ink", size: 6, a: [0, 0], b: [10, 10] };
    const drag = press({ tool: "select", items: [orig], world: [0, 0], screen: [0, 0] })!;
    move(drag, 20, 5);
    expect(release(drag, "select").edit!([orig])).toEqual([{ ...orig, a: [20, 5], b: [30, 15] }]);

    const line = press({ tool: "line", world: [0, 0] })!;
    move(line, 40, 0);
    expect(release(line, "line").edit!([])).toEqual([{ ...line.item, b: [40, 0] }]);
  });
});

describe("edits on a stored list", () => {
  // A stored note may hold records that are no items at all; edits keep them and never throw.
  const unusable = [null, 7, "x", [1, 2], { kind: "pen" }] as unknown as Item[];
  const item: Item = { id: "a", kind: "line", color: "ink", size: 3, a: [0, 0], b: [9, 9] };
  const moved: Item = { ...item, a: [1, 1] };

  test.each([
    { name: "remove", edit: removeById("a"), expected: unusable },
    { name: "replace", edit: replaceById("a", moved), expected: [...unusable, moved] },
  ])("$name keeps the unusable records", ({ edit, expected }) => {
    expect(edit([...unusable, item])).toEqual(expected);
  });

  // A drag released after switching notes names an id the shown note does not hold.
  test.each([
    { name: "remove", edit: removeById("gone") },
    { name: "replace", edit: replaceById("gone", moved) },
  ])("$name of an id no record has answers the same list", ({ edit }) => {
    const list = [...unusable, item];
    expect(edit(list)).toBe(list);
  });
});
