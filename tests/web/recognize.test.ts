import { describe, expect, it } from "vitest";
import fc from "fast-check";
import {
  type RecognizedItem,
  distanceToSegment,
  findCorners,
  recognizeShape,
  resample,
  snapToAxis,
} from "../../web/engine/ink/recognize";
import { roundTenth } from "../../web/engine/base/view";

type P = [number, number];
const keep = { id: "k1abcd", color: "#2563eb", size: 6 };
const deg = Math.PI / 180;

// Small deterministic PRNG so every synthetic stroke is the same on every run.
function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Points every `step` along the polyline through `vertices`, both ends included. */
function trace(vertices: readonly P[], step = 4): P[] {
  const out: P[] = [vertices[0]!];
  for (let i = 1; i < vertices.length; i++) {
    const [ax, ay] = vertices[i - 1]!;
    const [bx, by] = vertices[i]!;
    const n = Math.max(1, Math.ceil(Math.hypot(bx - ax, by - ay) / step));
    for (let k = 1; k <= n; k++) out.push([ax + ((bx - ax) * k) / n, ay + ((by - ay) * k) / n]);
  }
  return out;
}

/** Hand tremor: a smooth wobble along the path plus a little jitter, `amp` world units at most. */
function wobble(points: readonly P[], amp: number, seed: number): P[] {
  if (amp === 0) return points.slice();
  const rnd = mulberry32(seed);
  const waves = [0, 1, 2, 3].map(() => ({
    len: 25 + rnd() * 60,
    px: rnd() * 6.283,
    py: rnd() * 6.283,
  }));
  let s = 0;
  return points.map((p, i) => {
    if (i > 0) s += Math.hypot(p[0] - points[i - 1]![0], p[1] - points[i - 1]![1]);
    let ox = 0;
    let oy = 0;
    for (const w of waves) {
      ox += Math.sin(s / w.len + w.px) * 0.2;
      oy += Math.sin(s / w.len + w.py) * 0.2;
    }
    return [p[0] + amp * (ox + (rnd() - 0.5) * 0.2), p[1] + amp * (oy + (rnd() - 0.5) * 0.2)];
  });
}

function rotate(points: readonly P[], angle: number, about: P = [0, 0]): P[] {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return points.map(([x, y]) => {
    const dx = x - about[0];
    const dy = y - about[1];
    return [about[0] + dx * c - dy * s, about[1] + dx * s + dy * c];
  });
}

function ellipsePoints(
  cx: number,
  cy: number,
  rx: number,
  ry: number,
  n = 120,
  sweep = 2 * Math.PI,
) {
  const out: P[] = [];
  for (let k = 0; k <= n; k++) {
    const t = -Math.PI / 2 + (sweep * k) / n;
    out.push([cx + rx * Math.cos(t), cy + ry * Math.sin(t)]);
  }
  return out;
}

/** A closed polygon stroke: back to the first corner, missing it by `miss` units. */
function closedPolygon(corners: readonly P[], miss = 0): P[] {
  const [x0, y0] = corners[0]!;
  return trace([...corners, [x0 + miss, y0 + miss * 0.5]]);
}

function regularPolygon(n: number, r: number, turn = -Math.PI / 2): P[] {
  return Array.from({ length: n }, (_, k): P => [
    r * Math.cos(turn + (2 * Math.PI * k) / n),
    r * Math.sin(turn + (2 * Math.PI * k) / n),
  ]);
}

type Expect =
  | { kind: "null" }
  | { kind: "line"; angle: number; length: number }
  | { kind: "circle"; c: P; r: number }
  | { kind: "ellipse"; a: P; b: P }
  | { kind: "rect"; a: P; b: P; square: boolean }
  | { kind: "regularTriangle"; centroid: P; side: number }
  | { kind: "rightTriangle"; vertex: P; clockwise: boolean }
  | { kind: "polygon"; corners: P[] };

interface Case {
  name: string;
  stroke: P[];
  expect: Expect;
  tol: number;
}

const near = (p: readonly number[], q: readonly number[], tol: number) =>
  Math.hypot(p[0]! - q[0]!, p[1]! - q[1]!) <= tol;
const dist = (p: readonly number[], q: readonly number[]) =>
  Math.hypot(p[0]! - q[0]!, p[1]! - q[1]!);

