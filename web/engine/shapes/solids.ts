// The solids of the catalogue (cube, cylinder, cone, sphere, hemisphere, pyramid and the like): their
// visible edges solid and their hidden ones dashed.

import {
  arc,
  centreOf,
  emptyGeometry,
  heightOf,
  path,
  TAU,
  widthOf,
  type Bounds,
  type Point,
  type ShapeGeometry,
} from "./geometryParts";

// Depth of the receding edges of a cube or cuboid, and of a pyramid, as shares of the smaller side.
export const CUBE_DEPTH = 0.3;
export const PYRAMID_DEPTH = 0.28;
// Cylinder and cone end ellipses: half-height as a share of the height, capped by a share of the width.
export const ROUND_END_OF_HEIGHT = 0.14;
export const ROUND_END_OF_WIDTH = 0.25;
// Sphere equator: vertical radius as a share of the horizontal one.
const EQUATOR_FLATNESS = 0.28;
// Hemisphere flat face: half-height as a share of the height, capped by a share of the width.
export const FACE_OF_HEIGHT = 0.22;
export const FACE_OF_WIDTH = 0.18;

/** A solid's geometry, or null when the kind is no solid. */
export function solidGeometry(kind: string, box: Bounds): ShapeGeometry | null {
  const { minX: L, minY: T, maxX: R, maxY: B } = box;
  const W = widthOf(box);
  const H = heightOf(box);
  const [cx, cy] = centreOf(box);
  const g = emptyGeometry();
  switch (kind) {
    case "cube":
    case "cuboid": {
      const e = CUBE_DEPTH * Math.min(W, H);
      g.paths.push(
        path(
          [
            [L, T + e],
            [R - e, T + e],
            [R - e, B],
            [L, B],
          ],
          true,
        ),
        path([
          [L, T + e],
          [L + e, T],
          [R, T],
          [R, B - e],
          [R - e, B],
        ]),
        path([
          [R - e, T + e],
          [R, T],
        ]),
        path(
          [
            [L + e, T],
            [L + e, B - e],
            [R, B - e],
          ],
          false,
          true,
        ),
        path(
          [
            [L + e, B - e],
            [L, B],
          ],
          false,
          true,
        ),
      );
      return g;
    }
    case "cylinder": {
      const e = Math.min(ROUND_END_OF_HEIGHT * H, ROUND_END_OF_WIDTH * W);
      g.paths.push(
        path([
          [L, T + e],
          [L, B - e],
        ]),
        path([
          [R, T + e],
          [R, B - e],
        ]),
      );
      g.arcs.push(
        arc(cx, T + e, W / 2, e, 0, TAU),
        arc(cx, B - e, W / 2, e, 0, Math.PI),
        arc(cx, B - e, W / 2, e, Math.PI, TAU, true),
      );
      return g;
    }
    case "cone": {
      const e = Math.min(ROUND_END_OF_HEIGHT * H, ROUND_END_OF_WIDTH * W);
      const y0 = B - e;
      g.paths.push(
        path([
          [L, y0],
          [cx, T],
          [R, y0],
        ]),
        path(
          [
            [cx, T],
            [cx, y0],
            [R, y0],
          ],
          false,
          true,
        ),
      );
      g.arcs.push(arc(cx, y0, W / 2, e, 0, Math.PI), arc(cx, y0, W / 2, e, Math.PI, TAU, true));
      return g;
    }
    case "sphere": {
      const r = W / 2;
      g.arcs.push(
        arc(cx, cy, r, H / 2, 0, TAU),
        arc(cx, cy, r, EQUATOR_FLATNESS * r, 0, Math.PI),
        arc(cx, cy, r, EQUATOR_FLATNESS * r, Math.PI, TAU, true),
      );
      return g;
    }
    case "hemisphere": {
      const e = Math.min(FACE_OF_HEIGHT * H, FACE_OF_WIDTH * W);
      g.arcs.push(arc(cx, T + e, W / 2, e, 0, TAU), arc(cx, T + e, W / 2, H - e, 0, Math.PI));
      return g;
    }
    case "pyramid": {
      const e = PYRAMID_DEPTH * Math.min(W, H);
      const p1: Point = [L, B];
      const p2: Point = [R - e, B];
      const p3: Point = [R, B - e];
      const p4: Point = [L + e, B - e];
      const apex: Point = [cx, T];
      g.paths.push(
        path([p1, p2, p3]),
        path([p1, apex, p2]),
        path([apex, p3]),
        path([p3, p4, p1], false, true),
        path([apex, p4], false, true),
      );
      return g;
    }
    default:
      return null;
  }
}
