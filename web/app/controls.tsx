// Controls as data: every button of the rail and the dock is a record rendered by one component,
// and every popover sits in one anchor right after the button that opens it.
import type { MouseEvent, ReactNode } from "react";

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

/** A button and, while it is open, its popover. */
export function Anchor({
  control,
  open,
  children,
}: {
  control: Control;
  open: boolean;
  children: ReactNode;
}) {
  return (
    <div className="anchor">
      <ControlButton control={control} />
      {open && children}
    </div>
  );
}