function check(item: RecognizedItem | null, c: Case): void {
  const e = c.expect;
  if (e.kind === "null") {
    expect(item).toBeNull();
    return;
  }
  expect(item).not.toBeNull();
  const got = item!;
  const fail = `${c.name}: got ${JSON.stringify(got)}`;
  switch (e.kind) {
    case "line": {
      expect(got.kind, fail).toBe("line");
      if (!("a" in got)) throw new Error(fail);
      expect(got.a).toEqual(c.stroke[0]!.map(roundTenth));
      const angle = Math.atan2(got.b[1] - got.a[1], got.b[0] - got.a[0]);
      if (e.angle % 90 === 0) {
        // Snapped: exactly horizontal or vertical.
        expect(got.a[0] === got.b[0] || got.a[1] === got.b[1], fail).toBe(true);
      }
      expect(Math.abs(angle - e.angle * deg), fail).toBeLessThan(1.5 * deg);
      expect(Math.abs(dist(got.a, got.b) - e.length), fail).toBeLessThan(c.tol);
      break;
    }
    case "circle": {
      expect(got.kind, fail).toBe("ellipse");
      if (!("a" in got)) throw new Error(fail);
      // Square box; each corner is rounded on its own, so the sides may differ by 0.1.
      expect(Math.abs(got.b[0] - got.a[0] - (got.b[1] - got.a[1])), fail).toBeLessThan(0.11);
      const centre: P = [(got.a[0] + got.b[0]) / 2, (got.a[1] + got.b[1]) / 2];
      expect(near(centre, e.c, c.tol), fail).toBe(true);
      expect(Math.abs((got.b[0] - got.a[0]) / 2 - e.r), fail).toBeLessThan(c.tol);
      break;
    }
    case "ellipse":
    case "rect": {
      expect(got.kind, fail).toBe(e.kind);
      if (!("a" in got)) throw new Error(fail);
      expect(near(got.a, e.a, c.tol) && near(got.b, e.b, c.tol), fail).toBe(true);
      if (e.kind === "rect") {
        const skew = Math.abs(got.b[0] - got.a[0] - (got.b[1] - got.a[1]));
        if (e.square) expect(skew, fail).toBeLessThan(0.11);
        else expect(skew, fail).toBeGreaterThan(10);
      }
      break;
    }
    case "regularTriangle": {
      expect(got.kind, fail).toBe("polygon");
      if (!("pts" in got)) throw new Error(fail);
      expect(got.pts).toHaveLength(3);
      const [p0, p1, p2] = got.pts as [P, P, P];
      const centroid: P = [(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3];
      // Apex first and straight up; then clockwise on screen (positive cross product).
      expect(Math.abs(p0[0] - centroid[0]), fail).toBeLessThan(0.11);
      expect(p0[1]).toBeLessThan(Math.min(p1[1], p2[1]));
      expect((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0])).toBeGreaterThan(
        0,
      );
      for (const [u, v] of [
        [p0, p1],
        [p1, p2],
        [p2, p0],
      ] as const) {
        expect(Math.abs(dist(u, v) - e.side), fail).toBeLessThan(c.tol);
      }
      expect(near(centroid, e.centroid, c.tol), fail).toBe(true);
      break;
    }
    case "rightTriangle": {
      expect(got.kind, fail).toBe("polygon");
      if (!("pts" in got)) throw new Error(fail);
      expect(got.pts).toHaveLength(3);
      const right = got.pts.findIndex((v, i) => {
        const p = got.pts[(i + 2) % 3]!;
        const n = got.pts[(i + 1) % 3]!;
        const horizontal = (q: readonly number[]) => q[1] === v[1];
        const vertical = (q: readonly number[]) => q[0] === v[0];
        return (horizontal(p) && vertical(n)) || (vertical(p) && horizontal(n));
      });
      expect(right, fail).toBeGreaterThanOrEqual(0);
      // The right angle stays where it was drawn, and the triangle is not mirrored.
      expect(near(got.pts[right]!, e.vertex, c.tol), fail).toBe(true);
      const [p0, p1, p2] = got.pts as [P, P, P];
      const cross = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
      expect(cross > 0, fail).toBe(e.clockwise);
      break;
    }
    case "polygon": {
      expect(got.kind, fail).toBe("polygon");
      if (!("pts" in got)) throw new Error(fail);
      expect(got.pts, fail).toHaveLength(e.corners.length);
      for (const want of e.corners) {
        expect(
          got.pts.some((q) => near(q, want, c.tol)),
          `${fail} lacks ${want}`,
        ).toBe(true);
      }
      break;
    }
  }
}

const cases: Case[] = [];
const noises = [0, 1.5, 3];

