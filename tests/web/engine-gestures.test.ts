// Who owns a press, and that the owner keeps the gesture to its release whatever is chosen meanwhile.
import { describe, expect, test } from "vitest";
import type { ImageItem, Item, Page } from "../../web/document/model";
import { BoardController, type BoardProps } from "../../web/engine/input/controller";
import { gestureAt, type Gesture } from "../../web/engine/input/tools";
import type { Tool } from "../../web/engine/input/tool";
import type { SceneRenderer } from "../../web/engine/render/scene";
import { NoteViews } from "../../web/engine/base/noteViews";
import { pointerAt, testBoard, type TestBoard } from "./gesture-board";

// A picture under the press point (100, 50): an item to drag for the select tool, a picture's
// body for the hand.
const picture: ImageItem = { id: "pic", kind: "image", src: "p.png", x: 0, y: 0, w: 200, h: 100 };

type Over = "empty" | "item" | "panning";

function owner(g: Gesture | null, board: TestBoard): string {
  if (!g) return "none";
  const a = g.action;
  if (!a) return board.pans.has(1) ? "pan" : "?";
  if (a.type === "item") return "points" in a.item ? "ink" : "shape";
  return a.type;
}

function pressed(tool: string, button: number, pointerType: string, over: Over) {
  const board = testBoard({ tool: tool as Tool, items: over === "item" ? [picture] : [] });
  // Another finger already pans.
  if (over === "panning") board.startPan(9, { x: 0, y: 0 });
  const screen = { x: 100, y: 50 };
  const g = gestureAt(board, {
    pointerId: 1,
    button,
    pointerType,
    pressure: 0.5,
    screen,
    world: [100, 50],
  });
  return owner(g, board);
}

describe("the owner of a press", () => {
  const tools = ["pen", "magic", "highlighter", "eraser", "rect", "angle", "select", "hand"];
  // What a primary press over empty board starts with each tool.
  const own: Record<string, string> = {
    pen: "ink",
    magic: "ink",
    highlighter: "ink",
    eraser: "erase",
    rect: "shape",
    angle: "angle",
    select: "pan",
    hand: "pan",
  };
  const rows: { tool: string; button: number; pointer: string; over: Over; owner: string }[] = [];
  for (const tool of tools) {
    const drawing = tool !== "select" && tool !== "hand";
    for (const pointer of ["mouse", "touch", "pen"]) {
      rows.push({ tool, button: 0, pointer, over: "empty", owner: own[tool]! });
    }
    rows.push(
      {
        tool,
        button: 0,
        pointer: "touch",
        over: "item",
        owner: tool === "select" ? "drag" : tool === "hand" ? "image" : own[tool]!,
      },
      // While another pointer pans: the hand pinches, the select tool takes nothing more.
      {
        tool,
        button: 0,
        pointer: "touch",
        over: "panning",
        owner: tool === "hand" ? "pan" : drawing ? own[tool]! : "none",
      },
      { tool, button: 1, pointer: "mouse", over: "item", owner: "pan" },
      { tool, button: 2, pointer: "mouse", over: "empty", owner: "pan" },
      // A stylus's barrel button is the right button.
      { tool, button: 2, pointer: "pen", over: "item", owner: "pan" },
      // Back and forward buttons pan with the hand, and do nothing with every other tool.
      { tool, button: 3, pointer: "mouse", over: "empty", owner: tool === "hand" ? "pan" : "none" },
      // The eraser end erases with every tool but the hand, over an item too.
      { tool, button: 5, pointer: "pen", over: "item", owner: tool === "hand" ? "pan" : "erase" },
      { tool, button: 5, pointer: "pen", over: "empty", owner: tool === "hand" ? "pan" : "erase" },
    );
  }
  rows.push({ tool: "laser", button: 0, pointer: "mouse", over: "empty", owner: "none" });

  test.each(rows)("$tool, button $button of a $pointer over $over: $owner", (r) => {
    expect(pressed(r.tool, r.button, r.pointer, r.over)).toBe(r.owner);
  });
});

