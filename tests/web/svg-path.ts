// Points along an SVG path's outline, for checks of where a drawing reaches: every command of the
// path grammar, curves and arcs sampled finely enough to find their extremes.

export type Pt = [number, number];

// Samples per curve or arc: an extreme falls within a few hundredths of a unit of one.
const SAMPLES = 64;
const NUMBER = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g;
const COMMAND = /[MmLlHhVvCcSsQqTtAaZz]/;
// How many numbers each command takes at a time.
const ARITY: Record<string, number> = {
  M: 2,
  L: 2,
  H: 1,
  V: 1,
  C: 6,
  S: 4,
  Q: 4,
  T: 2,
  A: 7,
  Z: 0,
};

function tokens(d: string): (string | number)[] {
  const out: (string | number)[] = [];
  for (const part of d.split(/([MmLlHhVvCcSsQqTtAaZz])/)) {
    if (COMMAND.test(part) && part.length === 1) out.push(part);
    else for (const n of part.match(NUMBER) ?? []) out.push(Number(n));
  }
  return out;
}

function bezier(points: Pt[], t: number): Pt {
  let level = points;
  while (level.length > 1) {
    level = level.slice(1).map((p, i) => {
      const q = level[i]!;
      return [q[0] + (p[0] - q[0]) * t, q[1] + (p[1] - q[1]) * t];
    });
  }
  return level[0]!;
}

const angle = (ux: number, uy: number, vx: number, vy: number) =>
  Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);

/** An elliptical arc by its end points, as the path grammar gives it, sampled. */
function arc(
  from: Pt,
  to: Pt,
  rx0: number,
  ry0: number,
  tilt: number,
  large: number,
  sweep: number,
) {
  if (rx0 === 0 || ry0 === 0) return [to];
  const phi = (tilt * Math.PI) / 180;
  const [cos, sin] = [Math.cos(phi), Math.sin(phi)];
  const dx = (from[0] - to[0]) / 2;
  const dy = (from[1] - to[1]) / 2;
  const x1 = cos * dx + sin * dy;
  const y1 = -sin * dx + cos * dy;
  let [rx, ry] = [Math.abs(rx0), Math.abs(ry0)];
  const scale = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (scale > 1) [rx, ry] = [rx * Math.sqrt(scale), ry * Math.sqrt(scale)];
  const num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  const coef = (large !== sweep ? 1 : -1) * Math.sqrt(Math.max(0, num / den));
  const cx1 = (coef * rx * y1) / ry;
  const cy1 = (-coef * ry * x1) / rx;
  const cx = cos * cx1 - sin * cy1 + (from[0] + to[0]) / 2;
  const cy = sin * cx1 + cos * cy1 + (from[1] + to[1]) / 2;
  const start = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  let delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && delta > 0) delta -= 2 * Math.PI;
  if (sweep && delta < 0) delta += 2 * Math.PI;
  return Array.from({ length: SAMPLES }, (_, i): Pt => {
    const a = start + (delta * (i + 1)) / SAMPLES;
    return [
      cx + rx * Math.cos(a) * cos - ry * Math.sin(a) * sin,
      cy + rx * Math.cos(a) * sin + ry * Math.sin(a) * cos,
    ];
  });
}

/** Points along the outline `d` draws: every end point, and samples of every curve and arc. */
export function pathPoints(d: string): Pt[] {
  const list = tokens(d);
  const out: Pt[] = [];
  let at: Pt = [0, 0];
  let start: Pt = [0, 0];
  let control: Pt | undefined; // the last curve's second control point, for S and T
  let i = 0;
  let cmd = "";
  while (i < list.length) {
    if (typeof list[i] === "string") cmd = list[i++] as string;
    const up = cmd.toUpperCase();
    const rel = cmd !== up;
    const args = list.slice(i, i + ARITY[up]!) as number[];
    i += ARITY[up]!;
    const pt = (k: number): Pt =>
      rel ? [at[0] + args[k]!, at[1] + args[k + 1]!] : [args[k]!, args[k + 1]!];
    const mirror = (): Pt => (control ? [2 * at[0] - control[0], 2 * at[1] - control[1]] : at);
    let next: Pt;
    let nextControl: Pt | undefined;
    switch (up) {
      case "M":
        next = pt(0);
        start = next;
        cmd = rel ? "l" : "L"; // further pairs are lines
        out.push(next);
        break;
      case "L":
        next = pt(0);
        out.push(next);
        break;
      case "H":
        next = [rel ? at[0] + args[0]! : args[0]!, at[1]];
        out.push(next);
        break;
      case "V":
        next = [at[0], rel ? at[1] + args[0]! : args[0]!];
        out.push(next);
        break;
      case "C":
      case "S":
      case "Q":
      case "T": {
        const controls =
          up === "C"
            ? [pt(0), pt(2)]
            : up === "S"
              ? [mirror(), pt(0)]
              : up === "Q"
                ? [pt(0)]
                : [mirror()];
        next = pt(up === "C" ? 4 : up === "T" ? 0 : 2);
        const curve = [at, ...controls, next];
        for (let k = 1; k <= SAMPLES; k++) out.push(bezier(curve, k / SAMPLES));
        nextControl = controls.at(-1);
        break;
      }
      case "A":
        next = pt(5);
        out.push(...arc(at, next, args[0]!, args[1]!, args[2]!, args[3]!, args[4]!));
        break;
      default: // Z
        next = start;
        break;
    }
    control = nextControl;
    at = next;
  }
  return out;
}