// Lines: several directions, sizes and tremors. Directions under 7 degrees from an axis snap.
for (const [angle, snapped] of [
  [0, 0],
  [3, 0],
  [-5, 0],
  [8, 8],
  [30, 30],
  [-135, -135],
  [94, 90],
  [180 - 6.5, 180],
] as const) {
  for (const length of [120, 600]) {
    for (const noise of noises) {
      const stroke = wobble(
        rotate(
          trace(
            [
              [0, 0],
              [length, 0],
            ],
            3,
          ),
          angle * deg,
        ).map(([x, y]) => [x + 50, y + 80]),
        noise,
        angle * 7 + length + noise,
      );
      cases.push({
        name: `line ${angle}deg ${length} noise ${noise}`,
        stroke,
        expect: { kind: "line", angle: snapped, length },
        tol: 2 * noise + 0.2,
      });
    }
  }
}

// Circles and ellipses, starting at the top, some overshooting their start.
for (const noise of noises) {
  for (const r of [60, 250]) {
    cases.push({
      name: `circle r ${r} noise ${noise}`,
      stroke: wobble(ellipsePoints(300, 200, r, r * 1.1), noise, r + noise),
      expect: { kind: "circle", c: [300, 200], r: (r + r * 1.1) / 2 },
      tol: 2 * noise + 0.2,
    });
  }
  cases.push({
    name: `ellipse 400x200 overshooting noise ${noise}`,
    stroke: wobble(ellipsePoints(0, 0, 200, 100, 140, 2.15 * Math.PI), noise, 11 + noise),
    expect: { kind: "ellipse", a: [-200, -100], b: [200, 100] },
    tol: 2 * noise + 0.2,
  });
  cases.push({
    name: `tall ellipse 120x320 open by 25 noise ${noise}`,
    stroke: wobble(ellipsePoints(0, 0, 60, 160, 140, 1.95 * Math.PI), noise, 12 + noise),
    expect: { kind: "ellipse", a: [-60, -160], b: [60, 160] },
    tol: 2 * noise + 0.2,
  });
}

// Rectangles and squares, upright and slightly tilted: all come out axis-aligned.
for (const noise of noises) {
  for (const tilt of [0, 5, -10]) {
    const rectCorners: P[] = [
      [-150, -75],
      [150, -75],
      [150, 75],
      [-150, 75],
    ];
    const c = Math.cos(tilt * deg);
    cases.push({
      name: `rect 300x150 tilt ${tilt} noise ${noise}`,
      stroke: wobble(closedPolygon(rotate(rectCorners, tilt * deg), 4), noise, tilt + noise),
      expect: { kind: "rect", a: [-150 * c, -75 * c], b: [150 * c, 75 * c], square: false },
      tol: 2 * noise + 6,
    });
    const squareCorners: P[] = [
      [100, 100],
      [100, 320],
      [320, 320],
      [320, 100],
    ];
    cases.push({
      name: `square 220 anticlockwise tilt ${tilt} noise ${noise}`,
      stroke: wobble(closedPolygon(rotate(squareCorners, tilt * deg, [210, 210]), -3), noise, 3),
      expect: { kind: "rect", a: [100, 100], b: [320, 320], square: true },
      tol: 2 * noise + 5,
    });
  }
}

// Other quadrilaterals stay polygons with their corners as drawn.
const quads: [string, P[]][] = [
  [
    "rhombus",
    [
      [0, -150],
      [100, 0],
      [0, 150],
      [-100, 0],
    ],
  ],
  [
    "trapezium",
    [
      [-80, -90],
      [80, -90],
      [160, 90],
      [-160, 90],
    ],
  ],
  [
    "tilted rect 30deg",
    rotate(
      [
        [-150, -80],
        [150, -80],
        [150, 80],
        [-150, 80],
      ],
      30 * deg,
    ),
  ],
];
for (const [name, corners] of quads) {
  for (const noise of noises) {
    cases.push({
      name: `${name} noise ${noise}`,
      stroke: wobble(closedPolygon(corners, 2), noise, name.length + noise),
      expect: { kind: "polygon", corners },
      tol: 2 * noise + 15,
    });
  }
}

