// Controls as data: every button of the rail and the dock is a record rendered by one component,
// and every popover sits in one anchor right after the button that opens it.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";

export interface Control {
  readonly key: string;
  /** The base class: `btn`, `text-btn`, `swatch`, `size`, … */
  readonly className: string;
  readonly title?: string;
  /** The accessible label. */
  readonly label?: string;
  readonly active?: boolean;
  readonly disabled?: boolean;
  readonly content: ReactNode;
  onPress(): void;
}

export function classes(...names: (string | false | null | undefined)[]): string {
  return names.filter(Boolean).join(" ");
}

/**
 * A press keeps the keyboard focus where it was, so a button just pressed does not take the
 * space bar (the hand tool's key) as a second press of itself.
 */
export const keepFocus = (e: MouseEvent) => e.preventDefault();

export function ControlButton({ control: c }: { control: Control }) {
  return (
    <button
      type="button"
      className={classes(c.className, c.active && "active")}
      title={c.title}
      aria-label={c.label}
      disabled={c.disabled}
      onMouseDown={keepFocus}
      onClick={c.onPress}
    >
      {c.content}
    </button>
  );
}

export function Controls({ list }: { list: readonly Control[] }) {
  return list.map((c) => <ControlButton key={c.key} control={c} />);
}

/**
 * How long the place of a popover that a press inside it closed stays shielded: the second tap
 * of a double tap comes within this time (a desktop's double-click time is 400–500 ms).
 */
export const SECOND_TAP_MS = 500;

type Place = { left: number; top: number; width: number; height: number };

/**
 * A button and, while it is open, its popover. When a press inside the popover closes it, a
 * shield stands where it was for a moment, so the second tap of a double tap reaches nothing
 * that lay beneath it (the upper dock panel, the board).
 */
export function Anchor({
  control,
  open,
  children,
}: {
  control: Control;
  open: boolean;
  children: ReactNode;
}) {
  const [shield, setShield] = useState<Place | null>(null);
  // The place of the popover a press inside it is under way on, for the rest of that turn.
  const pressedAt = useRef<Place | null>(null);
  const noteClick = (e: MouseEvent) => {
    const popover = (e.target as Element).closest(".popover");
    if (!popover) return;
    const { left, top, width, height } = popover.getBoundingClientRect();
    const place = { left, top, width, height };
    pressedAt.current = place;
    setTimeout(() => {
      if (pressedAt.current === place) pressedAt.current = null;
    }, 0);
  };
  // Put up before the closed popover's frame is painted, so what lay beneath never lights up.
  useLayoutEffect(() => {
    if (open || !pressedAt.current) return;
    setShield(pressedAt.current);
    pressedAt.current = null;
  }, [open]);
  useEffect(() => {
    if (!shield) return;
    const handle = setTimeout(() => setShield(null), SECOND_TAP_MS);
    return () => clearTimeout(handle);
  }, [shield]);
  return (
    <div className="anchor" onClickCapture={noteClick}>
      <ControlButton control={control} />
      {open && children}
      {shield && createPortal(<div className="tap-shield" style={shield} />, document.body)}
    </div>
  );
}
