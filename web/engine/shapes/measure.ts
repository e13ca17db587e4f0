// The measurement overlay: lengths in five units, the angle tool's snapping, and the labels,
// corner marks and radius lines written onto shapes. Every size is in world units, so labels
// scale with the zoom like the shapes they describe. Nothing here keeps state.
import { isDrawableItem, type AngleItem, type Item } from "../../document/model";
// The solids' depth shares come from their geometry, so the labels sit on the drawn edges.
import {
  BOARD_UNIT,
  buildShapeGeometry,
  CUBE_DEPTH,
  FACE_OF_HEIGHT,
  FACE_OF_WIDTH,
  PYRAMID_DEPTH,
  ROUND_END_OF_HEIGHT,
  ROUND_END_OF_WIDTH,
  type Context2D,
  type Point,
} from "./geometry";

export interface LabelStyle {
  /** Unit text of the measurement settings (`cm`, `mm`, `m`, `in` or `units`). */
  readonly unit: string;
  /** Label text colour: the theme's ink. */
  readonly ink: string;
  /** Pill colour: the theme's board. */
  readonly board: string;
}

export interface UnitOption {
  readonly id: string;
  readonly label: string;
}

export const unitOptions: readonly UnitOption[] = Object.freeze([
  Object.freeze({ id: "cm", label: "cm" }),
  Object.freeze({ id: "mm", label: "mm" }),
  Object.freeze({ id: "m", label: "m" }),
  Object.freeze({ id: "in", label: "inch" }),
  Object.freeze({ id: "units", label: "units" }),
]);

const MM_PER_CM = 10;
const CM_PER_M = 100;
const CM_PER_INCH = 2.54;

// Label font sizes: shape labels, and the larger angle-item label.
const LABEL_FONT = 15;
const ANGLE_ITEM_FONT = 17;
const LABEL_FAMILY = `"Segoe UI", system-ui, -apple-system, sans-serif`;
// Pill height, horizontal padding and text drop, as shares of the font size.
const PILL_HEIGHT = 1.35;
const PILL_PADDING = 0.7;
const PILL_TEXT_DROP = 0.04;
// Pills are slightly see-through so a label never hides the line under it completely.
const PILL_OPACITY = 0.88;
// Edge labels stand this many font sizes beyond half the stroke width from their edge.
const EDGE_LABEL_GAP = 0.95;
// Corner mark radius: a quarter of the shorter arm, within these limits.
const MARK_ARM_SHARE = 0.25;
const MARK_MIN_RADIUS = 12;
const MARK_MAX_RADIUS = 34;
const ANGLE_ITEM_MAX_RADIUS = 48;
// Openings this close to 90° (degrees, strict) get the square mark and no label.
const RIGHT_ANGLE_TOLERANCE = 0.6;
// The square mark's side as a share of the mark radius.
const SQUARE_MARK_SHARE = 0.6;
// Mark line width: at least this, else a ninth of the font.
const MARK_MIN_LINE = 1.5;
const MARK_LINE_PER_FONT = 1 / 9;
// The degree label stands this many font sizes beyond the mark radius.
const DEGREE_LABEL_GAP = 1.1;
// Below this length the two arms are taken as opposite and the label turns off the first arm.
const OPPOSITE_ARMS = 0.001;
// Centre dots and dashed radius lines, from the item's stroke size.
const DOT_MIN_RADIUS = 2.5;
const DOT_PER_SIZE = 0.7;
const RADIUS_LINE_MIN = 1.5;
const RADIUS_LINE_PER_SIZE = 0.6;
const RADIUS_DASH = 3;
const RADIUS_GAP = 2.5;
// Segments this short or shorter get no length label (it would cover the segment).
const MIN_LABELLED_SEGMENT = 4;
// The angle item shows its mark only once its second arm is longer than this.
const MIN_SECOND_ARM = 2;
// Polygons with more corners show side lengths only; the marks would crowd each other.
const MAX_MARKED_CORNERS = 8;
// Angle snapping: step, and the distance (degrees) within which the step pulls.
const SNAP_STEP = 5;
const SNAP_PULL = 1.5;
// Pointer closer than this to the vertex gives no direction to snap.
const SNAP_MIN_RADIUS = 1;
// Label offsets of the round shapes and solids (world units).
const RADIUS_LABEL_RISE = 15;
const ELLIPSE_B_LABEL_LEFT = 39;
const SEMICIRCLE_LABEL_DROP = 18;
const END_LABEL_RISE = 14.25;
const CONE_H_LABEL_LEFT = 36;
const CONE_H_LABEL_DOWN = 0.55;
const SPHERE_RADIUS_DIAGONAL = 0.7071;
const SPHERE_LABEL_SHARE = 0.42;
const SPHERE_LABEL_RISE = 13.5;

