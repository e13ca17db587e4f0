// A stroke's points packed as x, y, pressure triples in one Float64Array. A list of small arrays
// costs several times the board's text on the heap; one typed array costs about the text's size.
// Float64 holds every stored number exactly (JSON numbers are doubles), so the saved text is the
// very text the arrays would give. Once a list is part of an item nothing writes into it.

/** Numbers a stroke point holds: x, y and pressure. */
export const POINT_STRIDE = 3;

// A live stroke's room grows by this factor, so a long stroke copies its points a few times only.
const GROWTH = 2;
// Room a live stroke starts with: a quick stroke never needs to grow.
const FIRST_ROOM = 64;

/** The room a growing list writes into, and how many points of it are taken. */
interface Room {
  buf: Float64Array;
  filled: number;
}

export class StrokePoints {
  /** Point i is at 3i (x), 3i + 1 (y) and 3i + 2 (pressure); exactly 3 × `length` numbers. */
  readonly xyp: Float64Array;
  readonly length: number;
  /** The stored points as read, kept only when they hold more than a triple each. */
  readonly raw: readonly (readonly number[])[] | undefined;
  /** Set only on a live stroke's lists: the room further points go into. */
  readonly room: Room | undefined;

  constructor(xyp: Float64Array, raw?: readonly (readonly number[])[], room?: Room) {
    this.xyp = xyp;
    this.length = xyp.length / POINT_STRIDE;
    this.raw = raw;
    this.room = room;
  }

  /** The points as `JSON.stringify` wrote them before: a list of [x, y, pressure]. */
  toJSON(): readonly (readonly number[])[] {
    return this.raw ?? toTriples(this);
  }
}

/** x of point i. */
export function pointX(points: StrokePoints, i: number): number {
  return points.xyp[POINT_STRIDE * i]!;
}

/** y of point i. */
export function pointY(points: StrokePoints, i: number): number {
  return points.xyp[POINT_STRIDE * i + 1]!;
}

/** Pressure of point i. */
export function pointPressure(points: StrokePoints, i: number): number {
  return points.xyp[POINT_STRIDE * i + 2]!;
}

/** The points as a list of [x, y, pressure]: for code that takes lists (the outline library). */
export function toTriples(points: StrokePoints): [number, number, number][] {
  const xyp = points.xyp;
  const out: [number, number, number][] = new Array(points.length);
  for (let i = 0, k = 0; i < points.length; i++, k += POINT_STRIDE) {
    out[i] = [xyp[k]!, xyp[k + 1]!, xyp[k + 2]!];
  }
  return out;
}

/** Packs [x, y, pressure] triples; numbers after the third of a point are kept for the text only. */
export function packPoints(list: readonly (readonly number[])[]): StrokePoints {
  const xyp = new Float64Array(list.length * POINT_STRIDE);
  let longer = false;
  for (let i = 0, k = 0; i < list.length; i++, k += POINT_STRIDE) {
    const p = list[i]!;
    xyp[k] = p[0]!;
    xyp[k + 1] = p[1]!;
    xyp[k + 2] = p[2]!;
    if (p.length !== POINT_STRIDE) longer = true;
  }
  return new StrokePoints(xyp, longer ? list : undefined);
}

/** The one point a live stroke starts with, with room to grow. */
export function startPoints(x: number, y: number, pressure: number): StrokePoints {
  return addPoint(new StrokePoints(new Float64Array(0)), x, y, pressure);
}

/**
 * The list with one more point. Earlier lists are never written into: the new point goes into
 * shared room only when nothing was added after `points` yet, otherwise into a copy.
 */
export function addPoint(
  points: StrokePoints,
  x: number,
  y: number,
  pressure: number,
): StrokePoints {
  const n = points.length;
  let room = points.room;
  if (!room || room.filled !== n || room.buf.length < (n + 1) * POINT_STRIDE || points.raw) {
    const buf = new Float64Array(Math.max(FIRST_ROOM, n * GROWTH) * POINT_STRIDE);
    buf.set(points.xyp);
    room = { buf, filled: n };
  }
  const k = n * POINT_STRIDE;
  room.buf[k] = x;
  room.buf[k + 1] = y;
  room.buf[k + 2] = pressure;
  room.filled = n + 1;
  return new StrokePoints(room.buf.subarray(0, k + POINT_STRIDE), points.raw, room);
}

/** The list as an item keeps it: no spare room held, nothing able to write into it. */
export function settledPoints(points: StrokePoints): StrokePoints {
  if (!points.room) return points;
  return new StrokePoints(points.xyp.slice(), points.raw);
}

/** The points moved by (dx, dy), each coordinate passed through `round`; pressures kept. */
export function movePoints(
  points: StrokePoints,
  dx: number,
  dy: number,
  round: (v: number) => number,
): StrokePoints {
  if (points.raw) {
    return packPoints(
      points.raw.map((p) => {
        const q = p.slice();
        q[0] = round(p[0]! + dx);
        q[1] = round(p[1]! + dy);
        return q;
      }),
    );
  }
  const xyp = points.xyp.slice();
  for (let k = 0; k < xyp.length; k += POINT_STRIDE) {
    xyp[k] = round(xyp[k]! + dx);
    xyp[k + 1] = round(xyp[k + 1]! + dy);
  }
  return new StrokePoints(xyp);
}

/** True when the value is a packed list of at least one point whose numbers are all finite. */
export function isPackedPoints(value: unknown): value is StrokePoints {
  if (!(value instanceof StrokePoints) || value.length < 1) return false;
  const xyp = value.xyp;
  for (let k = 0; k < xyp.length; k++) if (!Number.isFinite(xyp[k])) return false;
  return true;
}
