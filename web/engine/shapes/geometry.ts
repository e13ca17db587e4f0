// Shape geometry: every look of a catalogue shape is computed from its kind, two points and line
// width. The renderer strokes it, hit testing measures against its polylines, the measurement
// overlay reads polygon outlines from it and the menu icons are drawn from it. Nothing here rounds.

import {
  arc,
  boundsOf,
  centreOf,
  emptyGeometry,
  heightOf,
  path,
  TAU,
  widthOf,
  type Bounds,
  type GeometryArc,
  type Point,
  type ShapeGeometry,
} from "./geometryParts";
import { solidGeometry } from "./solids";

export type { GeometryArc, Point, ShapeGeometry } from "./geometryParts";
export {
  CUBE_DEPTH,
  FACE_OF_HEIGHT,
  FACE_OF_WIDTH,
  PYRAMID_DEPTH,
  ROUND_END_OF_HEIGHT,
  ROUND_END_OF_WIDTH,
} from "./solids";

/** One centimetre of the measurement overlay and one grid square. */
export const BOARD_UNIT = 40;

// Arrow heads: never shorter than this, so thin arrows keep a readable head.
const ARROW_MIN_LENGTH = 12;
// Arrow head length per unit of line width.
const ARROW_LENGTH_PER_WIDTH = 3.5;
// Half-opening of an arrow head, in radians.
const ARROW_SPREAD = 0.45;
// Ruler end ticks: minimum half-length and half-length per unit of width.
const RULER_TICK_MIN = 8;
const RULER_TICK_PER_WIDTH = 2.5;
// Axis ticks: minimum half-length and half-length per unit of width.
const AXIS_TICK_MIN = 5;
const AXIS_TICK_PER_WIDTH = 1.5;
// Number-line ticks: minimum half-length and half-length per unit of width.
const NUMBER_TICK_MIN = 7;
const NUMBER_TICK_PER_WIDTH = 2;
// No tick closer than this many units to an axis end, where the arrow head sits.
const TICK_END_CLEARANCE = 0.6;
// Number-line labels stand this far below the lower end of their tick.
const NUMBER_LABEL_DROP = 20;
// A hand-edited document can hold a gigantic box; past this many ticks per side we stop, so a
// stored shape can never stall the board.
const MAX_TICKS_PER_SIDE = 2000;
// The angle icon's arc radius as a share of the box width.
const ANGLE_ARC_SHARE = 0.45;
// Right-triangle corner mark: at most this long, and at most this share of either side.
const RIGHT_MARK_MAX = 16;
const RIGHT_MARK_SHARE = 0.2;
// Slant of the parallelogram and inset of the trapezium's top, as shares of the width.
const PARALLELOGRAM_SLANT = 0.25;
const TRAPEZIUM_INSET = 0.22;
// Arc flattening: segments for a full turn, and never fewer than this for any arc.
const ARC_SEGMENTS_PER_TURN = 48;
const ARC_MIN_SEGMENTS = 8;
// Cap on the segments of one arc given by hand (a drawn arc never needs more than one turn's worth).
const ARC_MAX_SEGMENTS = 4800;
// Dash pattern of hidden parts: dash and gap minimums and their share per unit of width.
const DASH_MIN = 6;
const DASH_PER_WIDTH = 2.4;
const GAP_MIN = 5;
const GAP_PER_WIDTH = 2;
// Radii below this are drawn at this size (the canvas refuses negative radii).
const MIN_DRAWN_RADIUS = 0.1;
// Axis letters and numbers: minimum font size and size per unit of width.
const TEXT_MIN_SIZE = 16;
const TEXT_SIZE_PER_WIDTH = 3;
const TEXT_FAMILY = `"Segoe UI", system-ui, sans-serif`;

const MINUS = "\u2212";
const PRIME = "\u2032";

/** Open three-point polyline of an arrow head at `tip`, pointing away from `from`. */
export function arrowHead(from: Point, tip: Point, width: number): Point[] {
  const theta = Math.atan2(tip[1] - from[1], tip[0] - from[0]);
  const len = Math.max(ARROW_MIN_LENGTH, ARROW_LENGTH_PER_WIDTH * width);
  return [
    [tip[0] - len * Math.cos(theta - ARROW_SPREAD), tip[1] - len * Math.sin(theta - ARROW_SPREAD)],
    [tip[0], tip[1]],
    [tip[0] - len * Math.cos(theta + ARROW_SPREAD), tip[1] - len * Math.sin(theta + ARROW_SPREAD)],
  ];
}

