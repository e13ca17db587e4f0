// The shape catalogue: the 27 shapes a teacher can place, their menu groups and labels, the drag
// constraint for a shape being dragged out, and the 24 × 24 menu icons drawn from the shapes'
// own geometry.
import type { CatalogueKind } from "../../document/model";
import { arcPoints, buildShapeGeometry, type Point } from "./geometry";

/** A kind of the shape catalogue (the 26 two-point kinds and `angle`). */
export type ShapeKind = CatalogueKind;

interface ShapeEntry {
  readonly kind: ShapeKind;
  readonly label: string;
}

export interface ShapeGroup {
  readonly title: string;
  readonly items: readonly ShapeEntry[];
}

/** One SVG path of a menu icon in the 24 × 24 box. */
export interface IconPath {
  readonly d: string;
  readonly dashed: boolean;
}

function group(title: string, entries: [ShapeKind, string][]): ShapeGroup {
  return Object.freeze({
    title,
    items: Object.freeze(entries.map(([kind, label]) => Object.freeze({ kind, label }))),
  });
}

export const shapeGroups: readonly ShapeGroup[] = Object.freeze([
  group("Lines", [
    ["line", "Line segment"],
    ["arrow", "Arrow / ray"],
    ["doubleArrow", "Line (both ways)"],
  ]),
  group("Measure", [
    ["ruler", "Ruler (length)"],
    ["angle", "Angle (degrees)"],
  ]),
  group("2D shapes", [
    ["rect", "Rectangle"],
    ["square", "Square"],
    ["circle", "Circle"],
    ["ellipse", "Ellipse"],
    ["triangle", "Triangle"],
    ["rightTriangle", "Right triangle"],
    ["parallelogram", "Parallelogram"],
    ["rhombus", "Rhombus"],
    ["trapezium", "Trapezium"],
    ["pentagon", "Pentagon"],
    ["hexagon", "Hexagon"],
    ["octagon", "Octagon"],
    ["semicircle", "Semicircle"],
  ]),
  group("3D solids", [
    ["cube", "Cube"],
    ["cuboid", "Cuboid"],
    ["cylinder", "Cylinder"],
    ["cone", "Cone"],
    ["sphere", "Sphere"],
    ["hemisphere", "Hemisphere"],
    ["pyramid", "Pyramid"],
  ]),
  group("Graphs", [
    ["axes", "X\u2013Y axes"],
    ["numberLine", "Number line"],
  ]),
]);

export const shapeKinds: readonly ShapeKind[] = Object.freeze(
  shapeGroups.flatMap((g) => g.items.map((e) => e.kind)),
);

/** Kinds whose two points are the ends of a segment rather than corners of a box. */
const segmentKinds: ReadonlySet<string> = new Set(["line", "arrow", "doubleArrow", "ruler"]);

/** Kinds whose box stays square while dragged out. */
const fixedAspectKinds: ReadonlySet<string> = new Set(["square", "circle", "cube", "sphere"]);

const labels: ReadonlyMap<string, string> = new Map(
  shapeGroups.flatMap((g) => g.items.map((e) => [e.kind, e.label] as const)),
);

const catalogueKindSet: ReadonlySet<string> = new Set(shapeKinds);

export function isCatalogueKind(kind: unknown): kind is ShapeKind {
  return typeof kind === "string" && catalogueKindSet.has(kind);
}

/** The catalogue label of a kind; any other value comes back as it is. */
export function shapeLabel(kind: string): string {
  return labels.get(kind) ?? kind;
}

// A zero offset counts as positive, so a drag straight down or right still picks a side.
function sign(v: number): number {
  return v < 0 ? -1 : 1;
}

/** The second point of a shape being dragged out from `a` with the pointer at `b`. */
export function constrainCorner(kind: string, a: Point, b: Point): [number, number] {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  if (kind === "semicircle") return [b[0], a[1] + (Math.abs(dx) / 2) * sign(dy)];
  if (fixedAspectKinds.has(kind)) {
    const s = Math.max(Math.abs(dx), Math.abs(dy));
    return [a[0] + sign(dx) * s, a[1] + sign(dy) * s];
  }
  return [b[0], b[1]];
}

// Icon boxes in the 24 × 24 view box: segments run along the rising diagonal, square kinds get a
// square box, every other kind a slightly wider one.
const ICON_SEGMENT: readonly [Point, Point] = [
  [4, 20],
  [20, 4],
];
const ICON_SQUARE: readonly [Point, Point] = [
  [4, 4],
  [20, 20],
];
const ICON_BOX: readonly [Point, Point] = [
  [3, 4],
  [21, 20],
];
// Icon line width: small enough that every width-dependent length stays at its minimum.
const ICON_WIDTH = 1.2;
// Tick spacing inside icons: the number line needs a tighter spacing to show three ticks.
const ICON_UNIT = 5;
const ICON_NUMBER_LINE_UNIT = 4;
// Decimals of icon coordinates.
const ICON_DECIMALS = 2;
// Kinds whose icon is drawn larger about the icon's centre and scaled back: the ruler's end ticks
// keep their board length however short the ruler, so along the icon's diagonal they would reach
// past its box; at twice the size they come back at half their length, the line where it was.
const ICON_SCALES: ReadonlyMap<string, number> = new Map([["ruler", 2]]);
const ICON_CENTRE = 12;

function pathText(pts: readonly Point[], closed: boolean): string {
  const body = pts
    .map((p) => `${p[0].toFixed(ICON_DECIMALS)} ${p[1].toFixed(ICON_DECIMALS)}`)
    .join("L");
  return `M${body}${closed ? "Z" : ""}`;
}

function buildIcon(kind: string): IconPath[] {
  const [a, b] = segmentKinds.has(kind)
    ? ICON_SEGMENT
    : fixedAspectKinds.has(kind)
      ? ICON_SQUARE
      : ICON_BOX;
  const s = ICON_SCALES.get(kind) ?? 1;
  const unit = (kind === "numberLine" ? ICON_NUMBER_LINE_UNIT : ICON_UNIT) * s;
  const g = buildShapeGeometry(kind, scaledAbout(a, s), scaledAbout(b, s), ICON_WIDTH, unit);
  const back = (pts: readonly Point[]) => (s === 1 ? pts : pts.map((q) => scaledAbout(q, 1 / s)));
  return [
    ...g.paths.map((p) => ({ d: pathText(back(p.pts), p.closed), dashed: p.dashed })),
    ...g.arcs.map((arc) => ({ d: pathText(back(arcPoints(arc)), false), dashed: arc.dashed })),
  ];
}

function scaledAbout(p: Point, s: number): Point {
  return [ICON_CENTRE + (p[0] - ICON_CENTRE) * s, ICON_CENTRE + (p[1] - ICON_CENTRE) * s];
}

const iconCache = new Map<string, readonly IconPath[]>();
const NO_ICON: readonly IconPath[] = Object.freeze([]);

/** The menu icon of a catalogue kind; an empty list for any other value. */
export function shapeIconPaths(kind: string): readonly IconPath[] {
  if (!isCatalogueKind(kind)) return NO_ICON;
  let icon = iconCache.get(kind);
  if (!icon) {
    icon = Object.freeze(buildIcon(kind).map((p) => Object.freeze(p)));
    iconCache.set(kind, icon);
  }
  return icon;
}
