// Drawing tools as small state machines: a press builds an action, moves extend its item in
// place, the release turns it into an edit of the note (or drops it). No DOM, no React. What a
// press starts is each tool's own (handlers/).
import {
  type AngleItem,
  type EraseItem,
  type ImageItem,
  type Item,
  type Point,
  type ShapeItem,
  type StrokeItem,
} from "../../document/model";
import { addPoint, pointX, pointY, settledPoints, toTriples } from "../../document/points";
import { constrainCorner } from "../shapes/catalogue";
import { snapAngleArm } from "../shapes/measure";
import { recognizeShape } from "../ink/recognize";
import type { Tool } from "./tool";
import { roundCoord } from "../base/view";

export type ItemEdit = (items: Item[]) => Item[];

export type ImageMode = "delete" | "resize" | "move";

export type PointerAction =
  | { type: "item"; item: StrokeItem | ShapeItem; magic?: boolean }
  | { type: "erase"; item: EraseItem; screen: [number, number] }
  | { type: "angle"; stage: 1 | 2; item: AngleItem }
  | { type: "drag"; orig: Item; item: Item; start: [number, number] }
  | { type: "image"; mode: ImageMode; orig: ImageItem; item: ImageItem; start: [number, number] };

/** Next ink point at least this many screen px from the last: short lists, smooth curves. */
export const inkSpacing = 0.6;
/** Next eraser point at least this many screen px from the last. */
export const eraseSpacing = 1;
/** Shapes shorter than this (world units) are slips of the finger. */
export const minShapeLength = 3;
/** An angle arm must be longer than this (world units) to mean anything. */
export const minArmLength = 12;
/** Fingers and mice report no pressure worth using. */
export const defaultPressure = 0.5;
/** The eraser is this many times wider than the chosen pen size. */
export const eraserFactor = 6;
/** Stylus pressure is stored to hundredths after the first point. */
const pressureSteps = 100;
/** The pointer button a pen's eraser end reports. */
export const eraserButton = 5;

export function eraserWidth(size: number): number {
  return eraserFactor * size;
}

export const append =
  (item: Item): ItemEdit =>
  (items) => [...items, item];
// Edits run on the stored list, which may hold records that are not items at all (null, a
// number); those are kept as they are and never match an id.
function idOf(value: unknown): unknown {
  return typeof value === "object" && value !== null ? (value as { id?: unknown }).id : undefined;
}

// Both answer the very list they were given when no record has the id: an unchanged list is no
// change, so it records no undo step and starts no save.
export const removeById =
  (id: string): ItemEdit =>
  (items) =>
    items.some((i) => idOf(i) === id) ? items.filter((i) => idOf(i) !== id) : items;
export const replaceById =
  (id: string, next: Item): ItemEdit =>
  (items) =>
    items.some((i) => idOf(i) === id) ? items.map((i) => (idOf(i) === id ? next : i)) : items;

export const roundedPoint = (w: readonly number[]): Point => [roundCoord(w[0]!), roundCoord(w[1]!)];

export interface PressInput {
  tool: Tool;
  color: string;
  size: number;
  button: number;
  pointerType: string;
  pressure: number;
  /** Unrounded world point of the press. */
  world: [number, number];
  screen: [number, number];
  /** The angle whose first arm waits for the second drag, if any. */
  pendingAngle: AngleItem | null;
}

export interface MoveSample {
  world: [number, number];
  screen: [number, number];
  pressure: number;
}

/** Extends a drawing action's item in place for one event (drag and image actions excepted). */
export function moveDrawing(action: PointerAction, s: MoveSample, zoom: number): void {
  const [wx, wy] = s.world;
  switch (action.type) {
    case "angle": {
      const it = action.item;
      if (action.stage === 1) it.a = roundedPoint(s.world);
      else it.b = roundedPoint(snapAngleArm(it.v, it.a, s.world));
      return;
    }
    case "erase": {
      const pts = action.item.points;
      const last = pts[pts.length - 1]!;
      if (Math.hypot(wx - last[0], wy - last[1]) >= eraseSpacing / zoom)
        pts.push(roundedPoint(s.world));
      action.screen = [s.screen[0], s.screen[1]];
      return;
    }
    case "item": {
      const it = action.item;
      if ("points" in it) {
        const n = it.points.length - 1;
        const gap = Math.hypot(wx - pointX(it.points, n), wy - pointY(it.points, n));
        if (gap < inkSpacing / zoom) return;
        const pressure = it.pen ? Math.round(s.pressure * pressureSteps) / pressureSteps : 0.5;
        it.points = addPoint(it.points, roundCoord(wx), roundCoord(wy), pressure);
      } else {
        it.b = roundedPoint(constrainCorner(it.kind, it.a, s.world));
      }
      return;
    }
    default:
      return;
  }
}

export interface ReleaseResult {
  edit?: ItemEdit;
  /** Set when the waiting angle changes: the new one, or null when none waits any more. */
  pendingAngle?: AngleItem | null;
}

function dist(p: readonly number[], q: readonly number[]): number {
  return Math.hypot(p[0]! - q[0]!, p[1]! - q[1]!);
}

const far = (p: readonly number[], q: readonly number[], d: number) => dist(p, q) > d;

/** What a drawing action's release or cancel does; `items` is the note shown at release. */
export function finishDrawing(action: PointerAction, items: readonly Item[]): ReleaseResult {
  switch (action.type) {
    case "angle": {
      const it = action.item;
      if (action.stage === 1) return { pendingAngle: far(it.a, it.v, minArmLength) ? it : null };
      // Two pointers may finish the same waiting angle; the first one to lift places it.
      const placed = items.some((i) => i.id === it.id);
      return {
        pendingAngle: null,
        edit: far(it.b, it.v, minArmLength) && !placed ? append(it) : undefined,
      };
    }
    case "erase":
      return items.some((i) => i.kind !== "erase") ? { edit: append(action.item) } : {};
    case "item": {
      const it = action.item;
      if ("points" in it) {
        // From here on the stroke is an item: its points lose their room to grow.
        it.points = settledPoints(it.points);
        if (!action.magic) return { edit: append(it) };
        const shape = recognizeShape(toTriples(it.points), {
          id: it.id,
          color: it.color,
          size: it.size,
        });
        return { edit: append(shape ?? it) };
      }
      return dist(it.a, it.b) < minShapeLength ? {} : { edit: append(it) };
    }
    default:
      return {};
  }
}
