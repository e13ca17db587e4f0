// Magic-pen shape recogniser: turns a finished stroke into a clean line, triangle,
// quadrilateral, ellipse or circle, or gives null when the stroke is none of them.
// Pure and deterministic: no state between calls, the input is never changed.

import type { Point, PolygonItem, ShapeItem } from "../../document/model";
import { distanceToSegmentXY } from "../shapes/bounds";
import { roundTenth } from "../base/view";

/** The stroke fields that pass unchanged into the recognised item. */
export interface KeptFields {
  readonly id: string;
  readonly color: string;
  readonly size: number;
}

export type RecognizedItem = ShapeItem | PolygonItem;

type Pt = readonly [number, number];

const radPerDegree = Math.PI / 180;

// Fewer points than this cannot outline any shape, however far apart they lie.
const MIN_POINTS = 4;
// Strokes with a smaller box diagonal are handwriting or taps, not shapes.
const MIN_DIAGONAL = 90;
// An open stroke's end gap must exceed this share of the diagonal ...
const OPEN_GAP_OF_DIAGONAL = 0.25;
// ... and this share of the path length; otherwise the stroke counts as closed.
const OPEN_GAP_OF_PATH = 0.15;
// A straight stroke's path may exceed its end gap by 6% of wobble; more is a curve.
const MAX_LINE_STRAIGHTNESS = 1.06;
// A line this close to horizontal or vertical is almost always meant to be exactly so.
const LINE_SNAP = 7 * radPerDegree;
// Enough resampled points to keep corners sharp while bounding the closed-stroke cost.
const RESAMPLE_COUNT = 96;
// Simplification tolerances (shares of the diagonal), finest first so fine detail wins ties.
const CORNER_TOLERANCES = [0.035, 0.05, 0.07, 0.09] as const;
// A corner flatter than this is a wobble along an edge, not a real corner.
const MAX_CORNER_ANGLE = 155 * radPerDegree;
// A polygon fits when its mean deviation stays under this share of the diagonal ...
const POLYGON_FIT_OF_DIAGONAL = 0.05;
// ... and clearly beats the ellipse fit, so rounded shapes are not cut into polygons.
const POLYGON_BEATS_ELLIPSE = 0.8;
// An ellipse may deviate a little more than a polygon (as a factor of the polygon limit).
const ELLIPSE_FIT_FACTOR = 1.2;
// Width / height strictly inside these bounds reads as a circle drawn by hand.
const CIRCLE_MIN_RATIO = 0.8;
const CIRCLE_MAX_RATIO = 1.25;
// Radius floor so that a flat box still gives a finite ellipse error.
const MIN_RADIUS = 1;
// Sides within this ratio of each other are meant to be an equilateral triangle.
const REGULAR_TRIANGLE_RATIO = 1.2;
// An equilateral apex this close to vertical is stood exactly upright.
const APEX_SNAP = 12 * radPerDegree;
// A triangle corner this close to 90 degrees is meant to be a right angle.
const RIGHT_ANGLE_SLACK = 6 * radPerDegree;
// A right-angle leg this close to an axis is turned onto it.
const LEG_SNAP = 10 * radPerDegree;
// Quadrilateral edges all this close to the axes make an axis-aligned rectangle.
const RECT_EDGE_SLACK = 15 * radPerDegree;
// Rectangle sides differing by less than this share of the longer one make a square.
const SQUARE_SLACK = 0.12;

function pointDistance(p: Pt, q: Pt): number {
  return Math.hypot(q[0] - p[0], q[1] - p[1]);
}

export function distanceToSegment(p: Pt, a: Pt, b: Pt): number {
  return distanceToSegmentXY(p[0], p[1], a[0], a[1], b[0], b[1]);
}

function pathLength(pts: readonly Pt[]): number {
  let total = 0;
  for (let i = 1; i < pts.length; i++) total += pointDistance(pts[i - 1]!, pts[i]!);
  return total;
}