/** n corners on the ellipse inscribed in a box, the first straight above the centre, then clockwise. */
export function regularPolygon(n: number, cx: number, cy: number, rx: number, ry: number): Point[] {
  const pts: Point[] = [];
  for (let k = 0; k < n; k++) {
    const phi = -Math.PI / 2 + (k * TAU) / n;
    pts.push([cx + rx * Math.cos(phi), cy + ry * Math.sin(phi)]);
  }
  return pts;
}

function segmentGeometry(kind: string, a: Point, b: Point, w: number): ShapeGeometry {
  const g = emptyGeometry();
  const main = path([a, b]);
  if (kind === "ruler") {
    const theta = Math.atan2(b[1] - a[1], b[0] - a[0]);
    const k = Math.max(RULER_TICK_MIN, RULER_TICK_PER_WIDTH * w);
    const ox = -Math.sin(theta) * k;
    const oy = Math.cos(theta) * k;
    g.paths.push(
      main,
      path([
        [a[0] - ox, a[1] - oy],
        [a[0] + ox, a[1] + oy],
      ]),
      path([
        [b[0] - ox, b[1] - oy],
        [b[0] + ox, b[1] + oy],
      ]),
    );
    return g;
  }
  g.paths.push(main);
  if (kind === "arrow" || kind === "doubleArrow") g.paths.push(path(arrowHead(a, b, w)));
  if (kind === "doubleArrow") g.paths.push(path(arrowHead(b, a, w)));
  return g;
}

function angleGeometry(a: Point, b: Point): ShapeGeometry {
  const v: Point = [a[0], b[1]];
  const r = ANGLE_ARC_SHARE * (b[0] - a[0]);
  return {
    paths: [path([v, [b[0], b[1]]]), path([v, [b[0], a[1]]])],
    arcs: [arc(v[0], v[1], r, r, -Math.atan2(b[1] - a[1], b[0] - a[0]), 0)],
    texts: [],
  };
}

function planeGeometry(kind: string, box: Bounds): ShapeGeometry | null {
  const { minX: L, minY: T, maxX: R, maxY: B } = box;
  const W = widthOf(box);
  const H = heightOf(box);
  const [cx, cy] = centreOf(box);
  const g = emptyGeometry();
  switch (kind) {
    case "rect":
    case "square":
      g.paths.push(
        path(
          [
            [L, T],
            [R, T],
            [R, B],
            [L, B],
          ],
          true,
        ),
      );
      return g;
    case "ellipse":
    case "circle":
      g.arcs.push(arc(cx, cy, W / 2, H / 2, 0, TAU));
      return g;
    case "triangle":
      g.paths.push(
        path(
          [
            [cx, T],
            [R, B],
            [L, B],
          ],
          true,
        ),
      );
      return g;
    case "rightTriangle": {
      const m = Math.min(RIGHT_MARK_MAX, W * RIGHT_MARK_SHARE, H * RIGHT_MARK_SHARE);
      g.paths.push(
        path(
          [
            [L, T],
            [R, B],
            [L, B],
          ],
          true,
        ),
        path([
          [L, B - m],
          [L + m, B - m],
          [L + m, B],
        ]),
      );
      return g;
    }
    case "parallelogram": {
      const s = PARALLELOGRAM_SLANT * W;
      g.paths.push(
        path(
          [
            [L + s, T],
            [R, T],
            [R - s, B],
            [L, B],
          ],
          true,
        ),
      );
      return g;
    }
    case "rhombus":
      g.paths.push(
        path(
          [
            [cx, T],
            [R, cy],
            [cx, B],
            [L, cy],
          ],
          true,
        ),
      );
      return g;
    case "trapezium": {
      const i = TRAPEZIUM_INSET * W;
      g.paths.push(
        path(
          [
            [L + i, T],
            [R - i, T],
            [R, B],
            [L, B],
          ],
          true,
        ),
      );
      return g;
    }
    case "pentagon":
    case "hexagon":
    case "octagon": {
      const n = kind === "pentagon" ? 5 : kind === "hexagon" ? 6 : 8;
      g.paths.push(path(regularPolygon(n, cx, cy, W / 2, H / 2), true));
      return g;
    }
    case "semicircle":
      g.paths.push(
        path([
          [L, B],
          [R, B],
        ]),
      );
      g.arcs.push(arc(cx, B, W / 2, H, Math.PI, TAU));
      return g;
    default:
      return null;
  }
}

