// How far the dock reaches up from the bottom of the board, for what must stay clear of it (the
// toast): a style variable for the application root, `--dock-rise`, that follows the dock as its
// panels wrap onto another line or back, and as one of its popovers opens over the middle of the
// board, where the toast stands (the popover stays on top, so a toast under it would go unread).
import { useCallback, useState, type CSSProperties } from "react";

/** The toast's widest: as the stylesheet caps it, min(640 px, the board less 32 px). */
const TOAST_MOST_WIDTH = 640;
const TOAST_SIDE_ROOM = 32;

/** The top of the dock, or of an open popover of it that reaches over the toast's span. */
function dockTop(dock: HTMLElement, board: DOMRect): number {
  let top = dock.getBoundingClientRect().top;
  const half = Math.min(TOAST_MOST_WIDTH, board.width - TOAST_SIDE_ROOM) / 2;
  const middle = board.left + board.width / 2;
  for (const popover of dock.querySelectorAll(".popover")) {
    const r = popover.getBoundingClientRect();
    if (r.left < middle + half && r.right > middle - half) top = Math.min(top, r.top);
  }
  return top;
}

export function useDockRise(): [CSSProperties, (dock: HTMLElement | null) => () => void] {
  const [rise, setRise] = useState(0);
  const ref = useCallback((dock: HTMLElement | null) => {
    if (!dock) return () => {};
    const measure = () => {
      const host = (dock.offsetParent ?? document.documentElement).getBoundingClientRect();
      setRise(Math.ceil(host.bottom - dockTop(dock, host)));
    };
    measure();
    const resized = new ResizeObserver(measure);
    resized.observe(dock);
    // A popover opening or closing; once its entry animation ends it stands where it stays.
    const changed = new MutationObserver(measure);
    changed.observe(dock, { childList: true, subtree: true });
    dock.addEventListener("animationend", measure);
    window.addEventListener("resize", measure);
    return () => {
      resized.disconnect();
      changed.disconnect();
      dock.removeEventListener("animationend", measure);
      window.removeEventListener("resize", measure);
    };
  }, []);
  return [{ "--dock-rise": `${rise}px` } as CSSProperties, ref];
}
