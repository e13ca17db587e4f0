// The pieces every shape builder shares: the geometry types, the box two points span and the small
// makers of paths and arcs.

/** A point [x, y] in world units. */
export type Point = readonly [number, number];

export interface GeometryPath {
  pts: Point[];
  closed: boolean;
  dashed: boolean;
}

/** An axis-parallel elliptic arc from `start` to `end` through growing angles. */
export interface GeometryArc {
  cx: number;
  cy: number;
  rx: number;
  ry: number;
  start: number;
  end: number;
  dashed: boolean;
}

type TextAlign = "left" | "right" | "center";

interface GeometryText {
  x: number;
  y: number;
  text: string;
  align: TextAlign;
}

export interface ShapeGeometry {
  paths: GeometryPath[];
  arcs: GeometryArc[];
  texts: GeometryText[];
}

export const TAU = Math.PI * 2;

export function emptyGeometry(): ShapeGeometry {
  return { paths: [], arcs: [], texts: [] };
}

export function path(pts: Point[], closed = false, dashed = false): GeometryPath {
  return { pts, closed, dashed };
}

export function arc(
  cx: number,
  cy: number,
  rx: number,
  ry: number,
  start: number,
  end: number,
  dashed = false,
): GeometryArc {
  return { cx, cy, rx, ry, start, end, dashed };
}

export interface Box {
  L: number;
  R: number;
  T: number;
  B: number;
  W: number;
  H: number;
  cx: number;
  cy: number;
}

export function boxOf(a: Point, b: Point): Box {
  const L = Math.min(a[0], b[0]);
  const R = Math.max(a[0], b[0]);
  const T = Math.min(a[1], b[1]);
  const B = Math.max(a[1], b[1]);
  return { L, R, T, B, W: R - L, H: B - T, cx: (L + R) / 2, cy: (T + B) / 2 };
}
