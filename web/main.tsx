import { createRoot } from "react-dom/client";
import "./style.css";

function Root() {
  return <div className="app">Inkora</div>;
}

const el = document.getElementById("root");
if (el) createRoot(el).render(<Root />);

// F11 toggles fullscreen through the shell's window module, loaded on first use.
window.addEventListener("keydown", (e) => {
  if (e.key !== "F11") return;
  e.preventDefault();
  void import("../shell/js/window").then(async (w) => w.setFullscreen(!(await w.isFullscreen())));
});
