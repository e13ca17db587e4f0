// The record a pointer's gesture draws live, and the edits a release hands the note. No DOM, no
// React. What a press starts, moves and releases is each tool's own (tools/).
import {
  type AngleItem,
  type EraseItem,
  type ImageItem,
  type Item,
  type Point,
  type ShapeItem,
  type StrokeItem,
} from "../../document/model";
import { roundCoord } from "../base/view";

export type ItemEdit = (items: Item[]) => Item[];

export type ImageMode = "delete" | "resize" | "move";

export type PointerAction =
  | { type: "item"; item: StrokeItem | ShapeItem; magic?: boolean }
  | { type: "erase"; item: EraseItem; screen: [number, number] }
  | { type: "angle"; stage: 1 | 2; item: AngleItem }
  | { type: "drag"; orig: Item; item: Item; start: [number, number] }
  | { type: "image"; mode: ImageMode; orig: ImageItem; item: ImageItem; start: [number, number] };

/** Fingers and mice report no pressure worth using. */
export const defaultPressure = 0.5;
/** The eraser is this many times wider than the chosen pen size. */
const eraserFactor = 6;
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
