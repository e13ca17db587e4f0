// The entry: asks for the stored board first, before the rest is evaluated, makes the page's
// saver, then mounts the application component once on the page's root element.
import "./host/earlyLoad";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { createPageSaver } from "./app/pageStore";
import "./style.css";

const saver = createPageSaver();
const el = document.getElementById("root");
if (el) {
  createRoot(el).render(
    <StrictMode>
      <App saver={saver} />
    </StrictMode>,
  );
}
