// The spare frame: an off-screen canvas of the board's size that writing frames are drawn on
// whole, so only the region the strokes reach is copied onto the board.
import { inkLayer, touchCanvas } from "./draw";

export class SpareFrame {
  private spare: CanvasRenderingContext2D | null = null;
  /** The size the spare frame and its ink layer were first drawn at, each. */
  private ready = ["", ""];

  /** The spare frame at `target`'s size. */
  frame(target: HTMLCanvasElement): CanvasRenderingContext2D {
    let spare = this.spare;
    if (!spare) {
      spare = document.createElement("canvas").getContext("2d")!;
      this.spare = spare;
    }
    if (spare.canvas.width !== target.width) spare.canvas.width = target.width;
    if (spare.canvas.height !== target.height) spare.canvas.height = target.height;
    return spare;
  }

  /** Makes the spare frame and then its ink layer at the board's size; says whether it made one. */
  prepare(target: HTMLCanvasElement): boolean {
    if (target.width === 0 || target.height === 0) return false;
    const size = `${target.width}x${target.height}`;
    const spare = this.frame(target).canvas;
    const canvases = [spare, inkLayer(spare)];
    for (const [i, c] of canvases.entries()) {
      if (this.ready[i] === size) continue;
      touchCanvas(c);
      this.ready[i] = size;
      return true;
    }
    return false;
  }
}