export function resample(pts: readonly Pt[], n: number): Pt[] {
  const first = pts[0];
  if (first === undefined || n <= 0) return [];
  const spacing = pathLength(pts) / (n - 1);
  const out: Pt[] = [first];
  let walked = 0;
  for (let i = 1; i < pts.length && out.length < n; i++) {
    let prev = pts[i - 1]!;
    const cur = pts[i]!;
    let s = pointDistance(prev, cur);
    while (walked + s >= spacing && s > 0 && out.length < n) {
      const t = (spacing - walked) / s;
      const q: Pt = [prev[0] + t * (cur[0] - prev[0]), prev[1] + t * (cur[1] - prev[1])];
      out.push(q);
      prev = q;
      s = pointDistance(q, cur);
      walked = 0;
    }
    walked += s;
  }
  const last = pts[pts.length - 1]!;
  while (out.length < n) out.push(last);
  return out;
}

function douglasPeucker(pts: readonly Pt[], tolerance: number): Pt[] {
  if (pts.length < 3) return pts.slice();
  const first = pts[0]!;
  const last = pts[pts.length - 1]!;
  let split = -1;
  let farthest = -1;
  for (let i = 1; i < pts.length - 1; i++) {
    const dist = distanceToSegment(pts[i]!, first, last);
    if (dist > farthest) {
      farthest = dist;
      split = i;
    }
  }
  if (farthest <= tolerance) return [first, last];
  const head = douglasPeucker(pts.slice(0, split + 1), tolerance);
  const tail = douglasPeucker(pts.slice(split), tolerance);
  return head.concat(tail.slice(1));
}

/** Interior angle at b, in [0, π]; 0 when a leg has no length, so such a corner is never flat. */
function cornerAngle(a: Pt, b: Pt, c: Pt): number {
  const ux = a[0] - b[0];
  const uy = a[1] - b[1];
  const vx = c[0] - b[0];
  const vy = c[1] - b[1];
  const norm = Math.hypot(ux, uy) * Math.hypot(vx, vy);
  if (norm === 0) return 0;
  return Math.acos(Math.min(1, Math.max(-1, (ux * vx + uy * vy) / norm)));
}

export function findCorners(pts: readonly Pt[], tolerance: number): Pt[] {
  if (pts.length === 0) return [];
  let cx = 0;
  let cy = 0;
  for (const p of pts) {
    cx += p[0];
    cy += p[1];
  }
  const centroid: Pt = [cx / pts.length, cy / pts.length];
  let start = 0;
  let best = -1;
  pts.forEach((p, i) => {
    const dist = pointDistance(p, centroid);
    if (dist > best) {
      best = dist;
      start = i;
    }
  });
  const closed = [...pts.slice(start), ...pts.slice(0, start), pts[start]!];
  const corners = douglasPeucker(closed, tolerance).slice(0, -1);
  let pruned = true;
  while (pruned && corners.length > 3) {
    pruned = false;
    for (let i = 0; i < corners.length; i++) {
      const prev = corners[(i + corners.length - 1) % corners.length]!;
      const next = corners[(i + 1) % corners.length]!;
      if (cornerAngle(prev, corners[i]!, next) > MAX_CORNER_ANGLE) {
        corners.splice(i, 1);
        pruned = true;
        break;
      }
    }
  }
  return corners;
}

function polygonError(pts: readonly Pt[], corners: readonly Pt[]): number {
  if (pts.length === 0 || corners.length === 0) return Infinity;
  let total = 0;
  for (const p of pts) {
    let nearest = Infinity;
    for (let k = 0; k < corners.length; k++) {
      const dist = distanceToSegment(p, corners[k]!, corners[(k + 1) % corners.length]!);
      if (dist < nearest) nearest = dist;
    }
    total += nearest;
  }
  return total / pts.length;
}

function ellipseError(pts: readonly Pt[], cx: number, cy: number, rx: number, ry: number): number {
  if (pts.length === 0) return Infinity;
  const scale = Math.min(rx, ry);
  let total = 0;
  for (const p of pts) {
    const rho = Math.hypot((p[0] - cx) / rx, (p[1] - cy) / ry);
    total += Math.abs(rho - 1) * scale;
  }
  return total / pts.length;
}

