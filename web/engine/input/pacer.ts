// The frame pacer: one draw per animation frame, a note's layers filled between frames while the
// board rests, and the buffers later frames need made once no hand is on it.
import type { SceneRenderer } from "../render/scene";
import type { Later, Soon } from "../base/tasks";
import { showPicture } from "../render/movedFrame";

export interface FrameScheduler {
  request(cb: () => void): number;
  cancel(id: number): void;
}

export const animationFrames: FrameScheduler = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};

/**
 * Layer drawing per task while a note fills between frames: under a 60 Hz frame, so a press or a
 * key that comes meanwhile waits less than a frame for its turn.
 */
export const fillSliceMs = 12;
/**
 * A fill goes on between frames only once the board has had no input this long: while a hand is
 * on it the frames keep their own half-frame budget and the rest of the page's time is the hand's.
 */
export const fillAfterInputMs = 100;
/**
 * While a note fills between frames, a frame shows how far it got this often, and the fill waits
 * for it: where a frame repaints the whole window (tens of ms in some web views) a frame per slice
 * would cost more than the slices themselves.
 */
export const fillShowEveryMs = 400;

/**
 * How long the board must have had no input before the renderer makes a buffer a later frame
 * needs: making one holds the page for a moment, which nobody sees while no hand is on the board,
 * and a hand that just lifted rarely comes back this fast.
 */
const prepareAfterMs = 250;
/** Between two buffers made in a row: a few frames, so a note's first fill goes on meanwhile. */
const prepareGapMs = 50;

/** What the pacer asks of the board it paces. */
export interface PacedBoard {
  readonly canvas: HTMLCanvasElement | null;
  readonly renderer: SceneRenderer;
  draw(): void;
  /** A pan, pinch or wheel burst is under way. */
  isMoving(): boolean;
  /** Pointers hold an action or a pan. */
  handsOn(): boolean;
  /** Pointers hold an action (a pan aside). */
  acting(): boolean;
  /** Makes one spare buffer the board's frames need; says whether it made one. */
  readonly spare: { prepare(canvas: HTMLCanvasElement): boolean };
}

export class FramePacer {
  frame = 0;
  /** Clock time of the last frame drawn. */
  frameAt = -Infinity;
  /** Clock time of the last pointer or wheel event. */
  inputAt = -Infinity;
  private cancelPrepare: (() => void) | null = null;
  /** A fill task is queued. */
  private filling = false;
  /** A task filling the view of a wheel burst is queued. */
  private fillingView = false;

  constructor(
    private readonly board: PacedBoard,
    private readonly frames: FrameScheduler,
    private readonly clock: () => number,
    private readonly later: Later,
    private readonly soon: Soon,
  ) {}

  requestDraw = (): void => {
    if (this.frame !== 0) return;
    this.frame = this.frames.request(() => {
      this.frame = 0;
      this.board.draw();
    });
  };

  input(): void {
    this.inputAt = this.clock();
  }

  drawing(): void {
    this.frameAt = this.clock();
  }

  stop(): void {
    if (this.frame !== 0) this.frames.cancel(this.frame);
    this.frame = 0;
    this.cancelPrepare?.();
    this.cancelPrepare = null;
  }

  /**
   * Whether a fill under way goes on between frames (no hand on the board, none for a moment):
   * then the fill tasks ask for the frames, one every `fillShowEveryMs`, not every frame its
   * successor: frames asked for back to back took turns with the fill tasks, each copying and
   * compositing the whole layer again, a tenth of a first fill's time or more.
   */
  fillsBetweenFrames(): boolean {
    const { board } = this;
    return !board.isMoving() && !board.acting() && this.clock() - this.inputAt >= fillAfterInputMs;
  }

  /**
   * While layers fill and nothing else is asked, the page's time between frames goes to the fill
   * a task at a time, each a slice of under a frame, so input is still answered within a frame;
   * a frame every `fillShowEveryMs` shows how far it got. With input or a gesture the frames alone
   * go on with it.
   */
  scheduleFill(): void {
    if (this.filling) return;
    this.filling = true;
    this.soon(() => {
      const { board } = this;
      const renderer = board.renderer;
      const busy = !this.fillsBetweenFrames();
      if (board.canvas && busy && !renderer.pending) {
        // Frames carry an exact fill on; the note's picture waits until the board rests.
        this.later(() => {
          this.filling = false;
          this.scheduleFill();
        }, fillAfterInputMs);
        return;
      }
      this.filling = false;
      if (!board.canvas) return;
      if (busy) {
        // The frames carry the fill on while a hand is about.
        this.requestDraw();
        return;
      }
      const exact = renderer.pending;
      const more = renderer.fillAhead(this.clock() + fillSliceMs);
      showPicture(board.canvas, !renderer.overview.pending);
      // The frame asks for the next task once it has shown the progress; the note's picture
      // beside the layers changes nothing on screen.
      if (exact && (!more || this.clock() - this.frameAt >= fillShowEveryMs)) this.requestDraw();
      else if (more || renderer.overview.pending) this.scheduleFill();
    });
  }

  /**
   * While a wheel burst shows the kept layers moved, the exact layers of the view it shows fill a
   * slice per task between its frames, so its exact frame follows its last notch without waiting
   * for the burst to be over. `step` fills one slice until the deadline and says whether to go on.
   */
  scheduleFillView(step: (deadline: number) => boolean): void {
    if (this.fillingView) return;
    this.fillingView = true;
    this.soon(() => {
      this.fillingView = false;
      if (step(this.clock() + fillSliceMs)) this.scheduleFillView(step);
    });
  }

  /**
   * Once no hand has been on the board for a moment, the renderer makes the buffers later frames
   * need, one per turn; a draw asks again, so a resize is caught up on.
   */
  schedulePrepare(delay = prepareAfterMs): void {
    if (this.cancelPrepare) return;
    this.cancelPrepare = this.later(() => {
      this.cancelPrepare = null;
      const canvas = this.board.canvas;
      if (!canvas) return;
      const idle = this.clock() - this.inputAt;
      if (this.board.handsOn()) {
        this.schedulePrepare();
        return;
      }
      if (idle < prepareAfterMs) {
        this.schedulePrepare(prepareAfterMs - idle);
        return;
      }
      if (this.board.renderer.prepare(canvas) || this.board.spare.prepare(canvas)) {
        this.schedulePrepare(prepareGapMs);
      }
    }, delay);
  }
}