/** The horizontal line through the box centre with an arrow head at each end. */
function horizontalAxis(g: ShapeGeometry, box: Bounds, w: number): void {
  const { minX: L, maxX: R } = box;
  const [cx, cy] = centreOf(box);
  const origin: Point = [cx, cy];
  g.paths.push(
    path([
      [L, cy],
      [R, cy],
    ]),
    path(arrowHead(origin, [R, cy], w)),
    path(arrowHead(origin, [L, cy], w)),
  );
}

function axesGeometry(box: Bounds, w: number, unit: number): ShapeGeometry {
  const { minX: L, minY: T, maxX: R, maxY: B } = box;
  const [cx, cy] = centreOf(box);
  const g = emptyGeometry();
  const origin: Point = [cx, cy];
  horizontalAxis(g, box, w);
  g.paths.push(
    path([
      [cx, B],
      [cx, T],
    ]),
    path(arrowHead(origin, [cx, T], w)),
    path(arrowHead(origin, [cx, B], w)),
  );
  if (unit > 0) {
    const k = Math.max(AXIS_TICK_MIN, AXIS_TICK_PER_WIDTH * w);
    const clear = TICK_END_CLEARANCE * unit;
    const xTick = (x: number) =>
      g.paths.push(
        path([
          [x, cy - k],
          [x, cy + k],
        ]),
      );
    const yTick = (y: number) =>
      g.paths.push(
        path([
          [cx - k, y],
          [cx + k, y],
        ]),
      );
    // Ticks step outward by repeated addition; the count cap also ends a step lost to rounding.
    for (let x = cx + unit, i = 0; x < R - clear && i < MAX_TICKS_PER_SIDE; x += unit, i++)
      xTick(x);
    for (let x = cx - unit, i = 0; x > L + clear && i < MAX_TICKS_PER_SIDE; x -= unit, i++)
      xTick(x);
    for (let y = cy + unit, i = 0; y < B - clear && i < MAX_TICKS_PER_SIDE; y += unit, i++)
      yTick(y);
    for (let y = cy - unit, i = 0; y > T + clear && i < MAX_TICKS_PER_SIDE; y -= unit, i++)
      yTick(y);
  }
  g.texts.push(
    { x: R - 4, y: cy + 26, text: "X", align: "right" },
    { x: L + 4, y: cy + 26, text: "X" + PRIME, align: "left" },
    { x: cx + 12, y: T + 16, text: "Y", align: "left" },
    { x: cx + 12, y: B - 4, text: "Y" + PRIME, align: "left" },
    { x: cx - 8, y: cy + 22, text: "O", align: "right" },
  );
  return g;
}

function numberLineGeometry(box: Bounds, w: number, unit: number): ShapeGeometry {
  const W = widthOf(box);
  const [cx, cy] = centreOf(box);
  const g = emptyGeometry();
  horizontalAxis(g, box, w);
  if (!(unit > 0)) return g;
  const nMax = Math.min(MAX_TICKS_PER_SIDE, Math.floor((W / 2 - TICK_END_CLEARANCE * unit) / unit));
  const k = Math.max(NUMBER_TICK_MIN, NUMBER_TICK_PER_WIDTH * w);
  for (let n = -nMax; n <= nMax; n++) {
    const x = cx + n * unit;
    g.paths.push(
      path([
        [x, cy - k],
        [x, cy + k],
      ]),
    );
    g.texts.push({
      x,
      y: cy + k + NUMBER_LABEL_DROP,
      text: n < 0 ? MINUS + String(-n) : String(n),
      align: "center",
    });
  }
  return g;
}

