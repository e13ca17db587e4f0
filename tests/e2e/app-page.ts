// Shared driving of the whole application in Chromium: the built page, a stored document to
// start from, presses by mouse and by touch, strokes on the board, and the stored document.
import type { BrowserContext, CDPSession, Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { serveBuiltPage, type BuiltPage } from "./built-page";
import { launchBrowser, type Browser, type LaunchOptions } from "./harness";

export type How = "mouse" | "touch";

/** The window the application tests drive, unless a file asks for another: a 1366 × 768 panel. */
const PANEL: LaunchOptions = { viewport: { width: 1366, height: 768 } };

export interface AppSession {
  readonly page: Page;
  /** A DevTools session of the page, for touch input and emulation. */
  readonly cdp: CDPSession;
  /** The built page's address, ending in "/". */
  readonly url: string;
}

// One built page and one Chromium for the whole file: registers the hooks that start and stop
// them and returns their handles, readable from the first beforeAll on.
export function setUpApp(launch: LaunchOptions = PANEL): AppSession {
  let built: BuiltPage | undefined;
  let browser: Browser | undefined;
  let cdp: CDPSession | undefined;
  beforeAll(async () => {
    built = await serveBuiltPage();
    browser = await launchBrowser(launch);
    cdp = await browser.page.context().newCDPSession(browser.page);
  });
  afterAll(async () => {
    await browser?.close();
    await built?.close();
  });
  const started = () => {
    if (!browser || !built || !cdp) throw new Error("the app is used before beforeAll ran");
    return { browser, built, cdp };
  };
  return {
    get page() {
      return started().browser.page;
    },
    get cdp() {
      return started().cdp;
    },
    get url() {
      return started().built.url;
    },
  };
}

// Browsers whose fake clock stands still.
const stoppedClocks = new WeakSet<BrowserContext>();

/**
 * Puts the page's fake clock at `start`, standing still there for this page and every one loaded
 * after it: only `page.clock.runFor` moves it, however long the machine takes between two lines.
 * It never runs between being put in and being stopped: the first call puts it in stopped (a
 * clock that pauseAt puts in starts from 0, so `start` is never in its past), a later one only
 * sets the standing clock's time.
 */
export async function stopClock(page: Page, start: Date | number): Promise<void> {
  const browser = page.context();
  if (stoppedClocks.has(browser)) {
    await page.clock.install({ time: start });
  } else {
    await page.clock.pauseAt(start);
    stoppedClocks.add(browser);
  }
}

/** A button by its accessible label. */
export const byLabel = (label: string) => `button[aria-label="${label}"]`;

/** Opens the page on a stored document (a fresh start when none is given). */
export async function openApp(page: Page, url: string, doc?: unknown): Promise<void> {
  await page.goto(`${url}__blank.html`);
  await page.evaluate(
    (text) => {
      window.localStorage.clear();
      if (text !== null) window.localStorage.setItem("inkora.doc", text);
    },
    doc === undefined ? null : JSON.stringify(doc),
  );
  await page.goto(url);
  await skipSetup(page);
  await page.waitForSelector(".app .pager");
}

/** A board that is not linked opens on the setup screen; "Skip for now" leads to the board. */
export async function skipSetup(page: Page): Promise<void> {
  await page.waitForSelector(".setup, .app .pager");
  if (await page.$(".setup")) await page.click(".setup-skip");
}

/** A real press in the middle of the element: mouse click, or a one-finger tap. */
export async function press(
  page: Page,
  cdp: CDPSession,
  selector: string,
  how: How,
): Promise<void> {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`${selector} is not shown`);
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  if (how === "mouse") await page.mouse.click(x, y);
  else await tapAt(page, cdp, x, y);
}

/** A one-finger tap at (x, y); answers once the page has had its click. */
export async function tapAt(page: Page, cdp: CDPSession, x: number, y: number): Promise<void> {
  // The tap's click comes after the touch end, once the browser has made the touches a tap.
  await page.evaluate(() => {
    const w = window as unknown as { __tapClick: Promise<void> };
    w.__tapClick = new Promise((r) =>
      window.addEventListener("click", () => r(), { capture: true, once: true }),
    );
  });
  const point = { x, y, id: 1, radiusX: 2, radiusY: 2, force: 1 };
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await page.evaluate(() => (window as unknown as { __tapClick: Promise<void> }).__tapClick);
}

/** A mouse stroke on the board from (x, y), `moves` steps to the right. */
export async function stroke(page: Page, x: number, y: number, moves = 4): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= moves; i++) await page.mouse.move(x + i * 8, y + (i % 2) * 6);
  await page.mouse.up();
}

export interface StoredDoc {
  theme: string;
  current: number;
  pages: { id: string; background: string; items: { id: string; kind: string }[] }[];
  measure?: { show: boolean; unit: string };
  setupSkipped?: boolean;
  deleted?: unknown[];
}

/** The document as stored once the pending autosave is written. */
export async function storedDoc(page: Page): Promise<StoredDoc> {
  return page.evaluate(async () => {
    await (window as unknown as { __inkoraFlush(): Promise<void> }).__inkoraFlush();
    return JSON.parse(window.localStorage.getItem("inkora.doc")!);
  });
}

export const hasClass = (page: Page, selector: string, name: string) =>
  page.$eval(selector, (el, n) => el.classList.contains(n), name);

export const isDisabled = (page: Page, selector: string) =>
  page.$eval(selector, (el) => (el as HTMLButtonElement).disabled);

/** Which popover is open, by its class after `popover`, or null. */
export const openPopover = (page: Page) =>
  page.evaluate(() => {
    const all = document.querySelectorAll(".popover");
    if (all.length > 1) return "several";
    const el = all[0];
    if (!el) return null;
    return [...el.classList].find((c) => c !== "popover") ?? "background";
  });

export function strokeItem(id: string, x = 100, y = 100) {
  return {
    id,
    kind: "pen",
    color: "ink",
    size: 6,
    pen: false,
    points: [
      [x, y, 0.5],
      [x + 40, y + 10, 0.5],
    ],
  };
}

export function docWith(pages: { items?: unknown[]; background?: string }[], extra: object = {}) {
  return {
    version: 1,
    theme: "light",
    current: 0,
    pages: pages.map((p, i) => ({
      id: `n${i + 1}`,
      background: p.background ?? "plain",
      items: p.items ?? [],
    })),
    ...extra,
  };
}