// Triangles: near-equilateral ones become regular with the apex up; right angles become exact.
for (const noise of noises) {
  for (const [size, tilt] of [
    [120, 0],
    [400, 8],
    [250, -11],
  ] as const) {
    const corners = rotate(regularPolygon(3, size / Math.sqrt(3)), tilt * deg).map(([x, y]): P => [
      x + 500,
      y + 500,
    ]);
    // Stretched, drawn from the apex; or flattened, drawn from a base corner, which then lies
    // farthest from the centre and so is where corner finding begins.
    for (const [stretch, from] of [
      [1.05, 0],
      [0.95, 1],
    ] as const) {
      // Flattening turns the apex further from vertical: keep the 11-degree tilt clear of 12.
      if (stretch < 1 && Math.abs(tilt) > 10) continue;
      const squashed = corners.map(([x, y]): P => [x, 500 + (y - 500) * stretch]);
      const drawn = [...squashed.slice(from), ...squashed.slice(0, from)];
      const sides = [0, 1, 2].map((k) => dist(drawn[k]!, drawn[(k + 1) % 3]!));
      cases.push({
        name: `triangle side ${size} tilt ${tilt} stretch ${stretch} noise ${noise}`,
        stroke: wobble(closedPolygon(drawn, 2), noise, size + noise),
        expect: {
          kind: "regularTriangle",
          centroid: [500, 500],
          side: (sides[0]! + sides[1]! + sides[2]!) / 3,
        },
        tol: 2 * noise + 4,
      });
    }
  }
  // Legs tilted alike, or one leg near an axis and the other too far from one to snap; drawn
  // both ways round. The corner at (0, 240) is the right angle.
  for (const [name, top, right] of [
    ["upright", [0, 0], [330, 240]],
    [
      "tilted 4",
      rotate([[0, 0]], 4 * deg, [0, 240])[0]!,
      rotate([[330, 240]], 4 * deg, [0, 240])[0]!,
    ],
    [
      "tilted -7",
      rotate([[0, 0]], -7 * deg, [0, 240])[0]!,
      rotate([[330, 240]], -7 * deg, [0, 240])[0]!,
    ],
    [
      "legs 13 and 8 off",
      rotate([[0, 0]], -13 * deg, [0, 240])[0]!,
      rotate([[330, 240]], -8 * deg, [0, 240])[0]!,
    ],
  ] as [string, P, P][]) {
    for (const clockwise of [false, true]) {
      const corners: P[] = clockwise ? [top, right, [0, 240]] : [top, [0, 240], right];
      cases.push({
        name: `right triangle ${name} ${clockwise ? "clockwise" : "anticlockwise"} noise ${noise}`,
        stroke: wobble(closedPolygon(corners, 3), noise, name.length + noise),
        expect: { kind: "rightTriangle", vertex: [0, 240], clockwise },
        tol: 2 * noise + 15,
      });
    }
  }
  // Sides too unequal to be meant equilateral, and no corner near 90 degrees: kept as found.
  const plainTriangles: [string, P[]][] = [
    [
      "obtuse scalene",
      [
        [0, 0],
        [400, 60],
        [90, 160],
      ],
    ],
    [
      "isosceles, side ratio 1.28",
      [
        [0, 0],
        [300, 0],
        [150, -180],
      ],
    ],
  ];
  for (const [name, corners] of plainTriangles) {
    cases.push({
      name: `${name} triangle noise ${noise}`,
      stroke: wobble(closedPolygon(corners, 2), noise, 77 + noise),
      expect: { kind: "polygon", corners },
      tol: 2 * noise + 15,
    });
  }
}

// Strokes that are no shape at all.
for (const noise of noises) {
  cases.push({
    name: `open half circle noise ${noise}`,
    stroke: wobble(ellipsePoints(0, 0, 150, 150, 60, Math.PI), noise, 5),
    expect: { kind: "null" },
    tol: 0,
  });
  const zigzag = trace(Array.from({ length: 9 }, (_, k): P => [k * 40, k % 2 === 0 ? 0 : 60]));
  cases.push({
    name: `open zigzag noise ${noise}`,
    stroke: wobble(zigzag, noise, 6),
    expect: { kind: "null" },
    tol: 0,
  });
  for (const seed of [1, 2, 3]) {
    const rnd = mulberry32(seed * 101);
    const waypoints = Array.from({ length: 14 }, (): P => [rnd() * 300, rnd() * 300]);
    cases.push({
      name: `closed scribble ${seed} noise ${noise}`,
      stroke: wobble(closedPolygon(waypoints), noise, seed),
      expect: { kind: "null" },
      tol: 0,
    });
  }
}

describe("recognizeShape on synthetic strokes", () => {
  it.each(cases)("$name", (c) => {
    const stroke = c.stroke.map(([x, y]) => [x, y, 0.5]);
    const before = JSON.stringify(stroke);
    const item = recognizeShape(stroke, keep);
    check(item, c);
    expect(JSON.stringify(stroke)).toBe(before);
  });
});

