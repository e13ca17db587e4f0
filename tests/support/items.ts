// Board items for test documents, shaped as the board stores them.
import type { Item } from "../../web/document/model";
import { packPoints } from "../../web/document/points";

/** A pen stroke in the ink colour at the default size, written with a pen, through `points`. */
export const penStroke = (id: string, points: [number, number, number][]): Item => ({
  id,
  kind: "pen",
  color: "ink",
  size: 6,
  pen: true,
  points: packPoints(points),
});
