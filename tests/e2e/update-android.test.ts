// The Android path of the update flow in Chromium: a web view whose user agent names Android reads
// the manifest itself, offers "Download", and opens the package's address through the opener.
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, test } from "vitest";
import { setUpApp, stopClock } from "./app-page";
import { bridgeCalls, fakeUpdateBridge, setAnswer } from "./update-bridge";

const MIN = 60_000;
const ANDROID_UA = "Mozilla/5.0 (Linux; Android 14; Classroom TV) AppleWebKit/537.36 Chrome/130";
const APK = "https://api.inkora.example/downloads/inkora-0.5.0.apk";

const app = setUpApp();
let page: Page;
let manifest: unknown;
let manifestRequests = 0;

beforeAll(async () => {
  page = app.page;
  await app.cdp.send("Emulation.setUserAgentOverride", { userAgent: ANDROID_UA });
  await page.addInitScript(fakeUpdateBridge, { "plugin:app|version": "0.4.0" });
  await page.route("https://*/downloads/**", async (route) => {
    manifestRequests++;
    await route.fulfill({ contentType: "application/json", body: JSON.stringify(manifest) });
  });
});

async function open(m: unknown) {
  manifest = m;
  manifestRequests = 0;
  await stopClock(page, new Date(2026, 11, 16, 21, 0));
  await page.goto(app.url);
  await page.waitForSelector(".app .dock");
  await page.clock.runFor(MIN);
}
const calls = (name: string) => bridgeCalls(page, name);

describe("Android offers", () => {
  test.each([
    ["no android entry", { version: "0.5.0", platforms: {} }],
    ["an entry without url", { version: "0.5.0", platforms: { android: { version: "0.5.0" } } }],
    [
      "the running version",
      { version: "0.9.0", platforms: { android: { version: "0.4.0", url: APK } } },
    ],
  ])("%s: no offer", async (_name, m) => {
    await open(m);
    await expect.poll(() => manifestRequests).toBe(1);
    expect(await page.locator(".update-btn").count()).toBe(0);
  });

  test("an offer opens the download, never installs by itself, and a refusal keeps it", async () => {
    await open({ version: "0.5.0", notes: "Faster pens", platforms: { android: { url: APK } } });
    await page.waitForSelector(".update-btn");
    await page.click(".update-btn");
    const menu = page.locator(".popover.update-menu");
    expect(await menu.textContent()).toContain(
      "This opens the download. Open the file when it finishes and tap Install. Your notes stay on the board.",
    );
    await page.click(".update-menu .text-btn.primary:has-text('Download')");
    await expect
      .poll(() => calls("plugin:opener|open_url"))
      .toEqual([{ name: "plugin:opener|open_url", args: { url: APK }, at: expect.any(Number) }]);
    expect(await menu.count()).toBe(0);

    await setAnswer(page, "plugin:opener|open_url", {
      error: "Command plugin:opener|open_url not allowed by ACL",
    });
    await page.click(".update-btn");
    await page.click(".update-menu .text-btn.primary");
    await page.waitForSelector(
      '.toast:has-text("Couldn\'t open the download: Command plugin:opener|open_url not allowed by ACL")',
    );
    expect(await page.locator(".update-btn").count()).toBe(1);
    // Hours of idle night: an Android offer is only ever installed by hand.
    await page.clock.runFor(3 * 60 * MIN);
    expect(await calls("update_install")).toEqual([]);
    expect(await calls("plugin:opener|open_url")).toHaveLength(2);
  });
});