const DEG = Math.PI / 180;
const TAU = Math.PI * 2;

/** The kinds labelled as polygons from their outline's corners. */
const polygonKinds: ReadonlySet<string> = new Set([
  "rect",
  "square",
  "triangle",
  "rightTriangle",
  "parallelogram",
  "rhombus",
  "trapezium",
  "pentagon",
  "hexagon",
  "octagon",
]);

function unitFormat(unit: string): {
  scale: (cm: number) => number;
  decimals: number;
  suffix: string;
} {
  switch (unit) {
    case "mm":
      return { scale: (c) => c * MM_PER_CM, decimals: 0, suffix: " mm" };
    case "m":
      return { scale: (c) => c / CM_PER_M, decimals: 3, suffix: " m" };
    case "in":
      return { scale: (c) => c / CM_PER_INCH, decimals: 1, suffix: " in" };
    case "units":
      return { scale: (c) => c, decimals: 1, suffix: "" };
    default:
      return { scale: (c) => c, decimals: 1, suffix: " cm" };
  }
}

// toFixed writes exponent form from here on; a double this large is a whole number.
const EXPONENT_FORM_FROM = 1e21;

/** Fixed-point text with at most `decimals` decimals, trailing zeros of the fraction trimmed. */
function fixedPoint(value: number, decimals: number): string {
  if (Number.isFinite(value) && Math.abs(value) >= EXPONENT_FORM_FROM) {
    return BigInt(value).toString();
  }
  const text = value.toFixed(decimals);
  return /^-?\d+\.\d+$/.test(text) ? text.replace(/0+$/, "").replace(/\.$/, "") : text;
}

/** The label text of a world length in a unit; an unknown unit formats as centimetres. */
export function formatLength(length: number, unit: string): string {
  const f = unitFormat(unit);
  // toFixed rounds the exact double value, an exact half to the larger magnitude; lengths are
  // never negative, so that is the larger value.
  return fixedPoint(f.scale(length / BOARD_UNIT), f.decimals) + f.suffix;
}

function distance(p: Point, q: Point): number {
  return Math.hypot(q[0] - p[0], q[1] - p[1]);
}

/** Unit vector from p to q; the zero vector when they coincide. */
export function direction(p: Point, q: Point): [number, number] {
  const dx = q[0] - p[0];
  const dy = q[1] - p[1];
  const len = Math.hypot(dx, dy) || 1;
  return [dx / len, dy / len];
}

/** The angle at v between the rays to a and to b, 0–180 degrees (90 when an arm has no length). */
export function angleDegrees(v: Point, a: Point, b: Point): number {
  const u1 = direction(v, a);
  const u2 = direction(v, b);
  const dot = Math.min(1, Math.max(-1, u1[0] * u2[0] + u1[1] * u2[1]));
  return Math.acos(dot) / DEG;
}

/**
 * The end of the angle tool's second arm: at the pointer's distance from the vertex, opening a
 * whole number of degrees, pulled onto a multiple of 5° when within 1.5° of it.
 */
export function snapAngleArm(v: Point, a: Point, p: Point): [number, number] {
  const r = distance(v, p);
  if (!(r >= SNAP_MIN_RADIUS)) return [p[0], p[1]];
  const theta1 = Math.atan2(a[1] - v[1], a[0] - v[0]);
  let delta = (Math.atan2(p[1] - v[1], p[0] - v[0]) - theta1) / DEG;
  if (delta > 180) delta -= 360;
  else if (delta <= -180) delta += 360;
  const step = Math.round(delta / SNAP_STEP) * SNAP_STEP;
  delta = Math.abs(delta - step) < SNAP_PULL ? step : Math.round(delta);
  const t = theta1 + delta * DEG;
  return [v[0] + r * Math.cos(t), v[1] + r * Math.sin(t)];
}