// A board controller without a canvas: frames are asked for and never drawn.
function controller(tool: Tool, items: Item[] = []) {
  const commits: Item[][] = [];
  let page: Page = { id: "n", background: "plain", items };
  const props: BoardProps = {
    page,
    theme: "light",
    tool,
    color: "#2563eb",
    size: 6,
    views: new NoteViews(),
    onCommit: (edit) => {
      // The application applies an edit to the note shown at that moment.
      page = { ...props.page, items: edit(props.page.items) };
      props.page = page;
      commits.push(page.items);
    },
  };
  const ui = { setZoomLevel: () => {}, setShowArmHint: () => {}, setSelectedId: () => {} };
  const frames = { request: () => 1, cancel: () => {} };
  const c = new BoardController(
    props,
    ui,
    frames,
    () => 0,
    {} as SceneRenderer,
    () => () => {},
    () => {},
  );
  const event = (x: number, y: number, button = 0) =>
    ({ ...pointerAt(x, y), button, pointerType: "touch" }) as PointerEvent;
  /** The tool changes as the rail changes it: the component drops the waiting arm and the selection. */
  const choose = (next: Tool) => {
    props.tool = next;
    c.resetToolState();
  };
  return { c, props, commits, event, choose };
}

describe("a gesture stays with its owner when the tool changes", () => {
  test.each(["select", "hand", "eraser", "angle"] as Tool[])(
    "a pen stroke switched to the %s tool still draws and commits",
    (next) => {
      const { c, commits, event, choose } = controller("pen");
      c.handlePointerDown(event(10, 10));
      choose(next);
      c.handlePointerMove(event(40, 10));
      c.handlePointerUp(event(40, 10));
      expect(commits).toHaveLength(1);
      expect(commits[0]).toMatchObject([{ kind: "pen" }]);
      expect((commits[0]![0] as { points: { length: number } }).points.length).toBe(2);
    },
  );

  test("a select drag switched to the pen moves the item and draws no ink", () => {
    const { c, commits, event, choose } = controller("select", [picture]);
    c.handlePointerDown(event(100, 50));
    choose("pen");
    c.handlePointerMove(event(130, 60));
    c.handlePointerUp(event(130, 60));
    expect(commits).toEqual([[{ ...picture, x: 30, y: 10 }]]);
  });

  test("a hand pan switched to the pen goes on panning and draws nothing", () => {
    const { c, props, commits, event, choose } = controller("hand");
    c.handlePointerDown(event(100, 100));
    choose("pen");
    c.handlePointerMove(event(160, 130));
    expect(props.views.view("n")).toMatchObject({ x: -60, y: -30 });
    c.handlePointerUp(event(160, 130));
    c.handlePointerMove(event(200, 200));
    expect(props.views.view("n")).toMatchObject({ x: -60, y: -30 });
    expect(commits).toEqual([]);
  });

  test.each([
    { next: "angle", waits: true },
    { next: "pen", waits: false },
  ] as { next: Tool; waits: boolean }[])(
    "a first angle arm released under the $next tool waits: $waits",
    ({ next, waits }) => {
      const { c, commits, event, choose } = controller("angle");
      c.handlePointerDown(event(0, 0));
      c.handlePointerMove(event(20, 0));
      // Chosen again or another: either way the component drops a waiting arm.
      choose(next);
      c.handlePointerMove(event(40, 0));
      c.handlePointerUp(event(40, 0));
      expect(c.pendingAngle !== null).toBe(waits);
      expect(commits).toEqual([]);
    },
  );

  test("a stroke whose note changed meanwhile commits to the note shown at its release", () => {
    const { c, props, commits, event } = controller("pen");
    c.handlePointerDown(event(10, 10));
    props.page = { id: "other", background: "plain", items: [picture] };
    c.resetToolState();
    c.handlePointerMove(event(40, 10));
    c.handlePointerUp(event(40, 10));
    expect(commits).toHaveLength(1);
    expect(commits[0]).toMatchObject([{ id: "pic" }, { kind: "pen" }]);
  });

  test("a cancel ends the gesture as a release there would", () => {
    const { c, commits, event } = controller("rect");
    c.handlePointerDown(event(0, 0));
    c.handlePointerMove(event(30, 20));
    c.handlePointerCancel(event(30, 20));
    expect(commits).toMatchObject([[{ kind: "rect", a: [0, 0], b: [30, 20] }]]);
    c.handlePointerUp(event(30, 20));
    expect(commits).toHaveLength(1);
    expect(c.acting()).toBe(false);
  });
});