describe("recognizeShape at its thresholds", () => {
  const at = (stroke: readonly (readonly number[])[]) => recognizeShape(stroke, keep);
  const base = { id: keep.id, color: keep.color, size: keep.size };
  // The stroke through these corners, a point every `step`.
  const atTrace = (step: number, ...vertices: P[]) => at(trace(vertices, step));

  it("needs four points and a diagonal of 90", () => {
    expect(
      at([
        [0, 0],
        [500, 0],
        [0, 500],
      ]),
    ).toBeNull();
    expect(at(Array.from({ length: 50 }, () => [10, 10, 0.5]))).toBeNull();
    // Diagonal 89.9 is too small; exactly 90 goes on (and this straight stroke is a line).
    expect(atTrace(2, [0, 0], [89.9, 0])).toBeNull();
    expect(atTrace(2, [0, 0], [90, 0])).toEqual({ ...base, kind: "line", a: [0, 0], b: [90, 0] });
  });

  it("makes a line as long as the gap, snapped only under 7 degrees", () => {
    expect(atTrace(2, [0, 0], [300, 10])).toEqual({
      ...base,
      kind: "line",
      a: [0, 0],
      b: [300.2, 0],
    });
    const eight = atTrace(2, [0, 0], [300 * Math.cos(8 * deg), 300 * Math.sin(8 * deg)]);
    expect(eight).toEqual({ ...base, kind: "line", a: [0, 0], b: [297.1, 41.8] });
  });

  it("treats a gap equal to the open-stroke threshold as closed", () => {
    // Box 170 x 60, path 400: the threshold is 0.15 x 400 = 60, the gap is 60.
    expect(
      at([
        [0, 0],
        [170, 0],
        [170, 60],
        [0, 60],
      ])?.kind,
    ).toBe("rect");
    // A hair more gap makes it open, and a bent open stroke is no line.
    expect(
      at([
        [0, 0],
        [170, 0],
        [170, 60.5],
        [0, 60.5],
      ]),
    ).toBeNull();
  });

  it("gives exact circles and ellipses about the box centre", () => {
    expect(at(ellipsePoints(0, 0, 100, 100, 96))).toEqual({
      ...base,
      kind: "ellipse",
      a: [-100, -100],
      b: [100, 100],
    });
    expect(at(ellipsePoints(0, 0, 150, 80, 96))).toEqual({
      ...base,
      kind: "ellipse",
      a: [-150, -80],
      b: [150, 80],
    });
    // Width / height of exactly 0.8 or 1.25 is no circle: the ellipse keeps its box.
    expect(at(ellipsePoints(0, 0, 80, 100, 96))).toMatchObject({ a: [-80, -100], b: [80, 100] });
    expect(at(ellipsePoints(0, 0, 100, 80, 96))).toMatchObject({ a: [-100, -80], b: [100, 80] });
  });

  it("turns a flat out-and-back stroke into a zero-height ellipse", () => {
    expect(atTrace(5, [0, 50], [300, 50], [0, 50])).toEqual({
      ...base,
      kind: "ellipse",
      a: [0, 50],
      b: [300, 50],
    });
  });

  it("leaves five-cornered strokes to the ellipse test", () => {
    // A regular pentagon keeps five corners at every tolerance; it is round enough to be a circle.
    expect(at(closedPolygon(regularPolygon(5, 150)))?.kind).toBe("ellipse");
    // A flat pentagon-like zigzag loop has no candidate and no ellipse fit.
    const star = [0, 2, 4, 1, 3].map((k) => regularPolygon(5, 150)[k]!);
    expect(at(closedPolygon(star))).toBeNull();
  });

  it("ignores a stroke with a broken coordinate", () => {
    const stroke = trace([
      [0, 0],
      [300, 0],
    ]);
    expect(at([...stroke, [Number.NaN, 4, 0.5]])).toBeNull();
    expect(at([...stroke, [4]])).toBeNull();
  });
});

