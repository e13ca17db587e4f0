// The outline of a stroke still being drawn, kept from frame to frame: perfect-freehand's steps
// (streamline, running length, pressure, the sides' points) are sequential filters, so the points
// already passed through them never change and only the last point and the end cap are new each
// frame. The arithmetic is the library's own, step for step, so the outline is the one `getStroke`
// gives for the same points and options (a unit test holds the two equal).
import type { StrokeOptions } from "perfect-freehand";
import type { StrokeItem } from "../../document/model";
import { pointPressure, pointX, pointY, type StrokePoints } from "../../document/points";
import { strokeOptions } from "./outline";

type Vec = [number, number];

// The library's constants, under the same meanings.
const RATE_OF_PRESSURE_CHANGE = 0.275;
const FIXED_PI = Math.PI + 0.0001;
const START_CAP_SEGMENTS = 13;
const END_CAP_SEGMENTS = 29;
const CORNER_CAP_SEGMENTS = 13;
const END_NOISE_THRESHOLD = 3;
const MIN_STREAMLINE_T = 0.15;
const STREAMLINE_T_RANGE = 0.85;
const MIN_RADIUS = 0.01;
const DEFAULT_FIRST_PRESSURE = 0.25;
const DEFAULT_PRESSURE = 0.5;
/** The library averages the start pressure over this many stroke points. */
const INITIAL_PRESSURE_POINTS = 10;

interface Sp {
  point: Vec;
  pressure: number;
  vector: Vec;
  distance: number;
  runningLength: number;
}

const validPressure = (p: number | undefined): p is number => p != null && p >= 0;
const rotAround = (a: Vec, c: Vec, r: number): Vec => {
  const s = Math.sin(r);
  const co = Math.cos(r);
  const px = a[0] - c[0];
  const py = a[1] - c[1];
  return [px * co - py * s + c[0], px * s + py * co + c[1]];
};
const dot = (a: Vec, b: Vec): number => a[0] * b[0] + a[1] * b[1];

function simulatePressure(prev: number, distance: number, size: number): number {
  const sp = Math.min(1, distance / size);
  const rp = Math.min(1, 1 - sp);
  return Math.min(1, prev + (rp - prev) * (sp * RATE_OF_PRESSURE_CHANGE));
}

/** The sides' running state after the points passed so far. */
interface SideState {
  prevPressure: number;
  prevVector: Vec;
  prevLeft: Vec;
  prevRight: Vec;
  tempLeft: Vec;
  tempRight: Vec;
  sharp: boolean;
  radius: number;
}

export interface LiveOutline {
  readonly options: StrokeOptions;
  /** Input points taken into the stroke points. */
  taken: number;
  t: number;
  reached: boolean;
  runningLength: number;
  sp: Sp[];
  /** Stroke points passed through the side filter for good. */
  passed: number;
  side: SideState | null;
  left: Vec[];
  right: Vec[];
  /** Lengths of `left` and `right` once stroke point i had passed. */
  leftAt: number[];
  rightAt: number[];
}

export function createLiveOutline(item: StrokeItem): LiveOutline {
  const options = strokeOptions(item, true);
  return {
    options,
    taken: 1,
    t: MIN_STREAMLINE_T + (1 - (options.streamline ?? 0.5)) * STREAMLINE_T_RANGE,
    reached: false,
    runningLength: 0,
    sp: [],
    passed: 0,
    side: null,
    left: [],
    right: [],
    leftAt: [],
    rightAt: [],
  };
}

