// What a slice of drawing may take on: the clock sees the drawing the page does, not the raster a
// canvas that records drawing does once the task ends.
import type { Item } from "../../document/model";

/**
 * Stroke points a slice draws per millisecond of its budget at most, whatever the clock says: a
 * canvas that records drawing rasters it once the task ends, unseen by the slice's clock, at about
 * 0.15 µs a point zoomed out (Chromium, software). Once every outline is made (the note's picture
 * makes them all) the clock alone let a slice take thousands of strokes, a raster of over 100 ms;
 * this keeps the unseen raster under the budget itself.
 */
export const slicePointsPerMs = 5000;

/** Stroke points a slice ending at `deadline` may draw, seen from `now`. */
export function slicePointsOf(deadline: number, now: number): number {
  return Math.max(0, deadline - now) * slicePointsPerMs;
}

/** Roughly what drawing an item costs, in stroke points. */
export function drawCost(item: Item): number {
  switch (item.kind) {
    case "pen":
    case "highlighter":
    case "erase":
      return item.points.length;
    case "polygon":
      return item.pts.length;
    default:
      return 1;
  }
}
