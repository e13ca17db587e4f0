// Test entry: the whole application on a root element, as the page's entry mounts it.
import { createRoot } from "react-dom/client";
import { App } from "../../web/app/App";
import { createPageSaver } from "../../web/app/pageStore";
import "../../web/style.css";

export function mount(): void {
  const saver = createPageSaver();
  const el = document.createElement("div");
  el.id = "root";
  document.body.appendChild(el);
  createRoot(el).render(<App saver={saver} />);
}
