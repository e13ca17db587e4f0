// Outlines of huge stored strokes, computed off the page's thread with the page's own library and
// options, so the outline's numbers are the ones the page would compute. Points come packed as
// x, y, pressure; the outline goes back packed as x, y.
import { getStroke } from "perfect-freehand";
import type { StrokeItem } from "../../document/model";
import { StrokePoints, toTriples } from "../../document/points";
import { strokeOptions } from "./outline";

interface OutlineRequest {
  id: number;
  points: Float64Array;
  kind: StrokeItem["kind"];
  pen: boolean;
  size: number;
  color: string;
}

self.onmessage = (e: MessageEvent<OutlineRequest>) => {
  const { id, points, ...rest } = e.data;
  const packed = new StrokePoints(points);
  const item: StrokeItem = { ...rest, id: "", points: packed };
  const outline = getStroke(toTriples(packed), strokeOptions(item, false));
  const flat = new Float64Array(outline.length * 2);
  outline.forEach((p, k) => {
    flat[2 * k] = p[0]!;
    flat[2 * k + 1] = p[1]!;
  });
  (self as unknown as Worker).postMessage({ id, outline: flat }, [flat.buffer]);
};
