// The angle: two drags. The first lays one arm and leaves it waiting, the second lays the other
// from wherever it starts; the arm waits only while the angle stays the chosen tool.
import { newId, type AngleItem } from "../../../document/model";
import { snapAngleArm } from "../../shapes/measure";
import { append, roundedPoint } from "../pointerActions";
import { FollowGesture, type MoveSample, type Release, type ReleaseResult } from "./gesture";
import type { ToolModule } from "./types";

/** An angle arm must be longer than this (world units) to mean anything. */
const minArmLength = 12;

type AngleAction = { type: "angle"; stage: 1 | 2; item: AngleItem };

const far = (p: readonly number[], q: readonly number[]) =>
  Math.hypot(p[0]! - q[0]!, p[1]! - q[1]!) > minArmLength;

class AngleGesture extends FollowGesture<AngleAction, "firstArm" | "secondArm"> {
  state: "firstArm" | "secondArm" | "done";

  constructor(action: AngleAction) {
    super(action);
    this.state = action.stage === 1 ? "firstArm" : "secondArm";
  }

  step(s: MoveSample): void {
    const it = this.action.item;
    if (this.state === "firstArm") it.a = roundedPoint(s.world);
    else it.b = roundedPoint(snapAngleArm(it.v, it.a, s.world));
  }

  finish(r: Release): ReleaseResult {
    const it = this.action.item;
    if (this.state === "firstArm") {
      // The tool changed during the first drag: the arm no longer waits for anything.
      return { pendingAngle: r.tool === "angle" && far(it.a, it.v) ? it : null };
    }
    // Two pointers may finish the same waiting angle; the first one to lift places it.
    const placed = r.items.some((i) => i.id === it.id);
    return { pendingAngle: null, edit: far(it.b, it.v) && !placed ? append(it) : undefined };
  }
}

export const angle: ToolModule = {
  cursor: "crosshair",
  press(board, p) {
    const q = roundedPoint(p.world);
    const pa = board.pendingAngle;
    board.requestDraw();
    if (pa) {
      const item: AngleItem = { ...pa, b: roundedPoint(snapAngleArm(pa.v, pa.a, q)) };
      return new AngleGesture({ type: "angle", stage: 2, item });
    }
    const item: AngleItem = {
      id: newId(),
      kind: "angle",
      color: board.chosenColor,
      size: board.chosenSize,
      v: q,
      a: [q[0], q[1]],
      b: [q[0], q[1]],
    };
    return new AngleGesture({ type: "angle", stage: 1, item });
  },
};
