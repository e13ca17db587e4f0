// The page on a touch screen, in Chromium with touch emulation at 1024 × 768, where the dock
// wraps and its popovers lie over the upper dock panel: a tap leaves no hover highlight behind,
// and a double tap on a control of a popover reaches nothing beneath the popover.
import type { CDPSession, Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { SECOND_TAP_MS } from "../../web/app/controls";
import { byLabel, docWith, openApp, setUpApp, stopClock, strokeItem, tapAt } from "./app-page";

// Between the two taps of a quick double tap.
const DOUBLE_TAP_GAP_MS = 80;

const app = setUpApp({ viewport: { width: 1024, height: 768 } });
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  ({ page, cdp } = app);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
});

// Two notes with a stroke each, not linked: every dock control is there and enabled.
const board = () =>
  docWith([{ items: [strokeItem("a")] }, { items: [strokeItem("b")] }], { setupSkipped: true });

// What a tap opened or closed stands still: an animation cut short (its popover closed) rejects
// its promise; it is over all the same.
const settle = () =>
  page.evaluate(() =>
    Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))),
  );

const tap = (x: number, y: number) => tapAt(page, cdp, x, y);

async function middle(selector: string) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`${selector} is not shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

describe("a tap", () => {
  it("reports a pointer that cannot hover", async () => {
    await openApp(page, app.url, board());
    expect(await page.evaluate(() => matchMedia("(hover: hover)").matches)).toBe(false);
  });

  it.each([
    ["a square button", byLabel("Background")],
    ["a text button", ".dock .text-btn:has-text('New note')"],
  ])("on %s leaves no hover background behind", async (_, selector) => {
    await openApp(page, app.url, board());
    const at = await middle(selector);
    await tap(at.x, at.y);
    await settle();
    const look = await page.$eval(selector, (el) => ({
      hovered: el.matches(":hover"),
      background: getComputedStyle(el).backgroundColor,
    }));
    // Chromium keeps a tapped element hovered; only the stylesheet can keep that unseen.
    expect(look).toEqual({ hovered: true, background: "rgba(0, 0, 0, 0)" });
  });

  it("still leaves a mouse its hover background", async () => {
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });
    try {
      await openApp(page, app.url, board());
      const at = await middle(".dock .text-btn:has-text('New note')");
      await page.mouse.move(at.x, at.y);
      await settle();
      const background = await page.$eval(".dock .text-btn:has-text('New note')", (el) =>
        el.matches(":hover") ? getComputedStyle(el).backgroundColor : "not hovered",
      );
      // --hover of the light board, #18181b0f.
      expect(background).toBe("rgba(24, 24, 27, 0.06)");
    } finally {
      await page.mouse.move(0, 0);
      await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    }
  });
});

/** Records, in order, the buttons that get a click and the presses that reach the board. */
const recordPresses = () =>
  page.evaluate(() => {
    const w = window as unknown as { __pressed: string[] };
    w.__pressed = [];
    const note = (what: string) => w.__pressed.push(what);
    const onClick = (e: Event) => {
      const b = (e.target as Element).closest("button");
      if (b) note(b.getAttribute("aria-label") ?? b.textContent?.trim() ?? "");
    };
    const onDown = (e: Event) => {
      if ((e.target as Element).closest(".board")) note("board");
    };
    window.addEventListener("click", onClick, true);
    window.addEventListener("pointerdown", onDown, true);
  });
const pressed = () => page.evaluate(() => (window as unknown as { __pressed: string[] }).__pressed);

// Last: the fake clock stays in the browser for the rest of the file. It stands still, so the
// second tap of a double tap comes within a double tap's time however slow the machine is, and
// that time is over only when the test lets the clock run.
describe("a double tap on a popover control", () => {
  async function openStill() {
    await page.goto(`${app.url}__blank.html`);
    await stopClock(page, Date.now());
    await openApp(page, app.url, board());
    await recordPresses();
  }

  it.each([
    ["Delete this note", "Cancel", ".delete-menu .text-btn:has-text('Cancel')"],
    ["Delete this note", "Delete", ".delete-menu .danger"],
    ["Background", "Ruled", ".popover .pop-item:has-text('Ruled')"],
    ["Measurements", "Measure an angle →", ".measure-menu .link:has-text('angle')"],
    ["Shapes", "Circle", ".shapes-menu .shape-btn[aria-label='Circle']"],
  ])("in the %s popover on %s reaches only that control", async (opener, label, selector) => {
    await openStill();
    const open = await middle(byLabel(opener));
    await tap(open.x, open.y);
    await settle();
    const at = await middle(selector);
    await tap(at.x, at.y);
    await page.clock.runFor(DOUBLE_TAP_GAP_MS);
    await tap(at.x, at.y);
    await settle();
    expect(await pressed()).toEqual([opener, label]);
    expect(await page.locator(".setup").count()).toBe(0);
    expect(await page.locator(".popover").count()).toBe(0);
  });

  it("leaves the control beneath to the next tap once a double tap's time is over", async () => {
    await openStill();
    const open = await middle(byLabel("Delete this note"));
    await tap(open.x, open.y);
    await settle();
    const cancel = await middle(".delete-menu .text-btn:has-text('Cancel')");
    await tap(cancel.x, cancel.y);
    // A double tap's time is over once the shield the closing press put up is gone.
    await page.clock.runFor(SECOND_TAP_MS);
    await page.waitForSelector(".tap-shield", { state: "detached" });
    await tap(cancel.x, cancel.y);
    await settle();
    // At 1024 × 768 "Set up board" lies under the delete popover's Cancel.
    expect(await pressed()).toEqual(["Delete this note", "Cancel", "Set up board"]);
    await page.waitForSelector(".setup");
  });

  it("leaves a popover opened again at once all its controls", async () => {
    await openStill();
    const open = await middle(byLabel("Background"));
    const ruled = ".popover .pop-item:has-text('Ruled')";
    await tap(open.x, open.y);
    await settle();
    const at = await middle(ruled);
    await tap(at.x, at.y);
    await tap(open.x, open.y);
    await settle();
    await tap(at.x, at.y);
    await settle();
    expect(await pressed()).toEqual(["Background", "Ruled", "Background", "Ruled"]);
  });
});
