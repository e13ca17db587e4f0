// Keyboard shortcuts and fullscreen of the built page in Chromium, with real key presses.
import type { CDPSession, Page } from "playwright-core";
import { beforeAll, beforeEach, describe, expect, test } from "vitest";
import { byLabel, openApp, openPopover, press, setUpApp, storedDoc, stroke } from "./app-page";

const app = setUpApp();
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  ({ page, cdp } = app);
  await openApp(page, app.url);
});

const activeTool = () =>
  page.$$eval(".rail .btn.active", (els) => els.map((e) => e.getAttribute("aria-label")));

/** Presses the keys and answers whether the page's own handling prevented the default. */
async function key(keys: string): Promise<boolean> {
  await page.evaluate(() => {
    const w = window as unknown as { __prevented?: boolean; __watch?: boolean };
    w.__prevented = undefined;
    if (!w.__watch) {
      // Added after the application's listener, so it sees what that one did.
      window.addEventListener("keydown", (e) => (w.__prevented = e.defaultPrevented));
      w.__watch = true;
    }
  });
  await page.keyboard.press(keys);
  return page.evaluate(() => (window as unknown as { __prevented: boolean }).__prevented);
}

const items = async () => (await storedDoc(page)).pages[0]!.items.length;
const fullscreen = () => page.evaluate(() => document.fullscreenElement !== null);

describe("tool keys", () => {
  beforeEach(async () => {
    await press(page, cdp, byLabel("Pen (P)"), "mouse");
  });

  test.each([
    ["a", "Select — tap a shape to move or delete it (A)"],
    ["m", "Magic pen — shapes snap perfect (M)"],
    ["h", "Highlighter (H)"],
    ["e", "Eraser (E)"],
    ["v", "Move & zoom (V)"],
    ["Space", "Move & zoom (V)"],
    ["s", "Shapes"],
    ["Shift+E", "Eraser (E)"],
  ])("%s chooses %s and keeps the default", async (k, label) => {
    expect(await key(k)).toBe(false);
    expect(await activeTool()).toEqual([label]);
  });

  test.each(["Alt+e", "Control+e", "Meta+h", "x"])("%s changes no tool", async (k) => {
    await key(k);
    expect(await activeTool()).toEqual(["Pen (P)"]);
  });

  test("Shift+P chooses the pen; Ctrl+P is left to the browser", async () => {
    await key("e");
    expect(await key("Shift+P")).toBe(false);
    expect(await activeTool()).toEqual(["Pen (P)"]);
    await key("e");
    expect(await key("Control+p")).toBe(false);
    expect(await activeTool()).toEqual(["Eraser (E)"]);
  });

  test("S after 'Measure an angle →' chooses the angle again", async () => {
    await press(page, cdp, byLabel("Measurements"), "mouse");
    await press(page, cdp, ".link:has-text('Measure an angle →')", "mouse");
    await key("p");
    await key("s");
    expect(await activeTool()).toEqual(["Shapes"]);
    expect(await page.getAttribute(byLabel("Shapes"), "title")).toBe(
      "Shapes — Angle (degrees) (S)",
    );
    expect(await page.$eval(byLabel("Shapes"), (e) => e.classList.contains("active"))).toBe(true);
  });

  test("V with the measurements popover open chooses the hand and leaves it open", async () => {
    await press(page, cdp, byLabel("Measurements"), "mouse");
    await key("v");
    expect(await activeTool()).toEqual(["Move & zoom (V)"]);
    expect(await openPopover(page)).toBe("measure-menu");
    await press(page, cdp, byLabel("Measurements"), "mouse");
  });
});

describe("undo and redo keys", () => {
  beforeAll(async () => {
    await openApp(page, app.url);
    await stroke(page, 500, 300);
    await stroke(page, 500, 360);
  });

  test("an empty redo stack: Ctrl+Y still prevents the default and changes nothing", async () => {
    expect(await key("Control+y")).toBe(true);
    expect(await items()).toBe(2);
  });

  test.each([
    { keys: "Control+z", prevented: true, after: 1 },
    { keys: "Control+Shift+Z", prevented: true, after: 2 },
    { keys: "Control+Alt+z", prevented: true, after: 1 },
    { keys: "Control+y", prevented: true, after: 2 },
    { keys: "Meta+z", prevented: true, after: 1 },
    { keys: "Alt+z", prevented: false, after: 1 },
    { keys: "z", prevented: false, after: 1 },
    { keys: "Meta+z", prevented: true, after: 0 },
    { keys: "Control+z", prevented: true, after: 0 },
  ])("$keys leaves $after strokes", async ({ keys, prevented, after }) => {
    expect(await key(keys)).toBe(prevented);
    expect(await items()).toBe(after);
  });
});

describe("keys typed into a field", () => {
  test("belong to the field: no tool change, no undo", async () => {
    await openApp(page, app.url);
    await stroke(page, 500, 300);
    await key("p");
    for (const tag of ["input", "textarea"]) {
      await page.evaluate((t) => {
        const el = document.createElement(t);
        el.id = "field";
        document.querySelector(".app")!.appendChild(el);
        el.focus();
      }, tag);
      for (const k of ["e", "v", "Space"]) expect(await key(k), `${tag} ${k}`).toBe(false);
      expect(await page.$eval("#field", (e) => (e as HTMLInputElement).value)).toBe("ev ");
      // The field's own undo takes the typing back; the board keeps its stroke.
      expect(await key("Control+z")).toBe(false);
      expect(await activeTool()).toEqual(["Pen (P)"]);
      expect(await items()).toBe(1);
      await page.evaluate(() => document.getElementById("field")!.remove());
    }
  });
});

describe("fullscreen through the browser", () => {
  test.each(["F11", "Control+Shift+F11"])("%s switches in and out", async (k) => {
    expect(await fullscreen()).toBe(false);
    expect(await key(k)).toBe(true);
    await page.waitForFunction(() => document.fullscreenElement === document.documentElement);
    expect(await key(k)).toBe(true);
    await page.waitForFunction(() => document.fullscreenElement === null);
  });

  test("the dock's Fullscreen button switches in and out and leaves a popover open", async () => {
    await press(page, cdp, byLabel("Background"), "mouse");
    await press(page, cdp, byLabel("Fullscreen"), "mouse");
    await page.waitForFunction(() => document.fullscreenElement === document.documentElement);
    expect(await openPopover(page)).toBe("background");
    await press(page, cdp, byLabel("Fullscreen"), "touch");
    await page.waitForFunction(() => document.fullscreenElement === null);
  });
});