/** The paths, arcs and texts of a catalogue shape; an empty geometry for any other kind. */
export function buildShapeGeometry(
  kind: string,
  a: Point,
  b: Point,
  width: number,
  unit: number = BOARD_UNIT,
): ShapeGeometry {
  switch (kind) {
    case "line":
    case "arrow":
    case "doubleArrow":
    case "ruler":
      return segmentGeometry(kind, a, b, width);
    case "angle":
      return angleGeometry(a, b);
    case "axes":
      return axesGeometry(boundsOf(a, b), width, unit);
    case "numberLine":
      return numberLineGeometry(boundsOf(a, b), width, unit);
  }
  const box = boundsOf(a, b);
  return planeGeometry(kind, box) ?? solidGeometry(kind, box) ?? emptyGeometry();
}

/** Segments of one arc when flattened; the icons cut arcs the same way. */
function arcSegments(g: GeometryArc): number {
  const n = Math.max(
    ARC_MIN_SEGMENTS,
    Math.ceil(((g.end - g.start) / TAU) * ARC_SEGMENTS_PER_TURN),
  );
  return Number.isFinite(n) ? Math.min(n, ARC_MAX_SEGMENTS) : ARC_MIN_SEGMENTS;
}

/** The points of an arc flattened into equal angle steps. */
export function arcPoints(g: GeometryArc): Point[] {
  const n = arcSegments(g);
  const pts: Point[] = [];
  for (let j = 0; j <= n; j++) {
    const t = g.start + ((g.end - g.start) * j) / n;
    pts.push([g.cx + g.rx * Math.cos(t), g.cy + g.ry * Math.sin(t)]);
  }
  return pts;
}

/** Paths (closed ones with their first point repeated) then flattened arcs; texts are left out. */
export function geometryPolylines(geometry: ShapeGeometry): Point[][] {
  const out: Point[][] = [];
  for (const p of geometry.paths) {
    const first = p.pts[0];
    out.push(p.closed && first ? [...p.pts, first] : p.pts.slice());
  }
  for (const a of geometry.arcs) out.push(arcPoints(a));
  return out;
}

/** Font of the axis letters and number-line numbers for a line width. */
export function geometryFont(width: number): string {
  return `600 ${Math.max(TEXT_MIN_SIZE, TEXT_SIZE_PER_WIDTH * width)}px ${TEXT_FAMILY}`;
}

/** The dash pattern of hidden parts for a line width. */
export function dashPattern(width: number): [number, number] {
  return [Math.max(DASH_MIN, DASH_PER_WIDTH * width), Math.max(GAP_MIN, GAP_PER_WIDTH * width)];
}

/** A 2D context of an on-screen or offscreen canvas. */
export type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Strokes a geometry in one colour. Leaves the context's style as it set it (no save/restore). */
export function strokeGeometry(
  context: Context2D,
  geometry: ShapeGeometry,
  colour: string,
  width: number,
): void {
  const dash = dashPattern(width);
  context.strokeStyle = colour;
  context.fillStyle = colour;
  context.lineWidth = width;
  context.lineCap = "round";
  context.lineJoin = "round";
  for (const p of geometry.paths) {
    const first = p.pts[0];
    if (!first) continue;
    context.setLineDash(p.dashed ? dash : []);
    context.beginPath();
    context.moveTo(first[0], first[1]);
    for (let i = 1; i < p.pts.length; i++) {
      const q = p.pts[i] as Point;
      context.lineTo(q[0], q[1]);
    }
    if (p.closed) context.closePath();
    context.stroke();
  }
  for (const a of geometry.arcs) {
    context.setLineDash(a.dashed ? dash : []);
    context.beginPath();
    context.ellipse(
      a.cx,
      a.cy,
      Math.max(MIN_DRAWN_RADIUS, a.rx),
      Math.max(MIN_DRAWN_RADIUS, a.ry),
      0,
      a.start,
      a.end,
    );
    context.stroke();
  }
  context.setLineDash([]);
  if (geometry.texts.length > 0) {
    context.font = geometryFont(width);
    context.textBaseline = "alphabetic";
    for (const t of geometry.texts) {
      context.textAlign = t.align ?? "center";
      context.fillText(t.text, t.x, t.y);
    }
  }
}
