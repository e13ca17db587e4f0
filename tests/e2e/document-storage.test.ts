// The built page in a plain browser keeps its document in local storage across reloads.
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { setUpApp, skipSetup } from "./app-page";

const app = setUpApp();
let url: string;

beforeAll(async () => {
  url = app.url;
  // Counts the page's writes of its document from its first script on, so a case can wait for
  // the save after start instead of guessing how long it takes.
  await app.page.addInitScript(() => {
    const set = Storage.prototype.setItem;
    const counted = window as unknown as { __docWrites: number; __holdDoc?: boolean };
    counted.__docWrites = 0;
    Storage.prototype.setItem = function (key: string, value: string) {
      // A planted document stays as planted until the reload: this page's own later saves of
      // the document it holds would otherwise overwrite it on a slow machine.
      if (key === "inkora.doc" && counted.__holdDoc) return;
      set.call(this, key, value);
      if (key === "inkora.doc") counted.__docWrites++;
    };
  });
});

const stored = (page: Page, key: string) =>
  page.evaluate((k) => window.localStorage.getItem(k), key);

// A save lands 600 ms after the change on a quiet machine; a busy one may take many times that.
const STORED_WAIT_MS = 30_000;

async function openBoard(page: Page) {
  await skipSetup(page);
  await page.waitForSelector(".app .board", { state: "attached" });
}

/** Waits until the stored text under the key satisfies the check (the autosave runs 600 ms late). */
async function waitStored(page: Page, key: string, check: (text: string | null) => boolean) {
  const deadline = Date.now() + STORED_WAIT_MS;
  while (Date.now() < deadline) {
    const text = await stored(page, key);
    if (check(text)) return text;
    await page.waitForTimeout(100);
  }
  throw new Error(`${key} never matched; last ${await stored(page, key)}`);
}

/** Waits until the page has stored its document once since it loaded: its save after start. */
async function startSaved(page: Page) {
  await page.waitForFunction(
    () => (window as unknown as { __docWrites: number }).__docWrites >= 1,
    undefined,
    { timeout: STORED_WAIT_MS },
  );
}

describe("document storage in a plain browser", () => {
  it("a fresh board is written, and a stored document is read back after a reload", async () => {
    const { page } = app;
    await page.goto(url);
    await openBoard(page);
    // The skip's own save is in, so no later save of this page writes over the text put in next.
    const fresh = JSON.parse(
      (await waitStored(page, "inkora.doc", (t) => t !== null && JSON.parse(t).setupSkipped))!,
    );
    expect(fresh).toMatchObject({ version: 1, theme: "light", current: 0 });
    expect(fresh.pages).toHaveLength(1);

    const doc = {
      version: 1,
      theme: "chalk",
      current: 9,
      pages: [
        { id: "one", background: "grid", items: [] },
        { id: "two", background: "dots", items: [{ id: "x", kind: "laser" }], mine: true },
      ],
      later: { kept: [1, 2] },
      // Used unlinked, so the board opens without the setup screen and the text stays as stored.
      setupSkipped: true,
    };
    await page.evaluate((text) => {
      window.localStorage.setItem("inkora.doc", text);
      (window as unknown as { __holdDoc: boolean }).__holdDoc = true;
    }, JSON.stringify(doc));
    await page.reload();
    await openBoard(page);
    expect(await page.textContent(".pager")).toBe("Note 2 of 2");
    const written = await waitStored(
      page,
      "inkora.doc",
      (t) => t !== null && JSON.parse(t).current === 1,
    );
    expect(written).toBe(JSON.stringify({ ...doc, current: 1 }));

    await page.reload();
    await openBoard(page);
    expect(await page.getAttribute(".app", "data-theme")).toBe("chalk");
    expect(await page.textContent(".pager")).toBe("Note 2 of 2");
    await startSaved(page);
    expect(await stored(page, "inkora.doc")).toBe(written);
  });

  it("a save still pending when the page goes away is written then", async () => {
    const { page } = app;
    await page.goto(url);
    await openBoard(page);
    await startSaved(page);
    const doc = { version: 1, theme: "light", current: 5, pages: [{ id: "a" }, { id: "b" }] };
    await page.evaluate((text) => {
      window.localStorage.setItem("inkora.doc", text);
      (window as unknown as { __holdDoc: boolean }).__holdDoc = true;
    }, JSON.stringify(doc));
    await page.reload();
    await openBoard(page);
    // Gone again well inside the autosave's wait: only the page-hide write can store current 1.
    await page.goto("about:blank");
    await page.goto(url);
    expect(JSON.parse((await stored(page, "inkora.doc"))!).current).toBe(1);
  });

  it("an unreadable stored text survives the fresh start under a second key", async () => {
    const { page } = app;
    await page.goto(url);
    await openBoard(page);
    const old = '{"version":2,"pages":[{"id":"kept","items":[]}]}';
    // Let the start's own save land first; a pending one is written when the page goes away.
    await startSaved(page);
    await page.evaluate((text) => {
      window.localStorage.removeItem("inkora.doc.unreadable");
      window.localStorage.setItem("inkora.doc", text);
      (window as unknown as { __holdDoc: boolean }).__holdDoc = true;
    }, old);
    await page.reload();
    await openBoard(page);
    await waitStored(page, "inkora.doc", (t) => t !== null && t !== old);
    expect(JSON.parse((await stored(page, "inkora.doc"))!).version).toBe(1);
    expect(await stored(page, "inkora.doc.unreadable")).toBe(old);

    await page.reload();
    await openBoard(page);
    await startSaved(page);
    expect(await stored(page, "inkora.doc.unreadable")).toBe(old);
  });

  it("a stored document nested deeper than the board file takes is kept aside, not loaded", async () => {
    const { page } = app;
    await page.goto(url);
    await openBoard(page);
    await startSaved(page);
    // The document record is level 1; `later` nests to `levels` in all.
    const nested = (levels: number) =>
      '{"version":1,"current":0,"pages":[{"id":"a","items":[]},{"id":"b","items":[]}],"later":' +
      "[".repeat(levels - 1) +
      "]".repeat(levels - 1) +
      "}";
    const put = (text: string) =>
      page.evaluate((t) => {
        window.localStorage.removeItem("inkora.doc.unreadable");
        window.localStorage.setItem("inkora.doc", t);
        (window as unknown as { __holdDoc: boolean }).__holdDoc = true;
      }, text);

    await put(nested(127));
    await page.reload();
    await openBoard(page);
    expect(await page.textContent(".pager")).toBe("Note 1 of 2");

    const deep = nested(128);
    await startSaved(page);
    await put(deep);
    await page.reload();
    await openBoard(page);
    expect(await page.textContent(".pager")).toBe("Note 1 of 1");
    await waitStored(page, "inkora.doc", (t) => t !== null && t !== deep);
    expect(await stored(page, "inkora.doc.unreadable")).toBe(deep);
  });

  it("a save that fails while the setup screen shows is told there", async () => {
    const { page } = app;
    // Only for the address that asks for it, so the other tests keep a working storage.
    await page.addInitScript(() => {
      if (location.search !== "?full") return;
      Storage.prototype.setItem = () => {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      };
    });
    await page.goto(`${url}__blank.html`);
    await page.evaluate(() => window.localStorage.clear());
    await page.goto(`${url}?full`);
    await page.waitForSelector(".setup");
    const toast = await page.waitForSelector(".toast", { timeout: 30_000 });
    expect(await toast.textContent()).toMatch(/^Couldn't save your notes: /);
    expect(await page.isVisible(".setup")).toBe(true);
  });
});
