// Item records that several engine tests build alike.
import type { AngleItem, Point } from "../../web/document/model";

// An ink angle at the angle tool's size; `v` is the vertex, `a` and `b` end the two arms.
export const angleItem = (
  v: Point,
  a: Point,
  b: Point,
  over: Partial<AngleItem> = {},
): AngleItem => ({ id: "a", kind: "angle", color: "ink", size: 3, v, a, b, ...over });
