// The pieces every shape builder shares: the geometry types, the rectangle two points span and the
// small makers of paths and arcs.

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

/**
 * An axis-parallel rectangle: the page's one rectangle type. Here, below the shape builders, so
 * `bounds.ts` (which builds shapes for hit testing) and the builders can both use it.
 */
export interface Bounds {
  readonly minX: number;
  readonly minY: number;
  readonly maxX: number;
  readonly maxY: number;
}

/** The rectangle two corners span, in either order. */
export function boundsOf(a: Point, b: Point): Bounds {
  return {
    minX: Math.min(a[0], b[0]),
    minY: Math.min(a[1], b[1]),
    maxX: Math.max(a[0], b[0]),
    maxY: Math.max(a[1], b[1]),
  };
}

export function widthOf(b: Bounds): number {
  return b.maxX - b.minX;
}

export function heightOf(b: Bounds): number {
  return b.maxY - b.minY;
}

export function centreOf(b: Bounds): Point {
  return [(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2];
}
