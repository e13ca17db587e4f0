// The angle: two stages, the first drag lays one arm and leaves it waiting, the second lays the
// other from wherever it starts.
import { newId, type AngleItem } from "../../../document/model";
import { snapAngleArm } from "../../shapes/measure";
import { roundedPoint, type PointerAction, type PressInput } from "../pointerActions";
import type { ToolHandler } from "./types";

function startAngle(p: PressInput): PointerAction {
  const q = roundedPoint(p.world);
  if (p.pendingAngle) {
    const pa = p.pendingAngle;
    const item: AngleItem = { ...pa, b: roundedPoint(snapAngleArm(pa.v, pa.a, q)) };
    return { type: "angle", stage: 2, item };
  }
  const item: AngleItem = {
    id: newId(),
    kind: "angle",
    color: p.color,
    size: p.size,
    v: q,
    a: [q[0], q[1]],
    b: [q[0], q[1]],
  };
  return { type: "angle", stage: 1, item };
}

export const angle: ToolHandler = { cursor: "crosshair", keepsArm: true, start: startAngle };
