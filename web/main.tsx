import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { useAutosave } from "./document/autosave";
import { drawTheme, type BoardDocument } from "./document/model";
import { loadDocument } from "./document/storage";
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

  if (!doc) return <div className="app loading" />;
  return (
    <div className="app" data-theme={drawTheme(doc)}>
      <div className="board" data-note={doc.current + 1} data-notes={doc.pages.length} />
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