export function snapToAxis(angle: number, tolerance: number = LINE_SNAP): number {
  const axis = Math.round(angle / (Math.PI / 2)) * (Math.PI / 2);
  return Math.abs(angle - axis) < tolerance ? axis : angle;
}

function roundPoint(p: Pt): Point {
  return [roundTenth(p[0]), roundTenth(p[1])];
}

function polygon(keep: KeptFields, pts: readonly Pt[]): PolygonItem {
  return {
    id: keep.id,
    color: keep.color,
    size: keep.size,
    kind: "polygon",
    pts: pts.map(roundPoint),
  };
}

function shape(keep: KeptFields, kind: "line" | "ellipse" | "rect", a: Pt, b: Pt): ShapeItem {
  return {
    id: keep.id,
    color: keep.color,
    size: keep.size,
    kind,
    a: roundPoint(a),
    b: roundPoint(b),
  };
}

function regularizeTriangle(corners: readonly Pt[], keep: KeptFields): PolygonItem {
  const [c0, c1, c2] = corners as readonly [Pt, Pt, Pt];
  const sides = [pointDistance(c0, c1), pointDistance(c1, c2), pointDistance(c2, c0)];
  const centroid: Pt = [(c0[0] + c1[0] + c2[0]) / 3, (c0[1] + c1[1] + c2[1]) / 3];

  if (Math.max(...sides) / Math.min(...sides) < REGULAR_TRIANGLE_RATIO) {
    const radius = (sides[0]! + sides[1]! + sides[2]!) / 3 / Math.sqrt(3);
    let apex = c0;
    for (const c of [c1, c2]) if (c[1] < apex[1]) apex = c;
    let phi = Math.atan2(apex[1] - centroid[1], apex[0] - centroid[0]);
    if (Math.abs(phi + Math.PI / 2) < APEX_SNAP) phi = -Math.PI / 2;
    const regular = [0, 1, 2].map((k): Pt => {
      const t = phi + (k * 2 * Math.PI) / 3;
      return [centroid[0] + radius * Math.cos(t), centroid[1] + radius * Math.sin(t)];
    });
    return polygon(keep, regular);
  }

  const pts = corners.map(roundPoint);
  for (let i = 0; i < 3; i++) {
    const v = pts[i]!;
    const pi = (i + 2) % 3;
    const ni = (i + 1) % 3;
    const p = pts[pi]!;
    const n = pts[ni]!;
    if (Math.abs(cornerAngle(p, v, n) - Math.PI / 2) > RIGHT_ANGLE_SLACK) continue;

    const leg = (end: Pt) => {
      const dir = Math.atan2(end[1] - v[1], end[0] - v[0]);
      return {
        vec: [end[0] - v[0], end[1] - v[1]] as const,
        dir,
        len: pointDistance(v, end),
        corr: snapToAxis(dir, LEG_SNAP) - dir,
      };
    };
    const toP = leg(p);
    const toN = leg(n);
    const pLeads = toP.corr !== 0 && (toN.corr === 0 || Math.abs(toP.corr) <= Math.abs(toN.corr));
    const [lead, other, leadIdx, otherIdx] = pLeads ? [toP, toN, pi, ni] : [toN, toP, ni, pi];
    const leadDir = lead.dir + lead.corr;
    const cross = lead.vec[0] * other.vec[1] - lead.vec[1] * other.vec[0];
    const otherDir = leadDir + (cross < 0 ? -Math.PI / 2 : Math.PI / 2);
    pts[leadIdx] = roundPoint([
      v[0] + lead.len * Math.cos(leadDir),
      v[1] + lead.len * Math.sin(leadDir),
    ]);
    pts[otherIdx] = roundPoint([
      v[0] + other.len * Math.cos(otherDir),
      v[1] + other.len * Math.sin(otherDir),
    ]);
    break;
  }
  return polygon(keep, pts);
}

