// The entry: mounts the application component once on the page's root element. The stored board
// is asked for first, before the rest is evaluated.
import "./host/earlyLoad";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import "./style.css";

const el = document.getElementById("root");
if (el) {
  createRoot(el).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