// Stroke points from the input, as the library makes them for a stroke not yet complete: a point
// is final once it is not the last input or the stroke has reached its minimum length.
function takePoints(s: LiveOutline, pts: StrokePoints): void {
  const size = s.options.size ?? 16;
  if (s.sp.length === 0) {
    const p0 = pointPressure(pts, 0);
    s.sp.push({
      point: [pointX(pts, 0), pointY(pts, 0)],
      pressure: validPressure(p0) ? p0 : DEFAULT_FIRST_PRESSURE,
      vector: [1, 1],
      distance: 0,
      runningLength: 0,
    });
  }
  const max = pts.length - 1;
  while (s.taken < pts.length && (s.taken < max || s.reached)) {
    const i = s.taken++;
    const qx = pointX(pts, i);
    const qy = pointY(pts, i);
    const qp = pointPressure(pts, i);
    const prev = s.sp[s.sp.length - 1]!;
    const point: Vec = [
      prev.point[0] + (qx - prev.point[0]) * s.t,
      prev.point[1] + (qy - prev.point[1]) * s.t,
    ];
    if (prev.point[0] === point[0] && prev.point[1] === point[1]) continue;
    const distance = Math.hypot(point[1] - prev.point[1], point[0] - prev.point[0]);
    s.runningLength += distance;
    if (!s.reached) {
      if (s.runningLength < size) continue;
      s.reached = true;
    }
    const d: Vec = [prev.point[0] - point[0], prev.point[1] - point[1]];
    const n = Math.hypot(d[0], d[1]);
    s.sp.push({
      point,
      pressure: validPressure(qp) ? qp : DEFAULT_PRESSURE,
      vector: [d[0] / n, d[1] / n],
      distance,
      runningLength: s.runningLength,
    });
  }
  if (s.sp.length > 1) s.sp[0]!.vector = s.sp[1]!.vector;
}

function initialSide(s: LiveOutline): SideState {
  const o = s.options;
  const size = o.size ?? 16;
  const first = s.sp.slice(0, INITIAL_PRESSURE_POINTS).reduce((acc, cur) => {
    const p = o.simulatePressure ? simulatePressure(acc, cur.distance, size) : cur.pressure;
    return (acc + p) / 2;
  }, s.sp[0]!.pressure);
  const p0 = s.sp[0]!.point;
  return {
    prevPressure: first,
    prevVector: s.sp[0]!.vector,
    prevLeft: p0,
    prevRight: p0,
    tempLeft: p0,
    tempRight: p0,
    sharp: false,
    radius: 0,
  };
}

/** One stroke point through the side filter; `last` is the stroke's current last point. */
function passPoint(
  s: LiveOutline,
  st: SideState,
  i: number,
  last: boolean,
  left: Vec[],
  right: Vec[],
): void {
  const o = s.options;
  const size = o.size ?? 16;
  const thinning = o.thinning ?? 0.5;
  const easing = o.easing ?? ((t: number) => t);
  const minDistance = Math.pow(size * (o.smoothing ?? 0.5), 2);
  const cur = s.sp[i]!;
  let pressure = cur.pressure;
  const { point, vector, distance } = cur;
  let radius: number;
  if (thinning) {
    if (o.simulatePressure) pressure = simulatePressure(st.prevPressure, distance, size);
    radius = size * easing(0.5 - thinning * (0.5 - pressure));
  } else {
    radius = size / 2;
  }
  // Without tapers both strengths are 1.
  radius = Math.max(MIN_RADIUS, radius * Math.min(1, 1));
  st.radius = radius;
  const nextVector = (!last ? s.sp[i + 1]! : cur).vector;
  const nextDpr = !last ? dot(vector, nextVector) : 1.0;
  const prevDpr = dot(vector, st.prevVector);
  const pointSharp = prevDpr < 0 && !st.sharp;
  const nextSharp = nextDpr < 0;
  if (pointSharp || nextSharp) {
    const off: Vec = [st.prevVector[1] * radius, -st.prevVector[0] * radius];
    const step = 1 / CORNER_CAP_SEGMENTS;
    for (let t = 0; t <= 1; t += step) {
      st.tempLeft = rotAround([point[0] - off[0], point[1] - off[1]], point, FIXED_PI * t);
      left.push(st.tempLeft);
      st.tempRight = rotAround([point[0] + off[0], point[1] + off[1]], point, FIXED_PI * -t);
      right.push(st.tempRight);
    }
    st.prevLeft = st.tempLeft;
    st.prevRight = st.tempRight;
    if (nextSharp) st.sharp = true;
    return;
  }
  st.sharp = false;
  if (last) {
    const off: Vec = [vector[1] * radius, -vector[0] * radius];
    left.push([point[0] - off[0], point[1] - off[1]]);
    right.push([point[0] + off[0], point[1] + off[1]]);
    return;
  }
  const lx = nextVector[0] + (vector[0] - nextVector[0]) * nextDpr;
  const ly = nextVector[1] + (vector[1] - nextVector[1]) * nextDpr;
  const off: Vec = [ly * radius, -lx * radius];
  st.tempLeft = [point[0] - off[0], point[1] - off[1]];
  const dl0 = st.prevLeft[0] - st.tempLeft[0];
  const dl1 = st.prevLeft[1] - st.tempLeft[1];
  if (i <= 1 || dl0 * dl0 + dl1 * dl1 > minDistance) {
    left.push(st.tempLeft);
    st.prevLeft = st.tempLeft;
  }
  st.tempRight = [point[0] + off[0], point[1] + off[1]];
  const dr0 = st.prevRight[0] - st.tempRight[0];
  const dr1 = st.prevRight[1] - st.tempRight[1];
  if (i <= 1 || dr0 * dr0 + dr1 * dr1 > minDistance) {
    right.push(st.tempRight);
    st.prevRight = st.tempRight;
  }
  st.prevPressure = pressure;
  st.prevVector = vector;
}

