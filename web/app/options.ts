// The fixed choices the rail and the dock offer.
import type { Background } from "../document/model";

/** Swatch order; `ink` stands for the theme's own ink colour. */
export const colorOptions: readonly string[] = Object.freeze([
  "ink",
  "#2563eb",
  "#e5484d",
  "#16a34a",
  "#f59e0b",
  "#8b5cf6",
]);

/** Pen sizes in world units; the second is the default. */
export const sizeOptions: readonly number[] = Object.freeze([3, 6, 12]);

export interface BackgroundOption {
  readonly bg: Background;
  readonly label: string;
}

export const backgroundOptions: readonly BackgroundOption[] = Object.freeze([
  Object.freeze({ bg: "plain", label: "Plain" }),
  Object.freeze({ bg: "grid", label: "Grid" }),
  Object.freeze({ bg: "dots", label: "Dots" }),
  Object.freeze({ bg: "lines", label: "Ruled" }),
] as const);

// The size dot grows with the pen: a base so the smallest stays visible, plus a share of the size.
const SIZE_DOT_BASE_PX = 4;
const SIZE_DOT_PER_UNIT = 1.3;

/** The diameter in CSS px of a size button's dot. */
export function sizeDotPx(size: number): number {
  return SIZE_DOT_BASE_PX + SIZE_DOT_PER_UNIT * size;
}

/** The names of the popovers; at most one is open. */
export type PopoverName = "shapes" | "background" | "measure" | "delete" | "update";

/** The toast hides this long after its text last changed: long enough to read a file path. */
export const TOAST_MS = 3500;
