import { afterAll, beforeAll, expect, test } from "vitest";
import { launchBrowser, openBlank, startDevServer, type Browser } from "./harness";

let browser: Browser;
let server: { url: string; close(): Promise<void> };

beforeAll(async () => {
  server = await startDevServer();
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

test("a source module imports and runs in the page", async () => {
  await openBlank(browser.page, server.url);
  const label = await browser.page.evaluate(async () => {
    const m = await window.__load("/shell/js/window.ts");
    return typeof m.setFullscreen;
  });
  expect(label).toBe("function");
});
