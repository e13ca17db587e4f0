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

// A menu that is going to open has opened by then (it takes a few milliseconds).
const MENU_SETTLE_MS = 600;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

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

  /** A real right press in the middle of the element. */
  async function rightPress(css: string) {
    const r = await s.execute<{ x: number; y: number }>(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
      css,
    );
    x("xdotool", "mousemove", "--window", win, String(r.x), String(r.y), "click", "3");
    await sleep(MENU_SETTLE_MS);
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
    expect(openMenus()).toHaveLength(1);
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
    await s.execute("window.__kept = true; location.reload();");
    await sleep(MENU_SETTLE_MS);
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
    x("xdotool", "mousemove", "--window", win, String(pager.x), String(pager.y), ...args);
    await sleep(MENU_SETTLE_MS);
    await waitFor(() => s.execute("return !!document.querySelector('.app .pager')"));
    expect(await look()).toEqual(before);
  });
});
