// The pointers that pan the board: one moves the view, two pan and zoom it about the anchor their
// pinch started from, which starts again whenever a pointer joins or leaves.
import {
  makeAnchor,
  panPinchView,
  type PageView,
  type PinchAnchor,
  type ScreenPoint,
} from "../base/view";

export class Panning {
  private readonly pointers = new Map<number, ScreenPoint>();
  private pinch: PinchAnchor | null = null;

  /** Pointers pan. */
  get active(): boolean {
    return this.pointers.size > 0;
  }

  start(id: number, p: ScreenPoint, view: PageView): void {
    this.pointers.set(id, p);
    this.anchor(view);
  }

  /** The pointer moved: the view the panning pointers ask for, or null for none. */
  to(id: number, p: ScreenPoint): PageView | null {
    this.pointers.set(id, p);
    return this.pinch ? panPinchView(this.pinch, [...this.pointers.values()]) : null;
  }

  /** The pointer lifted: the others go on from the view as it is, without a jump. */
  end(id: number, view: PageView): void {
    this.pointers.delete(id);
    this.anchor(view);
  }

  private anchor(view: PageView): void {
    this.pinch = makeAnchor([...this.pointers.values()], view);
  }
}