/**
 * A rounded pill centred on (x, y) in the board colour with the text in ink.
 * @public the browser tests load it by name
 */
export function drawPillLabel(
  context: Context2D,
  x: number,
  y: number,
  text: string,
  style: LabelStyle,
  font: number,
): void {
  context.font = `600 ${font}px ${LABEL_FAMILY}`;
  const w = context.measureText(text).width + PILL_PADDING * font;
  const h = PILL_HEIGHT * font;
  const alpha = context.globalAlpha;
  context.globalAlpha = PILL_OPACITY;
  context.fillStyle = style.board;
  context.beginPath();
  context.roundRect(x - w / 2, y - h / 2, w, h, h / 2);
  context.fill();
  context.globalAlpha = alpha;
  context.fillStyle = style.ink;
  context.textAlign = "center";
  context.textBaseline = "middle";
  context.fillText(text, x, y + PILL_TEXT_DROP * font);
}

/** A pill beside the edge p → q: on its left-hand side, or away from `centre` when given. */
function drawEdgeLabel(
  context: Context2D,
  p: Point,
  q: Point,
  text: string,
  style: LabelStyle,
  font: number,
  strokeWidth: number,
  centre?: Point,
): void {
  const mx = (p[0] + q[0]) / 2;
  const my = (p[1] + q[1]) / 2;
  const d = direction(p, q);
  let nx = d[1];
  let ny = -d[0];
  if (centre && (mx - centre[0]) * nx + (my - centre[1]) * ny < 0) {
    nx = -nx;
    ny = -ny;
  }
  const off = strokeWidth / 2 + EDGE_LABEL_GAP * font;
  drawPillLabel(context, mx + nx * off, my + ny * off, text, style, font);
}

/**
 * The corner mark at v (a square for a right angle, else an arc) and its degree label.
 * @public the browser tests load it by name
 */
export function drawAngleMark(
  context: Context2D,
  v: Point,
  a: Point,
  b: Point,
  colour: string,
  style: LabelStyle,
  font: number,
  maxRadius: number = MARK_MAX_RADIUS,
): void {
  const theta = angleDegrees(v, a, b);
  const u1 = direction(v, a);
  const u2 = direction(v, b);
  const r = Math.max(
    MARK_MIN_RADIUS,
    Math.min(maxRadius, MARK_ARM_SHARE * Math.min(distance(v, a), distance(v, b))),
  );
  context.strokeStyle = colour;
  context.lineWidth = Math.max(MARK_MIN_LINE, font * MARK_LINE_PER_FONT);
  context.setLineDash([]);
  context.lineCap = "butt";
  context.lineJoin = "miter";
  context.beginPath();
  if (Math.abs(theta - 90) < RIGHT_ANGLE_TOLERANCE) {
    const s = SQUARE_MARK_SHARE * r;
    context.moveTo(v[0] + s * u1[0], v[1] + s * u1[1]);
    context.lineTo(v[0] + s * (u1[0] + u2[0]), v[1] + s * (u1[1] + u2[1]));
    context.lineTo(v[0] + s * u2[0], v[1] + s * u2[1]);
    context.stroke();
    return;
  }
  const a1 = Math.atan2(u1[1], u1[0]);
  let sweep = Math.atan2(u2[1], u2[0]) - a1;
  if (sweep > Math.PI) sweep -= TAU;
  else if (sweep <= -Math.PI) sweep += TAU;
  context.arc(v[0], v[1], r, a1, a1 + sweep, sweep < 0);
  context.stroke();
  let lx = u1[0] + u2[0];
  let ly = u1[1] + u2[1];
  const len = Math.hypot(lx, ly);
  if (len < OPPOSITE_ARMS) {
    lx = -u1[1];
    ly = u1[0];
  } else {
    lx /= len;
    ly /= len;
  }
  const off = r + DEGREE_LABEL_GAP * font;
  drawPillLabel(
    context,
    v[0] + lx * off,
    v[1] + ly * off,
    `${Math.round(theta)}\u00b0`,
    style,
    font,
  );
}

