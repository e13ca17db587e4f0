// The web view's own menu and navigation in the real window, by real X input: a right press
// anywhere but in a text field opens no menu; in the board-key field the editing menu still
// pastes; and the page is never reloaded under the teacher's hands.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { byLabel, docWith, strokeItem } from "../e2e/app-page";
import { Session, waitFor } from "./webdriver";
import { APP_FOLDER, x } from "./support";

// A command the host does not know: answered at once, after every message the page sent before.
const NO_SUCH_COMMAND = "no_such_command";

/** The host's visible popup menus (tooltips and the main window do not count). */
function openMenus(): string[] {
  let ids: string[];
  try {
    ids = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").trim().split("\n");
  } catch {
    return [];
  }
  return ids.filter((id) =>
    x("xprop", "-id", id, "_NET_WM_WINDOW_TYPE").includes("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
  );
}

describe.skipIf(!process.env.INKORA_BIN)("the web view's own menu and navigation", () => {
  let home: string;
  let s: Session;
  let win: string;

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "inkora-menu-"));
    mkdirSync(join(home, APP_FOLDER), { recursive: true });
    const doc = docWith([{ items: [strokeItem("a")] }], { setupSkipped: true });
    writeFileSync(join(home, APP_FOLDER, "boards.json"), JSON.stringify(doc));
    s = await Session.launch({ env: { XDG_DATA_HOME: home } });
    await s.waitFor(() => s.execute("return !!document.querySelector('.app .pager')"));
    win = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").trim().split("\n")[0]!;
    x("xdotool", "windowactivate", "--sync", win);
  });
  afterAll(async () => {
    if (openMenus().length > 0) x("xdotool", "key", "Escape");
    await s?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  /** Counts the page's events of `type` from now on, for `seen`. */
  const watch = (type: string) =>
    s.execute(
      `window.__seen = 0; window.addEventListener(arguments[0], () => window.__seen++, true);`,
      type,
    );

  /**
   * Waits until the page has seen a watched event, then until the host has answered a command the
   * page sent after it: by then the host has dealt with whatever the web view asked of it for
   * that input (a menu, a reload, a step back).
   */
  async function seen(): Promise<void> {
    await s.waitFor(() => s.execute("return window.__seen > 0"));
    await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       setTimeout(() => window.__INKORA__.invoke(arguments[0]).then(done, done), 0);`,
      NO_SUCH_COMMAND,
    );
  }

  /** A real right press in the middle of the element. */
  async function rightPress(css: string) {
    const r = await s.execute<{ x: number; y: number }>(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
      css,
    );
    await watch("contextmenu");
    x("xdotool", "mousemove", "--window", win, String(r.x), String(r.y), "click", "3");
    await seen();
  }

  test.each([
    ["a dock button", byLabel("Save as image")],
    ["a rail button", byLabel("Pen (P)")],
    ["the note pager", ".pager"],
    ["the product mark", ".brand img"],
    ["the board", ".board"],
  ])("a right press on %s opens no menu", async (_, css) => {
    await rightPress(css);
    const menus = openMenus();
    if (menus.length > 0) x("xdotool", "key", "Escape");
    expect(menus).toEqual([]);
  });

  test("in the board-key field the editing menu pastes the key", async () => {
    await s.execute(
      `[...document.querySelectorAll(".dock button")].find((b) => b.textContent === "Set up board").click();`,
    );
    const field = await s.find(".setup-input");
    await s.click(field);
    await s.type(field, "BK-7Q2-XY9");
    // Copied and cleared with real keys, then pasted back through the field's own menu.
    x("xdotool", "windowactivate", "--sync", win, "key", "ctrl+a", "ctrl+c", "BackSpace");
    await s.waitFor(() => s.execute("return document.querySelector('.setup-input').value === ''"));
    await rightPress(".setup-input");
    await waitFor(() => openMenus().length === 1);
    x("xdotool", "key", "p");
    const value = await s.waitFor(() =>
      s.execute<string>("return document.querySelector('.setup-input').value"),
    );
    expect(value).toBe("BK-7Q2-XY9");
    expect(openMenus()).toEqual([]);
    await s.click(await s.find(".setup-skip"));
    await s.waitFor(() => s.execute("return !!document.querySelector('.app .pager')"));
  });

  test("a reload of the page is refused, whoever asks for it", async () => {
    // Decided by the host when the page asks; a command sent after it is answered after that.
    await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__kept = true;
       location.reload();
       setTimeout(() => window.__INKORA__.invoke(arguments[0]).then(done, done), 0);`,
      NO_SUCH_COMMAND,
    );
    await waitFor(() => s.execute("return !!document.querySelector('.app .pager')"));
    expect(await s.execute<boolean>("return window.__kept === true")).toBe(true);
  });

  // The web view's own keys and buttons for these in a browser; none of them may act here.
  test.each([
    ["F5", ["key", "F5"]],
    ["Ctrl+R", ["key", "ctrl+r"]],
    ["Ctrl+Shift+R", ["key", "ctrl+shift+r"]],
    ["Alt+Left", ["key", "alt+Left"]],
    ["the Back key", ["key", "XF86Back"]],
    ["the Reload key", ["key", "XF86Reload"]],
    ["Ctrl+plus", ["key", "ctrl+plus"]],
    ["Ctrl+minus", ["key", "ctrl+minus"]],
    ["the mouse's back button", ["click", "8"]],
    ["Ctrl+wheel", ["keydown", "ctrl", "click", "--repeat", "3", "4", "keyup", "ctrl"]],
  ])("%s neither reloads, steps back nor zooms the page", async (_, args) => {
    await s.execute("window.__kept = true; history.pushState({}, '', '#later');");
    const look = () =>
      s.execute<unknown[]>(
        "return [window.__kept === true, location.hash, innerWidth, devicePixelRatio];",
      );
    const before = await look();
    const pager = await s.execute<{ x: number; y: number }>(
      `const r = document.querySelector(".pager").getBoundingClientRect();
       return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
    );
    x("xdotool", "windowactivate", "--sync", win);
    // A Shift press after the input: the page sees it only once the input before it was dealt with.
    await s.execute(
      `window.__seen = 0;
       window.addEventListener("keydown", (e) => { if (e.key === "Shift") window.__seen++; }, true);`,
    );
    x("xdotool", "mousemove", "--window", win, String(pager.x), String(pager.y), ...args);
    x("xdotool", "key", "shift");
    await seen();
    await waitFor(() => s.execute("return !!document.querySelector('.app .pager')"));
    expect(await look()).toEqual(before);
  });
});
