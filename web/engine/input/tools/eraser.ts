// The eraser (and a stylus's eraser end with every tool but the hand): a press starts a rubbing,
// drawn live with a circle under the pointer, and the release commits it.
import { newId, type EraseItem, type Item } from "../../../document/model";
import { append, eraserWidth, roundedPoint } from "../pointerActions";
import type { Ctx2D, Scene } from "../../render/draw";
import { FollowGesture, type MoveSample, type Release, type ReleaseResult } from "./gesture";
import type { Gesture, GestureBoard, Press, ToolModule } from "./types";

/** Next eraser point at least this many screen px from the last. */
const eraseSpacing = 1;
/** Translucent circle under an eraser, at least 6 px so it stays visible when zoomed out. */
const minEraserCircle = 6;

type EraseAction = { type: "erase"; item: EraseItem; screen: [number, number] };

class EraseGesture extends FollowGesture<EraseAction, "rubbing"> {
  state: "rubbing" | "done" = "rubbing";

  step(s: MoveSample, zoom: number): void {
    const [wx, wy] = s.world;
    const pts = this.action.item.points;
    const last = pts[pts.length - 1]!;
    if (Math.hypot(wx - last[0], wy - last[1]) >= eraseSpacing / zoom) {
      pts.push(roundedPoint(s.world));
    }
    this.action.screen = [s.screen[0], s.screen[1]];
  }

  finish(r: Release): ReleaseResult {
    return r.items.some((i: Item) => i.kind !== "erase") ? { edit: append(this.action.item) } : {};
  }

  drawOver(ctx: CanvasRenderingContext2D, scene: Scene): void {
    const a = this.action;
    drawEraserCircle(ctx, a.screen, a.item.size, scene.view.zoom, String(scene.theme));
  }
}

export function startErase(board: GestureBoard, p: Press): Gesture {
  const w = roundedPoint(p.world);
  const item: EraseItem = {
    id: newId(),
    kind: "erase",
    size: eraserWidth(board.chosenSize),
    points: [w],
  };
  board.requestDraw();
  return new EraseGesture({ type: "erase", item, screen: [p.screen.x, p.screen.y] });
}

export const eraser: ToolModule = { cursor: "cell", press: startErase };

export function drawEraserCircle(
  ctx: Ctx2D,
  screen: [number, number],
  size: number,
  zoom: number,
  theme: string,
): void {
  // A theme name that is no theme draws the board light, so the circle must be dark on it.
  const light = theme !== "chalk";
  ctx.save();
  ctx.beginPath();
  ctx.arc(screen[0], screen[1], Math.max(minEraserCircle, (size / 2) * zoom), 0, Math.PI * 2);
  ctx.fillStyle = light ? "rgba(24,24,27,0.06)" : "rgba(255,255,255,0.08)";
  ctx.strokeStyle = light ? "rgba(24,24,27,0.35)" : "rgba(255,255,255,0.45)";
  ctx.lineWidth = 1.5;
  ctx.fill();
  ctx.stroke();
  ctx.restore();
}
