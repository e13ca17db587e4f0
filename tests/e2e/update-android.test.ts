// The Android path of the update flow in Chromium: a web view whose user agent names Android reads
// the manifest itself, offers "Download", and opens the package's address through the opener.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { serveBuiltPage, type BuiltPage } from "./built-page";
import { launchBrowser, type Browser } from "./harness";

const MIN = 60_000;
const ANDROID_UA = "Mozilla/5.0 (Linux; Android 14; Classroom TV) AppleWebKit/537.36 Chrome/130";
const APK = "https://api.inkora.example/downloads/inkora-0.5.0.apk";

// The host's bridge: the running version, the opener (refusing when told), every call recorded.
const fakeBridge = () => {
  const w = window as unknown as {
    __calls: { name: string; args: Record<string, unknown> }[];
    __refuseOpen: boolean;
    __INKORA__: unknown;
  };
  w.__calls = [];
  w.__refuseOpen = false;
  const doc = {
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: "p1", background: "grid", items: [] }],
  };
  w.__INKORA__ = {
    windowLabel: "main",
    invoke(name: string, args: Record<string, unknown> = {}) {
      w.__calls.push({ name, args });
      if (name === "load_boards") return Promise.resolve(JSON.stringify(doc));
      if (name === "plugin:app|version") return Promise.resolve("0.4.0");
      if (name === "plugin:opener|open_url" && w.__refuseOpen) {
        return Promise.reject("Command plugin:opener|open_url not allowed by ACL");
      }
      return Promise.resolve(null);
    },
  };
};

let built: BuiltPage;
let browser: Browser;
let page: Page;
let manifest: unknown;
let manifestRequests = 0;

beforeAll(async () => {
  built = await serveBuiltPage();
  browser = await launchBrowser({ viewport: { width: 1366, height: 768 } });
  page = browser.page;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setUserAgentOverride", { userAgent: ANDROID_UA });
  await page.addInitScript(fakeBridge);
  await page.route("https://*/downloads/**", async (route) => {
    manifestRequests++;
    await route.fulfill({ contentType: "application/json", body: JSON.stringify(manifest) });
  });
});
afterAll(async () => {
  await browser?.close();
  await built?.close();
});

async function open(m: unknown) {
  manifest = m;
  manifestRequests = 0;
  await page.clock.install({ time: new Date(2026, 11, 16, 21, 0) });
  await page.goto(built.url);
  await page.waitForSelector(".app .dock");
  await page.clock.runFor(MIN);
}
const calls = (name: string) =>
  page.evaluate(
    (n) =>
      (window as unknown as { __calls: { name: string; args: unknown }[] }).__calls.filter(
        (c) => c.name === n,
      ),
    name,
  );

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
      .toEqual([{ name: "plugin:opener|open_url", args: { url: APK } }]);
    expect(await menu.count()).toBe(0);

    await page.evaluate(
      () => ((window as unknown as { __refuseOpen: boolean }).__refuseOpen = true),
    );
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
