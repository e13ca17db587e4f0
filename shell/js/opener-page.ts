// The opener plug-in's page script, injected at document start: a click on a link meant for a
// new view (a target of _blank, or Ctrl or Shift held) opens it in the desktop's handler instead.
// It runs after the page's own handlers (bubble phase on window), so a click the page handled
// stays the page's.
import { call, injectedBridge } from "./client";

const SCHEMES = ["http:", "https:", "mailto:", "tel:"];

window.addEventListener("click", (e) => {
  if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
  const link = e
    .composedPath()
    .find((n): n is HTMLAnchorElement => n instanceof HTMLAnchorElement && n.href !== "");
  if (!link) return;
  const target =
    link.target || document.querySelector<HTMLBaseElement>("base[target]")?.target || "";
  if (target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
  let url: URL;
  try {
    url = new URL(link.href);
  } catch {
    return;
  }
  if (!SCHEMES.includes(url.protocol)) return;
  e.preventDefault();
  const bridge = injectedBridge();
  if (!bridge) return;
  call(bridge, "plugin:opener|open_url", { url: link.href }).catch((err: unknown) => {
    console.warn("open_url:", err);
  });
});
