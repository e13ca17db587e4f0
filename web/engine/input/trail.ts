// The positions of a stroke that the web view merged away before the page saw them. The host
// keeps every position of the pointer's recent presses; after a release the page fetches them,
// finds the press its stroke was drawn by and draws the stroke again from all of them.
import type { StrokeItem } from "../../document/model";
import { pointPressure, pointX, pointY, settledPoints, startPoints } from "../../document/points";
import { defaultPressure, type PointerAction } from "./pointerActions";
import { inkStep } from "./tools/ink";

/**
 * Positions this close are one: the page and the window read the same device position, WebKit
 * passing it on as it is or in whole CSS pixels.
 */
const SAME_POSITION_PX = 0.5;
/** An answer with more presses than this is none of the host's (it keeps 16). */
const MAX_PRESSES = 64;
/** A press with more samples than this is none of the host's (it keeps 8192). */
const MAX_SAMPLES = 100_000;

const SOURCES = ["mouse", "pen", "touch"] as const;
type TrailSource = (typeof SOURCES)[number];

/** One position as the window saw it, in the page's client coordinates. */
export interface TrailSample {
  x: number;
  y: number;
  /** 0..1, or -1 where the device reports none. */
  pressure: number;
}

export interface TrailPress {
  source: TrailSource;
  /** Its first samples were dropped: it no longer starts at its press. */
  cut: boolean;
  samples: readonly TrailSample[];
}

/** The client positions the page took of one stroke, the press first. */
export interface SeenStroke {
  source: string;
  points: [number, number][];
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function sampleOf(v: unknown): TrailSample | null {
  if (!Array.isArray(v) || v.length !== 4 || !v.every(finite)) return null;
  const [x, y, , pressure] = v as number[];
  if (pressure !== -1 && !(pressure! >= 0 && pressure! <= 1)) return null;
  return { x: x!, y: y!, pressure: pressure! };
}

function pressOf(v: unknown): TrailPress | null {
  if (typeof v !== "object" || v === null) return null;
  const { source, cut, samples } = v as Record<string, unknown>;
  if (!SOURCES.includes(source as TrailSource) || typeof cut !== "boolean") return null;
  if (!Array.isArray(samples) || samples.length === 0 || samples.length > MAX_SAMPLES) return null;
  const list: TrailSample[] = [];
  for (const s of samples) {
    const sample = sampleOf(s);
    if (!sample) return null;
    list.push(sample);
  }
  return { source: source as TrailSource, cut, samples: list };
}

/** The host's answer read as presses, or null when it is not the shape the host sends. */
export function parseTrail(text: unknown): TrailPress[] | null {
  if (typeof text !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length > MAX_PRESSES) return null;
  const presses: TrailPress[] = [];
  for (const p of value) {
    const press = pressOf(p);
    if (!press) return null;
    presses.push(press);
  }
  return presses;
}

const same = (s: TrailSample, p: readonly [number, number]) =>
  Math.abs(s.x - p[0]) <= SAME_POSITION_PX && Math.abs(s.y - p[1]) <= SAME_POSITION_PX;

/** Whether every position the page saw is in the trail, in its order. */
function within(samples: readonly TrailSample[], seen: readonly [number, number][]): boolean {
  let i = 0;
  for (const s of samples) {
    if (i < seen.length && same(s, seen[i]!)) i++;
  }
  return i === seen.length;
}

/**
 * The trail of the press the page's stroke was drawn by, when it holds positions the page did not
 * see: the newest press of the same kind of pointer that starts and ends where the stroke does
 * and holds each of its positions in order. Otherwise null: nothing was missed, or no press is
 * surely this one.
 */
export function matchTrail(
  presses: readonly TrailPress[],
  seen: SeenStroke,
): readonly TrailSample[] | null {
  const first = seen.points[0];
  const last = seen.points[seen.points.length - 1];
  if (!first || !last) return null;
  for (let k = presses.length - 1; k >= 0; k--) {
    const { source, cut, samples } = presses[k]!;
    if (source !== seen.source || cut) continue;
    if (!same(samples[0]!, first) || !same(samples[samples.length - 1]!, last)) continue;
    if (!within(samples, seen.points)) continue;
    return samples.length > seen.points.length ? samples : null;
  }
  return null;
}

/**
 * `item` drawn again from the trail by the pen's own spacing rule, its first point kept as it
 * is; null when that keeps no more points than it has.
 */
function redrawnStroke(
  item: StrokeItem,
  trail: readonly TrailSample[],
  toWorld: (x: number, y: number) => [number, number],
  zoom: number,
): StrokeItem | null {
  const p = item.points;
  const start = startPoints(pointX(p, 0), pointY(p, 0), pointPressure(p, 0));
  const drawn: StrokeItem = { ...item, points: start };
  for (const s of trail.slice(1)) {
    const pressure = s.pressure >= 0 ? s.pressure : defaultPressure;
    inkStep(drawn, { world: toWorld(s.x, s.y), screen: [s.x, s.y], pressure }, zoom);
  }
  const points = settledPoints(drawn.points);
  return points.length > p.length ? { ...item, points } : null;
}

/** The stroke with what the page missed put back, from the host's answer; null to keep it. */
export function amendedStroke(
  item: StrokeItem,
  seen: SeenStroke,
  answer: unknown,
  toWorld: (x: number, y: number) => [number, number],
  zoom: number,
): StrokeItem | null {
  const presses = parseTrail(answer);
  const trail = presses && matchTrail(presses, seen);
  return trail ? redrawnStroke(item, trail, toWorld, zoom) : null;
}

/** What the board is given of a host that keeps the pointer's trail. */
export interface TrailHost {
  /** The host's trail of the pointer's recent presses (its JSON text). */
  pointerTrail?: () => Promise<string>;
  /** A stroke just committed, drawn again with the positions the web view merged away. */
  onAmend?: (committed: StrokeItem, next: StrokeItem) => void;
}

/**
 * Fetches the trail after a drawing action's release and hands on its stroke drawn again, when
 * the trail holds more of it; a shape, a magic stroke (it may have become a shape) or a host
 * without a trail leave it as it is. `toWorld` maps client positions as at the release.
 */
export function amendWhenFetched(
  action: PointerAction,
  seen: SeenStroke,
  host: TrailHost,
  zoom: number,
  toWorld: (x: number, y: number) => [number, number],
): void {
  const { pointerTrail, onAmend } = host;
  if (!pointerTrail || !onAmend || action.type !== "item" || action.magic) return;
  const item = action.item;
  if (!("points" in item)) return;
  pointerTrail().then(
    (answer) => {
      const next = amendedStroke(item, seen, answer, toWorld, zoom);
      if (next) onAmend(item, next);
    },
    () => {},
  );
}

/** The client positions the page takes of each pressed pointer's stroke. */
export class SeenStrokes {
  private readonly byPointer = new Map<number, SeenStroke>();

  start(e: PointerEvent): void {
    this.byPointer.set(e.pointerId, { source: e.pointerType, points: [[e.clientX, e.clientY]] });
  }

  add(pointerId: number, sample: { clientX: number; clientY: number }): void {
    this.byPointer.get(pointerId)?.points.push([sample.clientX, sample.clientY]);
  }

  take(pointerId: number): SeenStroke | undefined {
    const seen = this.byPointer.get(pointerId);
    this.byPointer.delete(pointerId);
    return seen;
  }
}
