import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { useAutosave } from "./document/autosave";
import {
  drawTheme,
  measureSettings,
  newPage,
  type BoardDocument,
  type Item,
} from "./document/model";
import { commitItems, currentPage } from "./document/ops";
import { loadDocument } from "./document/storage";
import { BoardCanvas } from "./engine/BoardCanvas";
import type { Viewport } from "./engine/view";
import "./style.css";

// Minimal entry until the application component lands: load once, autosave, show the board area.
function Root() {
  const [doc, setDoc] = useState<BoardDocument | null>(null);

  useEffect(() => {
    let live = true;
    void loadDocument().then((loaded) => {
      if (live) setDoc(loaded);
    });
    return () => {
      live = false;
    };
  }, []);

  useAutosave(doc);

  const viewportRef = useRef<Viewport>({ view: { x: 0, y: 0, zoom: 1 }, width: 1280, height: 720 });
  const [fallbackPage] = useState(newPage);
  const measure = useMemo(() => measureSettings({ measure: doc?.measure }), [doc?.measure]);
  const onCommit = useCallback((edit: (items: Item[]) => Item[]) => {
    setDoc((d) => (d ? commitItems(d, edit) : d));
  }, []);

  // Note markers on the board element, read by the storage tests.
  useEffect(() => {
    const board = document.querySelector("canvas.board");
    if (!doc || !board) return;
    board.setAttribute("data-note", String(doc.current + 1));
    board.setAttribute("data-notes", String(doc.pages.length));
  }, [doc]);

  if (!doc) return <div className="app loading" />;
  const theme = drawTheme(doc);
  return (
    <div className="app" data-theme={theme}>
      <BoardCanvas
        page={currentPage(doc) ?? fallbackPage}
        theme={theme}
        tool="pen"
        color="ink"
        size={6}
        onCommit={onCommit}
        viewportRef={viewportRef}
        measure={measure}
      />
    </div>
  );
}

const el = document.getElementById("root");
if (el) createRoot(el).render(<Root />);

// F11 toggles fullscreen through the shell's window module, loaded on first use.
window.addEventListener("keydown", (e) => {
  if (e.key !== "F11") return;
  e.preventDefault();
  void import("../shell/js/window").then(async (w) => w.setFullscreen(!(await w.isFullscreen())));
});
