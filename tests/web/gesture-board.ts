// A board for the tools' gestures without a canvas: it records what they do to it, and makes the
// pointer events they read.
import type { AngleItem, Item } from "../../web/document/model";
import type { ItemEdit } from "../../web/engine/input/pointerActions";
import type { Tool } from "../../web/engine/input/tool";
import type { GestureBoard } from "../../web/engine/input/tools";
import type { ScreenPoint } from "../../web/engine/base/view";

export interface TestBoard extends GestureBoard {
  tool: Tool;
  items: Item[];
  zoom: number;
  pendingAngle: AngleItem | null;
  selectedId: string | null;
  readonly commits: ItemEdit[];
  /** Each call of setPendingAngle, in order. */
  readonly waits: (AngleItem | null)[];
  readonly pans: Map<number, ScreenPoint>;
}

export function testBoard(over: Partial<Pick<TestBoard, "tool" | "items">> = {}): TestBoard {
  const pans = new Map<number, ScreenPoint>();
  const board: TestBoard = {
    tool: "pen",
    items: [],
    zoom: 1,
    get view() {
      return { x: 0, y: 0, zoom: board.zoom };
    },
    chosenColor: "#2563eb",
    chosenSize: 6,
    selectedId: null,
    pendingAngle: null,
    get panning() {
      return pans.size > 0;
    },
    commits: [],
    waits: [],
    pans,
    selectionFrame: () => null,
    select: (id) => {
      board.selectedId = id;
    },
    setPendingAngle: (a) => {
      board.pendingAngle = a;
      board.waits.push(a);
    },
    commit: (edit) => board.commits.push(edit),
    startPan: (id, p) => pans.set(id, p),
    panTo: (id, p) => pans.set(id, p),
    endPan: (id) => pans.delete(id),
    localPoint: (e) => ({ x: e.clientX, y: e.clientY }),
    canvasRect: () => undefined,
    pressedAt: () => -Infinity,
    sampled: () => {},
    requestDraw: () => {},
    ...over,
  };
  return board;
}

/** A pointer event at screen point (x, y), as far as a gesture reads one. */
export const pointerAt = (x: number, y: number, pressure = 0.5, pointerId = 1): PointerEvent =>
  ({ pointerId, clientX: x, clientY: y, pressure, timeStamp: 0 }) as PointerEvent;