function regularizeQuad(corners: readonly Pt[], keep: KeptFields): ShapeItem | PolygonItem {
  const nearAxes = corners.every((c, k) => {
    const next = corners[(k + 1) % corners.length]!;
    const dir = Math.atan2(next[1] - c[1], next[0] - c[0]);
    return Math.abs(dir - Math.round(dir / (Math.PI / 2)) * (Math.PI / 2)) < RECT_EDGE_SLACK;
  });
  if (!nearAxes) return polygon(keep, corners);

  const xs = corners.map((c) => c[0]).sort((p, q) => p - q);
  const ys = corners.map((c) => c[1]).sort((p, q) => p - q);
  let left = (xs[0]! + xs[1]!) / 2;
  let right = (xs[2]! + xs[3]!) / 2;
  let top = (ys[0]! + ys[1]!) / 2;
  let bottom = (ys[2]! + ys[3]!) / 2;
  const width = right - left;
  const height = bottom - top;
  if (Math.abs(width - height) / Math.max(width, height) < SQUARE_SLACK) {
    const half = (width + height) / 4;
    const cx = (left + right) / 2;
    const cy = (top + bottom) / 2;
    [left, right, top, bottom] = [cx - half, cx + half, cy - half, cy + half];
  }
  return shape(keep, "rect", [left, top], [right, bottom]);
}

/** `points`: the stroke's points, x and y first; later entries (pressure) are ignored. */
export function recognizeShape(
  points: readonly (readonly number[])[],
  keep: KeptFields,
): RecognizedItem | null {
  if (points.length < MIN_POINTS) return null;
  const pts: Pt[] = points.map((p) => [p[0] ?? NaN, p[1] ?? NaN]);

  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const [x, y] of pts) {
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
  }
  const w = maxX - minX;
  const h = maxY - minY;
  const d = Math.hypot(w, h);
  // A missing or non-finite coordinate would leak NaN into a stored item: treat as unrecognised.
  if (!Number.isFinite(d) || d < MIN_DIAGONAL) return null;

  const first = pts[0]!;
  const last = pts[pts.length - 1]!;
  const path = pathLength(pts);
  const gap = pointDistance(first, last);

  if (gap > Math.max(OPEN_GAP_OF_DIAGONAL * d, OPEN_GAP_OF_PATH * path)) {
    if (path / gap > MAX_LINE_STRAIGHTNESS) return null;
    const theta = snapToAxis(Math.atan2(last[1] - first[1], last[0] - first[0]));
    return shape(keep, "line", first, [
      first[0] + gap * Math.cos(theta),
      first[1] + gap * Math.sin(theta),
    ]);
  }

  const even = resample(pts, RESAMPLE_COUNT);
  const cx = (minX + maxX) / 2;
  const cy = (minY + maxY) / 2;
  const ellipseErr = ellipseError(
    even,
    cx,
    cy,
    Math.max(w / 2, MIN_RADIUS),
    Math.max(h / 2, MIN_RADIUS),
  );

  let best: { poly: Pt[]; err: number } | null = null;
  for (const factor of CORNER_TOLERANCES) {
    const poly = findCorners(even, factor * d);
    if (poly.length !== 3 && poly.length !== 4) continue;
    const err = polygonError(even, poly);
    if (best === null || err < best.err) best = { poly, err };
  }

  const fitLimit = POLYGON_FIT_OF_DIAGONAL * d;
  if (best !== null && best.err < fitLimit && best.err < POLYGON_BEATS_ELLIPSE * ellipseErr) {
    return best.poly.length === 3
      ? regularizeTriangle(best.poly, keep)
      : regularizeQuad(best.poly, keep);
  }

  if (ellipseErr < ELLIPSE_FIT_FACTOR * fitLimit) {
    const ratio = w / h;
    if (ratio > CIRCLE_MIN_RATIO && ratio < CIRCLE_MAX_RATIO) {
      const r = (w + h) / 4;
      return shape(keep, "ellipse", [cx - r, cy - r], [cx + r, cy + r]);
    }
    return shape(keep, "ellipse", [minX, minY], [maxX, maxY]);
  }
  return null;
}