describe("recogniser helpers", () => {
  it.each([
    [7 * deg, 7 * deg],
    [6.99 * deg, 0],
    [Math.PI / 2 + 0.15, Math.PI / 2 + 0.15],
    [-Math.PI + 0.01, -Math.PI],
  ])("snapToAxis(%f) is %f", (angle, want) => {
    expect(snapToAxis(angle)).toBe(want);
  });

  it.each([
    [2.25, 2.3],
    [-2.25, -2.2],
    [-0.04, 0],
    [0.05, 0.1],
  ])("roundTenth(%f) is %f", (v, want) => {
    expect(roundTenth(v)).toBe(want);
  });

  it("measures to the segment, not the infinite line", () => {
    expect(distanceToSegment([10, 5], [0, 0], [4, 0])).toBeCloseTo(Math.hypot(6, 5));
    expect(distanceToSegment([3, 4], [1, 1], [1, 1])).toBeCloseTo(Math.hypot(2, 3));
  });

  it.each([
    // A roof 2 high over the top edge makes a 177.7-degree corner, which goes.
    [2, 4],
    // 26.8 high it is a 150-degree corner, which stays.
    [26.8, 5],
  ])("findCorners on a square with a roof %f high keeps %i corners", (roof, count) => {
    const house: P[] = [
      [0, -100 - roof],
      [100, -100],
      [100, 100],
      [-100, 100],
      [-100, -100],
    ];
    const corners = findCorners(house, 1);
    expect(corners).toHaveLength(count);
    // The roof lifts the centroid: the two bottom corners lie farthest, and the first drawn leads.
    expect(corners[0]).toEqual([100, 100]);
  });

  it("always resamples to exactly n points, first and last kept", () => {
    for (const pts of [
      trace(
        [
          [0, 0],
          [0.3, 0],
          [100, 0.7],
          [33.3, 71],
        ],
        0.7,
      ),
      [
        [1, 2],
        [1, 2],
        [1, 2],
      ],
    ]) {
      const out = resample(pts as P[], 96);
      expect(out).toHaveLength(96);
      expect(out[0]).toEqual(pts[0]);
      expect(near(out[95]!, pts[pts.length - 1]!, 1e-6)).toBe(true);
    }
  });
});

function assertValidItem(item: RecognizedItem): void {
  const order =
    "pts" in item
      ? ["id", "color", "size", "kind", "pts"]
      : ["id", "color", "size", "kind", "a", "b"];
  expect(Object.keys(item)).toEqual(order);
  expect([item.id, item.color, item.size]).toEqual([keep.id, keep.color, keep.size]);
  const coords = "pts" in item ? item.pts : [item.a, item.b];
  if ("pts" in item) {
    expect(item.kind).toBe("polygon");
    expect([3, 4]).toContain(item.pts.length);
  } else {
    expect(["line", "ellipse", "rect"]).toContain(item.kind);
  }
  for (const p of coords) {
    expect(p).toHaveLength(2);
    for (const v of p) {
      expect(Number.isFinite(v)).toBe(true);
      expect(Math.abs(v * 10 - Math.round(v * 10))).toBeLessThan(1e-6);
    }
  }
}

describe("recognizeShape on arbitrary input", () => {
  const coord = fc.double({ min: -1e6, max: 1e6, noNaN: true });
  const point = fc.tuple(coord, coord, fc.double({ min: 0, max: 1, noNaN: true }));

  it("returns null or a valid item and leaves its input alone", () => {
    fc.assert(
      fc.property(fc.array(point, { maxLength: 300 }), (pts) => {
        const frozen = Object.freeze(pts.map((p) => Object.freeze(p.slice())));
        const item = recognizeShape(frozen, keep);
        if (item !== null) assertValidItem(item);
      }),
      { numRuns: 500 },
    );
  });

  it("returns a valid item for noisy loops of every size", () => {
    const loop = fc
      .record({
        n: fc.integer({ min: 4, max: 200 }),
        r: fc.double({ min: 10, max: 5000, noNaN: true }),
        seed: fc.integer(),
      })
      .map(({ n, r, seed }) => {
        const rnd = mulberry32(seed);
        return Array.from({ length: n }, (_, k) => {
          const t = (2 * Math.PI * k) / n;
          return [r * Math.cos(t) + rnd() * r * 0.3, r * Math.sin(t) + rnd() * r * 0.3];
        });
      });
    fc.assert(
      fc.property(loop, (pts) => {
        const item = recognizeShape(pts, keep);
        if (item !== null) assertValidItem(item);
      }),
      { numRuns: 300 },
    );
  });

  it("never throws on any numbers at all", () => {
    fc.assert(
      fc.property(fc.array(fc.array(fc.double(), { maxLength: 3 }), { maxLength: 60 }), (pts) => {
        const item = recognizeShape(pts, keep);
        expect(item === null || typeof item.kind === "string").toBe(true);
      }),
      { numRuns: 500 },
    );
  });
});
