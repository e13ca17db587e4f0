// The update flow of the built page in Chromium on a fake clock, with a stand-in for the host's
// bridge: the check schedule from mount, the offer in the dock, the automatic install outside
// school hours after half an hour without presses or keys, and a failed install.
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, test } from "vitest";
import { setUpApp, stopClock } from "./app-page";
import { bridgeCalls, fakeUpdateBridge, setAnswer, setAnswers } from "./update-bridge";

const MIN = 60_000;
const HOUR = 60 * MIN;

const app = setUpApp();
let page: Page;

beforeAll(async () => {
  page = app.page;
  await page.addInitScript(fakeUpdateBridge, {});
});

/** Opens the page with the clock stopped at `start`; answers the time of mount. */
async function open(start: Date, updateFetch: unknown = null): Promise<number> {
  await page.goto(`${app.url}__blank.html`);
  await stopClock(page, start);
  await page.goto(app.url);
  await setAnswers(page, { update_fetch: updateFetch, update_install: "never" });
  await page.waitForSelector(".app .dock");
  // The document is loaded once, at mount.
  const [load] = await calls("load_boards");
  return load!.at;
}
const calls = (name: string) => bridgeCalls(page, name);
const answer = (name: string, value: unknown) => setAnswer(page, name, value);
const shown = (css: string) => page.locator(css).count();

describe("update checks", () => {
  test("the first check 60 s after mount, the next 6 hours after mount", async () => {
    const mount = await open(new Date(2026, 11, 16, 10, 0));
    await page.clock.runFor(MIN - 1000);
    expect(await calls("update_fetch")).toEqual([]);
    await page.clock.runFor(1000);
    const first = await calls("update_fetch");
    expect(first).toHaveLength(1);
    expect((first[0]!.args as { endpoint: string }).endpoint).toMatch(
      /^https:\/\/[^/]+\/downloads\/inkora\.json$/,
    );
    expect(first[0]!.at - mount).toBe(MIN);
    await page.clock.runFor(6 * HOUR - MIN - 1000);
    expect(await calls("update_fetch")).toHaveLength(1);
    await page.clock.runFor(1000);
    const both = await calls("update_fetch");
    expect(both.map((c) => c.at - mount)).toEqual([MIN, 6 * HOUR]);
  });

  test("an offer shows the button and its popover; a later null keeps it", async () => {
    await open(new Date(2026, 11, 16, 10, 0), {
      version: "0.5.0",
      notes: "Faster pens\nNew ruler",
    });
    expect(await shown(".update-btn")).toBe(0);
    await page.clock.runFor(MIN);
    await page.waitForSelector(".update-btn");
    await page.click(".update-btn");
    const menu = page.locator(".popover.update-menu");
    expect(await menu.locator("strong").textContent()).toBe("Inkora 0.5.0 is ready");
    expect(await menu.locator(".update-notes").textContent()).toBe("Faster pens\nNew ruler");
    expect(await menu.textContent()).toContain(
      "The board closes for a few seconds and opens again. Your notes are saved first.",
    );
    await page.click(".update-menu .text-btn:has-text('Later')");
    expect(await shown(".update-menu")).toBe(0);
    await answer("update_fetch", null);
    await page.clock.runFor(6 * HOUR);
    expect(await shown(".update-btn")).toBe(1);
  });
});

describe("automatic install", () => {
  test("at night: 30 minutes after the last press or key; moves and wheel do not count", async () => {
    const mount = await open(new Date(2026, 11, 16, 20, 0), { version: "0.5.0", notes: null });
    await page.clock.runFor(10 * MIN);
    await page.keyboard.press("Shift");
    await page.clock.runFor(5 * MIN);
    // A press on the board (a pen dot) at 15 minutes.
    await page.mouse.move(700, 400);
    await page.mouse.down();
    await page.mouse.up();
    await page.clock.runFor(5 * MIN);
    await page.mouse.move(400, 300);
    await page.mouse.move(500, 320);
    await page.mouse.wheel(0, 120);
    await page.clock.runFor(24 * MIN);
    expect(await calls("update_install")).toEqual([]);
    await page.clock.runFor(2 * MIN);
    const installs = await calls("update_install");
    expect(installs).toHaveLength(1);
    // The first test at or after 30 minutes from the press at 15 minutes.
    expect(installs[0]!.at - mount).toBe(45 * MIN);
    const saves = await calls("save_boards");
    expect(saves.at(-1)!.at).toBeLessThanOrEqual(installs[0]!.at);
    // While the install runs the button is disabled and the tests go on doing nothing.
    expect(await page.locator(".update-btn").isDisabled()).toBe(true);
    await page.clock.runFor(5 * MIN);
    expect(await calls("update_install")).toHaveLength(1);
  });

  test.each([
    ["17:00", new Date(2026, 11, 16, 17, 0), 60 * MIN],
    ["06:00", new Date(2026, 11, 16, 6, 0), 30 * MIN],
  ])(
    "mounted at %s: the first install after 30 idle minutes outside 07:00–18:00",
    async (_at, start, expectedMs) => {
      const mount = await open(start, { version: "0.5.0", notes: null });
      await page.clock.runFor(2 * HOUR);
      const installs = await calls("update_install");
      expect(installs.map((c) => c.at - mount)).toEqual([expectedMs]);
    },
  );
});

test("a failed install says why and drops the offer", async () => {
  await open(new Date(2026, 11, 16, 10, 0), { version: "0.5.0", notes: null });
  await page.clock.runFor(MIN);
  await page.waitForSelector(".update-btn");
  await answer("update_install", { error: "no update downloaded" });
  await page.click(".update-btn");
  await page.click(".update-menu .text-btn.primary");
  await page.waitForSelector(".toast:has-text('Update failed: no update downloaded')");
  expect(await shown(".update-btn")).toBe(0);
});
