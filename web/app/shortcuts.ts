// The keyboard shortcuts of the whole page. Keys typed into a field belong to the field.
import type { Tool } from "../engine/input/tool";

export interface ShortcutActions {
  undoRedo(which: "undo" | "redo"): void;
  toggleFullscreen(): void;
  setTool(tool: Tool): void;
  /** The shape kind the S key chooses. */
  readonly lastShapeKind: Tool;
}

const toolKeys: Readonly<Partial<Record<string, Tool>>> = Object.freeze({
  a: "select",
  p: "pen",
  m: "magic",
  h: "highlighter",
  e: "eraser",
  v: "hand",
  " ": "hand",
});

type KeyLike = Pick<
  KeyboardEvent,
  "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "target" | "preventDefault"
>;

function inField(target: EventTarget | null): boolean {
  const el = target as { closest?: (s: string) => unknown } | null;
  return typeof el?.closest === "function" && el.closest("input, textarea") !== null;
}

export function handleShortcut(e: KeyLike, act: ShortcutActions): void {
  if (inField(e.target)) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  if (ctrl && key === "z") {
    e.preventDefault();
    act.undoRedo(e.shiftKey ? "redo" : "undo");
    return;
  }
  if (ctrl && key === "y") {
    e.preventDefault();
    act.undoRedo("redo");
    return;
  }
  // Before the modifier test, so F11 works with any modifier held.
  if (e.key === "F11") {
    e.preventDefault();
    act.toggleFullscreen();
    return;
  }
  if (ctrl || e.altKey) return;
  const tool = toolKeys[key];
  if (tool !== undefined) act.setTool(tool);
  else if (key === "s") act.setTool(act.lastShapeKind);
}
