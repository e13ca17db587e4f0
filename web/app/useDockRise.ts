// How far the dock reaches up from the bottom of the board, for what must stay clear of it (the
// toast): a style variable for the application root, `--dock-rise`, that follows the dock as its
// panels wrap onto another line or back.
import { useCallback, useState, type CSSProperties } from "react";

export function useDockRise(): [CSSProperties, (dock: HTMLElement | null) => () => void] {
  const [rise, setRise] = useState(0);
  const ref = useCallback((dock: HTMLElement | null) => {
    if (!dock) return () => {};
    const measure = () => {
      const host = dock.offsetParent ?? document.documentElement;
      setRise(Math.ceil(host.getBoundingClientRect().bottom - dock.getBoundingClientRect().top));
    };
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(dock);
    return () => watch.disconnect();
  }, []);
  return [{ "--dock-rise": `${rise}px` } as CSSProperties, ref];
}
