// What a tool's handler is: how the board looks under it and what a press with it does.
import type { Item } from "../../../document/model";
import type { Rect } from "../selection";
import type { ItemEdit, PointerAction, PressInput } from "../pointerActions";
import type { PageView, ScreenPoint } from "../../base/view";

/** A press as a tool sees it, where it lies on the screen and on the board. */
export interface Press {
  readonly pointerId: number;
  readonly screen: ScreenPoint;
  readonly world: [number, number];
}

/** What a tool may do to the board at a press. */
export interface PressBoard {
  readonly view: PageView;
  readonly items: readonly Item[];
  readonly selectedId: string | null;
  selectionFrame(): Rect | null;
  select(id: string | null): void;
  commit(edit: ItemEdit): void;
  act(pointerId: number, action: PointerAction): void;
  pan(pointerId: number, p: ScreenPoint): void;
  requestDraw(): void;
}

export interface ToolHandler {
  /** The canvas's cursor while the tool is chosen. */
  readonly cursor: string;
  /** A primary press while no pan is under way; says whether the tool took it. */
  readonly press?: (board: PressBoard, press: Press) => boolean;
  /** The drawing action a press starts, if the tool draws. */
  readonly start?: (p: PressInput) => PointerAction | null;
  /** Every press pans the board. */
  readonly pans?: boolean;
  /** The selected item shows its frame. */
  readonly showsSelection?: boolean;
  /** The note's pictures show their frames and handles. */
  readonly framesPictures?: boolean;
  /** A first drag leaves an arm waiting for the second. */
  readonly keepsArm?: boolean;
}
