// The entry: asks for the stored board first, before the rest is evaluated, gives the document
// its store, then mounts the application component once on the page's root element.
import "./host/earlyLoad";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { installPageStore } from "./app/pageStore";
import "./style.css";

installPageStore();
const el = document.getElementById("root");
if (el) {
  createRoot(el).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