/** A dashed line (dash 3 × width, gap 2.5 × width); the dash does not outlive the call. */
function drawRadiusLine(
  context: Context2D,
  start: Point,
  end: Point,
  colour: string,
  width: number,
): void {
  context.strokeStyle = colour;
  context.lineWidth = width;
  context.setLineDash([width * RADIUS_DASH, width * RADIUS_GAP]);
  context.beginPath();
  context.moveTo(start[0], start[1]);
  context.lineTo(end[0], end[1]);
  context.stroke();
  context.setLineDash([]);
}

/** A filled disc about the centre. */
function drawCenterDot(context: Context2D, centre: Point, colour: string, radius: number): void {
  // The canvas throws on a negative radius.
  if (!(radius >= 0)) return;
  context.fillStyle = colour;
  context.beginPath();
  context.arc(centre[0], centre[1], radius, 0, TAU);
  context.fill();
}

/** True for the kinds whose labels show even while the measurement switch is off. */
export function isMeasuringItem(item: Item): boolean {
  const kind = (item as { kind?: unknown } | null)?.kind;
  return kind === "angle" || kind === "ruler";
}

/** The arms a → v → b of an angle item, solid, round ends, in the item's width. */
export function drawAngleArms(context: Context2D, item: AngleItem, colour: string): void {
  if (!isDrawableItem(item) || item.kind !== "angle") return;
  context.strokeStyle = colour;
  context.lineWidth = item.size;
  context.lineCap = "round";
  context.setLineDash([]);
  context.beginPath();
  context.moveTo(item.a[0], item.a[1]);
  context.lineTo(item.v[0], item.v[1]);
  context.lineTo(item.b[0], item.b[1]);
  context.stroke();
}

/** Side lengths (away from the centre) and, up to 8 corners, the corner angles of a polygon. */
function drawPolygonMeasurements(
  context: Context2D,
  pts: readonly Point[],
  colour: string,
  style: LabelStyle,
  font: number,
  strokeWidth: number,
): void {
  const n = pts.length;
  if (n < 3) return;
  let sx = 0;
  let sy = 0;
  for (const p of pts) {
    sx += p[0];
    sy += p[1];
  }
  const centre: Point = [sx / n, sy / n];
  for (let i = 0; i < n; i++) {
    const p = pts[i] as Point;
    const q = pts[(i + 1) % n] as Point;
    const text = formatLength(distance(p, q), style.unit);
    drawEdgeLabel(context, p, q, text, style, font, strokeWidth, centre);
  }
  if (n > MAX_MARKED_CORNERS) return;
  for (let i = 0; i < n; i++) {
    const prev = pts[(i + n - 1) % n] as Point;
    const next = pts[(i + 1) % n] as Point;
    drawAngleMark(context, pts[i] as Point, prev, next, colour, style, font);
  }
}