/**
 * Takes the item's new points in. Returns false while the stroke is too young to be followed
 * point by point (its first points may still be dropped or re-weighted): draw it whole then.
 */
export function extendLiveOutline(s: LiveOutline, pts: StrokePoints): boolean {
  if (pts.length < 3) return false;
  takePoints(s, pts);
  if (!s.reached || s.sp.length <= INITIAL_PRESSURE_POINTS) return false;
  s.side ??= initialSide(s);
  const total = s.sp[s.sp.length - 1]!.runningLength;
  // A point is passed for good once a later one exists and it is clear of the end's noise zone.
  while (
    s.passed + 1 < s.sp.length &&
    total - s.sp[s.passed]!.runningLength >= END_NOISE_THRESHOLD
  ) {
    passPoint(s, s.side, s.passed, false, s.left, s.right);
    s.leftAt.push(s.left.length);
    s.rightAt.push(s.right.length);
    s.passed++;
  }
  return s.passed > 0;
}

/** What changes every frame: the last point's side points and the end cap. */
export interface OutlineTail {
  left: Vec[];
  right: Vec[];
  endCap: Vec[];
}

export function outlineTail(s: LiveOutline): OutlineTail {
  const left: Vec[] = [];
  const right: Vec[] = [];
  const st = { ...s.side! };
  const li = s.sp.length - 1;
  passPoint(s, st, li, true, left, right);
  const last = s.sp[li]!;
  const v = last.vector;
  const dir: Vec = [-v[1], -(-v[0])];
  const start: Vec = [last.point[0] + dir[0] * st.radius, last.point[1] + dir[1] * st.radius];
  const endCap: Vec[] = [];
  const step = 1 / END_CAP_SEGMENTS;
  for (let t = step; t < 1; t += step) endCap.push(rotAround(start, last.point, FIXED_PI * 3 * t));
  return { left, right, endCap };
}

export function startCap(s: LiveOutline): Vec[] {
  const cap: Vec[] = [];
  const step = 1 / START_CAP_SEGMENTS;
  const center: Vec = [s.sp[0]!.point[0], s.sp[0]!.point[1]];
  for (let t = step; t <= 1; t += step) cap.push(rotAround(s.right[0]!, center, FIXED_PI * t));
  return cap;
}
