// The classroom link in the built page in Chromium, against the loopback HTTPS board API: the
// setup screen end to end, what drawing while linked logs, and the sync loop on a fake clock.
// Console and toasts are recorded throughout and must never show a board key.
import type { ConsoleMessage, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { stopClock, storedDoc } from "./app-page";
import { chromiumBoardArgs, startBoardServer, type BoardServer } from "./board-server";
import { serveBuiltPage, type BuiltPage } from "./built-page";
import { launchBrowser, type Browser } from "./harness";

const TIED = "TIED-KEY0-0000-0001";
const CHOOSE = "CHOO-SEKE-Y000-0002";
const EMPTY = "EMPT-YSCH-OOL0-0003";
const LINKED = "LINK-EDKE-Y000-0004";
const KEYS = [TIED, CHOOSE, EMPTY, LINKED];

let srv: BoardServer;
let built: BuiltPage;
let browser: Browser;
let page: Page;
const consoleTexts: string[] = [];

beforeAll(async () => {
  srv = await startBoardServer();
  built = await serveBuiltPage();
  browser = await launchBrowser({ args: chromiumBoardArgs(srv) });
  page = browser.page;
  page.on("console", (m: ConsoleMessage) => consoleTexts.push(m.text()));
  // Every toast text the page ever shows, kept across reloads of this origin.
  await browser.context.addInitScript(() => {
    new MutationObserver(() => {
      const t = document.querySelector(".toast")?.textContent;
      if (!t) return;
      const all = JSON.parse(sessionStorage.getItem("toasts") ?? "[]") as string[];
      if (all[all.length - 1] !== t) sessionStorage.setItem("toasts", JSON.stringify([...all, t]));
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
});

afterAll(async () => {
  // Nothing the user or the console saw ever held a key.
  const toasts = page ? await page.evaluate(() => sessionStorage.getItem("toasts") ?? "[]") : "[]";
  const seen = consoleTexts.join("\n") + toasts;
  await browser?.close();
  await built?.close();
  await srv?.close();
  for (const k of KEYS) expect(seen).not.toContain(k);
});

const classes = [
  { id: "a", grade: "Std 5", section: "Div A", studentCount: 28 },
  { id: "b", grade: "5", section: "a", studentCount: 31 },
  { id: "c", grade: "Standard 10", section: "B", studentCount: 20 },
  { id: "d", grade: "Grade 9", section: "Section C", studentCount: 25 },
  { id: "e", grade: "Std. 5", section: "Division B", studentCount: 10 },
];

beforeEach(() => {
  srv.reset();
  srv.keys.set(TIED, { schoolName: "Hill School", classId: "c", classes });
  srv.keys.set(CHOOSE, { schoolName: "Hill School", classId: null, classes });
  srv.keys.set(EMPTY, { schoolName: "New School", classes: [] });
  srv.keys.set(LINKED, { schoolName: "Hill School", classId: "b", classes });
});

/** Opens the page on a stored document, or fresh; waits for the setup screen or the board. */
async function open(doc?: unknown) {
  await page.goto(`${built.url}__blank.html`);
  await page.evaluate(
    (text) => {
      localStorage.clear();
      if (text !== null) localStorage.setItem("inkora.doc", text);
    },
    doc === undefined ? null : JSON.stringify(doc),
  );
  await page.goto(built.url);
  await page.waitForSelector(".setup, .app .pager");
}

const next = () => page.locator(".setup-next");
const errorLine = () => page.locator(".setup-error");
const ink = () => srv.requests.filter((r) => r.path === "/v2/board/ink");
const optionsOf = (label: string) =>
  page.locator(`label:has-text("${label}") select option`).allTextContents();

describe("setup screen", () => {
  it("a key of spaces keeps Next off; a key tied to a class links after one GET, trimmed", async () => {
    await open();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label")))
      .toBe("Board key");
    await page.fill(".setup-input", "    ");
    expect(await next().isDisabled()).toBe(true);
    await page.fill(".setup-input", `  ${TIED}  `);
    expect(await next().isDisabled()).toBe(false);
    await next().click();
    await page.waitForSelector(".app .pager");
    const doc = await storedDoc(page);
    expect((doc as unknown as { board: unknown }).board).toEqual({
      key: TIED,
      classId: "c",
      label: "Standard 10 B",
      schoolName: "Hill School",
    });
    expect(doc.setupSkipped).toBe(false);
    expect(srv.requests.map((r) => [r.method, r.path, r.headers["x-board-key"]])).toEqual([
      ["GET", "/v2/board/me", TIED],
    ]);
  });

  it("choosing the class: one entry per normalised text, the larger of two equal classes linked", async () => {
    await open();
    await page.fill(".setup-input", CHOOSE);
    await next().click();
    await page.waitForSelector("text=Hill School. Which class is in this room?");
    expect(await optionsOf("Standard")).toEqual(["Choose", "5", "9", "10"]);
    expect(await page.locator('label:has-text("Division") select').isDisabled()).toBe(true);
    expect(await next().textContent()).toBe("Finish");
    expect(await next().isDisabled()).toBe(true);
    await page.selectOption('label:has-text("Standard") select', "5");
    expect(await optionsOf("Division")).toEqual(["Choose", "A", "B"]);
    await page.selectOption('label:has-text("Division") select', "A");
    // A new Standard empties the Division.
    await page.selectOption('label:has-text("Standard") select', "9");
    expect(await page.locator('label:has-text("Division") select').inputValue()).toBe("");
    expect(await next().isDisabled()).toBe(true);
    await page.selectOption('label:has-text("Standard") select', "5");
    await page.selectOption('label:has-text("Division") select', "A");
    await next().click();
    await page.waitForSelector(".app .pager");
    const link = srv.requests.find((r) => r.path === "/v2/board/link")!;
    expect(link.json).toEqual({ classId: "b" });
    expect(link.headers["x-board-key"]).toBe(CHOOSE);
    const doc = (await storedDoc(page)) as unknown as { board: unknown };
    expect(doc.board).toEqual({
      key: CHOOSE,
      classId: "b",
      label: "Standard 5 A",
      schoolName: "Hill School",
    });
  });

  it("a school without classes says so", async () => {
    await open();
    await page.fill(".setup-input", EMPTY);
    await next().click();
    await page.waitForSelector(
      "text=New School has no classes yet. Add one first, then come back.",
    );
    expect(await next().count()).toBe(0);
  });

  it.each([
    { name: "without spaces", text: "W".repeat(400_000) },
    { name: "with spaces", text: "Hill ".repeat(80_000) },
  ])(
    "a school name of 400,000 characters $name leaves every control on the card",
    async ({ text }) => {
      const viewport = page.viewportSize()!;
      const within = async (css: string) => {
        const card = (await page.locator(".setup-card").boundingBox())!;
        const boxes = await Promise.all(
          (await page.locator(css).all()).map(async (l) => (await l.boundingBox())!),
        );
        expect(boxes.length, css).toBeGreaterThan(0);
        for (const b of boxes) {
          expect(b.x, css).toBeGreaterThanOrEqual(card.x);
          expect(b.x + b.width, css).toBeLessThanOrEqual(card.x + card.width + 0.5);
          expect(b.y + b.height, css).toBeLessThanOrEqual(
            Math.min(card.y + card.height, viewport.height) + 0.5,
          );
          expect(b.x + b.width, css).toBeLessThanOrEqual(viewport.width);
        }
      };
      srv.keys.set(CHOOSE, { schoolName: text, classId: null, classes });
      await open();
      await page.fill(".setup-input", CHOOSE);
      await next().click();
      await page.waitForSelector("text=Which class is in this room?");
      await within(".setup-card select, .setup-next, .setup-skip");
      srv.keys.set(EMPTY, { schoolName: text, classes: [] });
      await open();
      await page.fill(".setup-input", EMPTY);
      await next().click();
      await page.waitForSelector("text=has no classes yet");
      await within(".setup-skip");
    },
  );

  it.each([
    {
      name: "an unknown key",
      key: "NOPE-NOPE-NOPE-NOPE",
      fault: undefined,
      line: "That key isn't valid. Check it and try again.",
    },
    {
      name: "a 500 with the API's own text",
      key: TIED,
      fault: { status: 500, body: '{"error":"Database on fire"}' },
      line: "Couldn't reach Vanto. Check this board's internet and try again.",
    },
    {
      name: "an answer without a class list",
      key: TIED,
      fault: { garbage: true as const },
      line: "Couldn't reach Vanto. Check this board's internet and try again.",
    },
  ])("$name shows its line and keeps the key", async ({ key, fault, line }) => {
    srv.fault = () => fault;
    await open();
    await page.fill(".setup-input", key);
    await next().click();
    await expect.poll(() => errorLine().textContent()).toBe(line);
    expect(await page.inputValue(".setup-input")).toBe(key);
    expect(await next().textContent()).toBe("Next");
    // The next step empties the line while it runs.
    srv.fault = () => ({ hang: true });
    await next().click();
    expect(await errorLine().count()).toBe(0);
    await page.click(".setup-skip");
  });

  it("an answer after Skip for now links nothing, though the key is tied to a class", async () => {
    srv.fault = () => ({ delayMs: 1_000 });
    await open();
    await page.fill(".setup-input", TIED);
    const answered = page.waitForResponse((r) => r.url().endsWith("/v2/board/me"));
    await next().click();
    await expect.poll(() => next().textContent()).toBe("Checking…");
    await page.click(".setup-skip");
    await page.waitForSelector(".app .pager");
    await (await answered).finished();
    await page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
    );
    expect(await page.locator('button:has-text("Set up board")').count()).toBe(1);
    await expect.poll(async () => (await storedDoc(page)).setupSkipped).toBe(true);
    expect((await storedDoc(page)) as unknown as { board?: unknown }).not.toHaveProperty("board");
  });

  it("Skip while Checking… shows the board at once; Set up board brings back an empty key view", async () => {
    srv.fault = () => ({ hang: true });
    await open();
    await page.fill(".setup-input", TIED);
    await next().click();
    await expect.poll(() => next().textContent()).toBe("Checking…");
    await page.click(".setup-skip");
    await page.waitForSelector(".app .pager");
    expect((await storedDoc(page)).setupSkipped).toBe(true);
    await page.click('button:has-text("Set up board")');
    await page.waitForSelector(".setup");
    expect(await page.inputValue(".setup-input")).toBe("");
    expect((await storedDoc(page)).setupSkipped).toBe(false);
  });
});

const linkedDoc = (pages: unknown[], extra: Record<string, unknown> = {}) => ({
  version: 1,
  theme: "light",
  current: 0,
  pages,
  board: { key: LINKED, classId: "b", label: "Standard 5 A", schoolName: "Hill School" },
  ...extra,
});
type LoggedDoc = {
  board?: unknown;
  setupSkipped?: boolean;
  pages: { items: { id: string }[]; log?: { t: number; add: { id: string }[]; del: string[] }[] }[];
  deleted?: { id: string; log: unknown[] }[];
};
const logged = async () => (await storedDoc(page)) as unknown as LoggedDoc;

async function strokeOnBoard(x: number, y: number) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 6; i++) await page.mouse.move(x + i * 10, y + (i % 2) * 8);
  await page.mouse.up();
}

describe("drawing while linked", () => {
  it("a stroke, its undo and its redo each log one entry; the same record goes back in", async () => {
    await open(linkedDoc([{ id: "n1", background: "plain", items: [] }]));
    await strokeOnBoard(400, 300);
    let doc = await logged();
    const item = doc.pages[0]!.items[0]!;
    expect(doc.pages[0]!.log).toEqual([{ t: expect.any(Number), add: [item], del: [] }]);
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await logged()).pages[0]!.log!.length).toBe(2);
    await page.keyboard.press("Control+Shift+z");
    await expect.poll(async () => (await logged()).pages[0]!.log!.length).toBe(3);
    doc = await logged();
    expect(doc.pages[0]!.log!.slice(1).map((e) => [e.add, e.del])).toEqual([
      [[], [item.id]],
      [[item], []],
    ]);
  });

  it("a drag moves an item as its id out and the new record in; pictures are never logged; clear and delete", async () => {
    const s1 = {
      id: "s1",
      kind: "pen",
      color: "ink",
      size: 6,
      pen: false,
      points: [
        [200, 200, 0.5],
        [230, 202, 0.5],
        [260, 200, 0.5],
      ],
    };
    const pic = {
      id: "p1",
      kind: "image",
      src: "data:image/gif;base64,R0lGODlhAQABAAAAACw=",
      x: 500,
      y: 400,
      w: 120,
      h: 90,
    };
    await open(
      linkedDoc([
        { id: "n1", background: "plain", items: [s1, pic] },
        { id: "n2", background: "grid", items: [] },
      ]),
    );
    const drag = async (x: number, y: number, dx: number) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let i = 1; i <= 5; i++) await page.mouse.move(x + (dx * i) / 5, y + (dx * i) / 10);
      await page.mouse.up();
    };
    await page.keyboard.press("a");
    await drag(230, 201, 60);
    await expect.poll(async () => (await logged()).pages[0]!.log?.length).toBe(1);
    let doc = await logged();
    const moved = doc.pages[0]!.items.find((i) => i.id === "s1")!;
    expect(moved).not.toEqual(s1);
    expect(doc.pages[0]!.log).toEqual([{ t: expect.any(Number), add: [moved], del: ["s1"] }]);
    // The picture moves, and the log stays as it was.
    await drag(560, 445, 80);
    await expect
      .poll(async () => (await logged()).pages[0]!.items.find((i) => i.id === "p1"))
      .not.toEqual(pic);
    expect((await logged()).pages[0]!.log).toHaveLength(1);
    await page.click('button[aria-label="Clear this note"]');
    await expect.poll(async () => (await logged()).pages[0]!.log?.length).toBe(2);
    expect((await logged()).pages[0]!.log![1]).toEqual({
      t: expect.any(Number),
      add: [],
      del: ["s1"],
    });
    // Deleting the note keeps its unsent log for the upload; nothing is left to remove.
    await page.click('button[aria-label="Delete this note"]');
    await page.click('.delete-menu button:has-text("Delete")');
    await expect
      .poll(async () => (await logged()).pages.map((p) => (p as unknown as { id: string }).id))
      .toEqual(["n2"]);
    doc = await logged();
    expect(doc.deleted).toHaveLength(1);
    expect(doc.deleted![0]).toMatchObject({ id: "n1", items: [] });
    expect(doc.deleted![0]!.log).toHaveLength(2);
  });

  it("not linked, drawing leaves the logs of an earlier link alone", async () => {
    const old = [{ t: 5, add: [], del: ["x"] }];
    await open({
      ...linkedDoc([{ id: "n1", background: "plain", items: [], log: old }]),
      board: undefined,
      setupSkipped: true,
    });
    await strokeOnBoard(400, 300);
    await expect.poll(async () => (await logged()).pages[0]!.items.length).toBe(1);
    expect((await logged()).pages[0]!.log).toEqual(old);
  });
});