/** Every label and mark of one item, in the item's colour with the style's unit and pills. */
export function drawMeasurements(
  context: Context2D,
  item: Item,
  colour: string,
  style: LabelStyle,
): void {
  if (!isDrawableItem(item)) return;
  switch (item.kind) {
    case "angle":
      if (distance(item.v, item.b) > MIN_SECOND_ARM) {
        drawAngleMark(
          context,
          item.v,
          item.a,
          item.b,
          colour,
          style,
          ANGLE_ITEM_FONT,
          ANGLE_ITEM_MAX_RADIUS,
        );
      }
      return;
    case "polygon":
      drawPolygonMeasurements(context, item.pts, colour, style, LABEL_FONT, item.size);
      return;
    case "pen":
    case "highlighter":
    case "erase":
    case "image":
      return;
  }
  const { a, b, size: s, kind } = item;
  const f = (x: number) => formatLength(x, style.unit);
  const L = Math.min(a[0], b[0]);
  const R = Math.max(a[0], b[0]);
  const T = Math.min(a[1], b[1]);
  const B = Math.max(a[1], b[1]);
  const w = R - L;
  const h = B - T;
  const cx = (L + R) / 2;
  const cy = (T + B) / 2;
  const centre: Point = [cx, cy];
  const dot = (x: number, y: number) =>
    drawCenterDot(context, [x, y], colour, Math.max(DOT_MIN_RADIUS, DOT_PER_SIZE * s));
  const dashed = (x1: number, y1: number, x2: number, y2: number) =>
    drawRadiusLine(
      context,
      [x1, y1],
      [x2, y2],
      colour,
      Math.max(RADIUS_LINE_MIN, RADIUS_LINE_PER_SIZE * s),
    );
  const pill = (x: number, y: number, text: string) =>
    drawPillLabel(context, x, y, text, style, LABEL_FONT);
  const edge = (p: Point, q: Point, text: string, c?: Point) =>
    drawEdgeLabel(context, p, q, text, style, LABEL_FONT, s, c);

  switch (kind) {
    case "line":
    case "arrow":
    case "doubleArrow":
    case "ruler": {
      const len = distance(a, b);
      if (len > MIN_LABELLED_SEGMENT) edge(a, b, f(len));
      return;
    }
    case "circle":
      dot(cx, cy);
      dashed(cx, cy, cx + w / 2, cy);
      pill(cx + w / 4, cy - RADIUS_LABEL_RISE, "r = " + f(w / 2));
      return;
    case "ellipse":
      dot(cx, cy);
      dashed(cx, cy, R, cy);
      dashed(cx, cy, cx, T);
      pill(cx + w / 4, cy + RADIUS_LABEL_RISE, "a = " + f(w / 2));
      pill(cx - ELLIPSE_B_LABEL_LEFT, cy - h / 4, "b = " + f(h / 2));
      return;
    case "semicircle":
      dot(cx, B);
      pill(cx, B + SEMICIRCLE_LABEL_DROP, "d = " + f(w));
      return;
    case "cube":
    case "cuboid": {
      const k = CUBE_DEPTH * Math.min(w, h);
      edge([L, B], [R - k, B], "l = " + f(w - k), centre);
      edge([L, T + k], [L, B], "h = " + f(h - k), centre);
      edge([R - k, T + k], [R, T], "b = " + f(Math.SQRT2 * k), centre);
      return;
    }
    case "cylinder": {
      const k = Math.min(ROUND_END_OF_HEIGHT * h, ROUND_END_OF_WIDTH * w);
      dot(cx, T + k);
      dashed(cx, T + k, R, T + k);
      pill(cx + w / 4, T + k - END_LABEL_RISE, "r = " + f(w / 2));
      edge([R, T + k], [R, B - k], "h = " + f(h - 2 * k), centre);
      return;
    }
    case "cone": {
      const k = Math.min(ROUND_END_OF_HEIGHT * h, ROUND_END_OF_WIDTH * w);
      const y0 = B - k;
      const height = y0 - T;
      pill(cx + w / 4, y0 - END_LABEL_RISE, "r = " + f(w / 2));
      pill(cx - CONE_H_LABEL_LEFT, T + CONE_H_LABEL_DOWN * height, "h = " + f(height));
      edge([cx, T], [R, y0], "l = " + f(Math.hypot(w / 2, height)), [cx, y0]);
      return;
    }
    case "sphere": {
      const r = w / 2;
      dot(cx, cy);
      dashed(cx, cy, cx + SPHERE_RADIUS_DIAGONAL * r, cy - SPHERE_RADIUS_DIAGONAL * r);
      pill(
        cx + SPHERE_LABEL_SHARE * r,
        cy - SPHERE_LABEL_SHARE * r - SPHERE_LABEL_RISE,
        "r = " + f(r),
      );
      return;
    }
    case "hemisphere": {
      const k = Math.min(FACE_OF_HEIGHT * h, FACE_OF_WIDTH * w);
      dot(cx, T + k);
      dashed(cx, T + k, R, T + k);
      pill(cx + w / 4, T + k + RADIUS_LABEL_RISE, "r = " + f(w / 2));
      return;
    }
    case "pyramid": {
      const k = PYRAMID_DEPTH * Math.min(w, h);
      edge([L, B], [R - k, B], f(w - k), centre);
      return;
    }
  }
  if (polygonKinds.has(kind)) {
    const outline = buildShapeGeometry(kind, a, b, s).paths[0];
    if (outline) drawPolygonMeasurements(context, outline.pts, colour, style, LABEL_FONT, s);
  }
}
