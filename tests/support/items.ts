// Board items for test documents, shaped as the board stores them.
import type { Item } from "../../web/document/model";
import { packPoints } from "../../web/document/points";

/**
 * A pen stroke in the ink colour at the default size through `points`, written with a pen unless
 * `pen` is false (a finger).
 */
export const penStroke = (id: string, points: [number, number, number][], pen = true): Item => ({
  id,
  kind: "pen",
  color: "ink",
  size: 6,
  pen,
  points: packPoints(points),
});

/** A finger's one-point stroke: the smallest stroke a document holds. */
export const dot = (id: string): Item => penStroke(id, [[0, 0, 0.5]], false);
