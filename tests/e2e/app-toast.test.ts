// The toast on a board that offers an update and is not linked, the widest dock there is, in
// Chromium at widths around the points where the dock wraps: a long toast never lies over a
// control, and moves with the dock when the window narrows while it shows.
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { byLabel, openPopover, setUpApp, stopClock, stroke } from "./app-page";
import { overlaps, readLayout } from "./layout-check";
import { fakeUpdateBridge, setAnswers } from "./update-bridge";

// The first update check comes a minute after mount.
const FIRST_CHECK_MS = 60_000;
const OFFER = { version: "0.5.0", notes: null };
// A school morning: no update installs by itself.
const START = new Date(2026, 11, 16, 10, 0);
// Where the host says it saved the picture: a toast as wide as a real path makes it.
const SAVED = "/home/teacher.classroom-4b/Pictures/Inkora/inkora-2026-12-16-10-00-p1.png";

const app = setUpApp();
let page: Page;

beforeAll(async () => {
  page = app.page;
  await page.addInitScript(fakeUpdateBridge, {});
});

/** Opens the board at that size on a stopped clock; with `offer`, the update offer is shown. */
async function open(width: number) {
  await page.setViewportSize({ width, height: 768 });
  await page.goto(`${app.url}__blank.html`);
  await stopClock(page, START);
  await page.goto(app.url);
  await page.waitForSelector(".app .dock");
  await setAnswers(page, { update_fetch: OFFER, save_png: SAVED });
  await page.clock.runFor(FIRST_CHECK_MS);
  await page.waitForSelector(".update-btn");
}

/** Saves the note as a picture: the toast names the file and stays while the clock stands. */
async function showToast() {
  await page.click(byLabel("Save as image"));
  await page.waitForSelector(`.toast:has-text("Saved to ${SAVED}")`);
}

/** The toast, the controls and the dock's panels, once the page stands still. */
async function toastAndControls() {
  const layout = await page.evaluate(readLayout);
  const toast = await page.$eval(".toast", (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, label: "toast" };
  });
  const panels = Object.entries(layout.regions)
    .filter(([name]) => name.startsWith("dock panel"))
    .map(([label, box]) => ({ ...box, label }));
  return { toast, boxes: [...layout.controls, ...panels], panels };
}

describe("the toast beside a dock that offers an update", () => {
  it.each([1024, 1100, 1101, 1140, 1190, 1191, 1366, 1920])(
    "at %i px wide lies clear of every control and panel",
    async (width) => {
      await open(width);
      await showToast();
      const { toast, boxes } = await toastAndControls();
      expect(overlaps([toast, ...boxes]).filter((o) => o.startsWith("toast"))).toEqual([]);
    },
  );

  it("moves with the dock when the window narrows under it", async () => {
    await open(1366);
    await showToast();
    expect(new Set((await toastAndControls()).panels.map((p) => Math.round(p.y))).size).toBe(1);
    const rise = () =>
      page.$eval(".app", (el) => (el as HTMLElement).style.getPropertyValue("--dock-rise"));
    const risen = await rise();
    await page.setViewportSize({ width: 1120, height: 768 });
    // The page has measured the dock on its two lines: the toast stands by what it measured.
    await expect.poll(rise).not.toBe(risen);
    const after = await toastAndControls();
    // The dock took a second line.
    expect(new Set(after.panels.map((p) => Math.round(p.y))).size).toBe(2);
    expect(overlaps([after.toast, ...after.boxes]).filter((o) => o.startsWith("toast"))).toEqual(
      [],
    );
  });
});

describe("the toast and what opens over the board", () => {
  it.each([
    [1366, "Delete this note", "delete-menu"],
    [1366, "Background", "background"],
    [1366, "Measurements", "measure-menu"],
    [1366, ".update-btn", "update-menu"],
    [1280, "Delete this note", "delete-menu"],
    [1920, "Delete this note", "delete-menu"],
    [1920, ".update-btn", "update-menu"],
  ])("at %i px wide stands clear of the open popover of %s", async (width, opener, name) => {
    await open(width);
    // Something on the note, so Delete is enabled.
    await stroke(page, 300, 300);
    await page.click(opener.startsWith(".") ? opener : byLabel(opener));
    expect(await openPopover(page)).toBe(name);
    await showToast();
    // Save as image leaves the popover open, and the popover stacks over the toast.
    expect(await openPopover(page)).toBe(name);
    const { toast, boxes } = await toastAndControls();
    const popover = await page.$eval(".popover", (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, label: "popover" };
    });
    expect(overlaps([toast, popover, ...boxes]).filter((o) => o.startsWith("toast"))).toEqual([]);
    // Closed again, the toast goes back down beside the dock.
    await page.click(opener.startsWith(".") ? opener : byLabel(opener));
    const after = await toastAndControls();
    expect(after.toast.y).toBeGreaterThanOrEqual(toast.y);
    expect(overlaps([after.toast, ...after.boxes]).filter((o) => o.startsWith("toast"))).toEqual(
      [],
    );
  });

  it("a note's toast does not stay over the setup screen that Set up board brings back", async () => {
    await open(1366);
    await stroke(page, 300, 300);
    await page.click(byLabel("Delete this note"));
    await page.click(".delete-menu .danger");
    await page.waitForSelector('.toast:has-text("Note 1 deleted")');
    // Within the toast's time: the clock stands still.
    await page.click('button:has-text("Set up board")');
    await page.waitForSelector(".setup");
    expect(await page.locator(".toast").count()).toBe(0);
    // Skipped again, the board shows without it too.
    await page.click(".setup-skip");
    await page.waitForSelector(".app .pager");
    expect(await page.locator(".toast").count()).toBe(0);
  });
});

describe("a page the host loaded again after its web process died", () => {
  it.each([
    { query: "?reopened", told: true, name: "marked so tells the teacher once the board shows" },
    { query: "", told: false, name: "not marked tells nothing" },
  ])("$name", async ({ query, told }) => {
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(`${app.url}${query}`);
    await page.waitForSelector(".app .dock");
    const toast = page.locator(".toast");
    if (told) {
      await expect
        .poll(() => toast.textContent())
        .toBe("The board was reopened after a fault; the last moments of drawing may be missing");
    } else {
      // A toast asked for once the board shows comes after any the load itself told.
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { __toasts: string[] }).__toasts = seen;
        const note = () => {
          const text = document.querySelector(".toast")?.textContent;
          if (text && seen.at(-1) !== text) seen.push(text);
        };
        note();
        new MutationObserver(note).observe(document.body, {
          subtree: true,
          childList: true,
          characterData: true,
        });
      });
      await setAnswers(page, { save_png: SAVED });
      await page.click(byLabel("Save as image"));
      await page.waitForSelector(`.toast:has-text("Saved to ${SAVED}")`);
      expect(
        await page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts),
      ).toEqual([`Saved to ${SAVED}`]);
    }
  });
});