const entries = (prefix: string, n: number) =>
  Array.from({ length: n }, (_, i) => ({
    t: Date.now() - 10_000 + i,
    add: [
      {
        id: `${prefix}${i}`,
        kind: "pen",
        color: "ink",
        size: 6,
        pen: false,
        points: [[1, 1, 0.5]],
      },
    ],
    del: [],
  }));

describe("sync loop on a fake clock", () => {
  // Stopped: the minute the loop waits is the clock's, never the machine's.
  async function openAtClock(doc: unknown) {
    await stopClock(page, Date.now());
    await open(doc);
  }

  it("never linked: the timer makes no request", async () => {
    await openAtClock({
      ...linkedDoc([{ id: "n1", background: "plain", items: [], log: entries("s", 3) }]),
      board: undefined,
      setupSkipped: true,
    });
    await page.clock.runFor(3 * 60_000);
    expect(srv.requests).toEqual([]);
  });

  it("no run before the first minute; then 3, 200 and 50 entries go and both logs end empty", async () => {
    await openAtClock(
      linkedDoc([
        { id: "n1", background: "plain", items: [], log: entries("a", 3) },
        { id: "n2", background: "plain", items: [], log: entries("b", 250) },
      ]),
    );
    await page.clock.runFor(59_000);
    expect(srv.requests).toEqual([]);
    await page.clock.runFor(1_000);
    await expect.poll(() => srv.inkBatches().length).toBe(3);
    expect(srv.inkBatches().map((b) => [b.pageId, b.events.length])).toEqual([
      ["n1", 3],
      ["n2", 200],
      ["n2", 50],
    ]);
    await expect.poll(async () => (await logged()).pages.map((p) => p.log?.length)).toEqual([0, 0]);
  });

  it("a 401 during the upload brings the setup screen back and keeps every log", async () => {
    const deleted = [{ id: "gone", background: "plain", items: [], log: entries("g", 2) }];
    await openAtClock(
      linkedDoc(
        [
          { id: "n1", background: "plain", items: [], log: entries("a", 3) },
          { id: "n2", background: "plain", items: [], log: entries("b", 4) },
        ],
        { deleted },
      ),
    );
    // The second note's request is refused: the faults are asked before a request is recorded.
    srv.fault = (r) =>
      r.path === "/v2/board/ink" && ink().length === 1
        ? { status: 401, body: `{"error":"revoked ${LINKED}"}` }
        : undefined;
    await page.clock.runFor(60_000);
    await page.waitForSelector(".setup");
    const doc = await logged();
    expect(doc.board).toBeUndefined();
    expect(doc.setupSkipped).toBe(false);
    expect(doc.pages.map((p) => p.log?.length)).toEqual([0, 4]);
    expect(doc.deleted).toEqual(deleted);
    expect(await page.inputValue(".setup-input")).toBe("");
  });

  it("any other failure warns 'board sync will retry' and the next tick sends again", async () => {
    await openAtClock(
      linkedDoc([{ id: "n1", background: "plain", items: [], log: entries("a", 3) }]),
    );
    srv.fault = () => ({ status: 500, body: `{"error":"bad key ${LINKED}"}` });
    const before = consoleTexts.length;
    await page.clock.runFor(60_000);
    await expect
      .poll(() => consoleTexts.slice(before).some((t) => t.startsWith("board sync will retry")))
      .toBe(true);
    srv.fault = () => undefined;
    await page.clock.runFor(60_000);
    await expect.poll(async () => (await logged()).pages[0]!.log!.length).toBe(0);
    expect(ink()).toHaveLength(2);
  });
});
