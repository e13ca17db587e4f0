// The dock of the built page in Chromium: every control's title, label and states by mouse and
// by touch, the popovers and which presses close them, the delete flows, the toast's timing on a
// fake clock, and fullscreen through the browser's Fullscreen API.
import type { CDPSession, Page } from "playwright-core";
import { beforeAll, describe, expect, test } from "vitest";
import {
  byLabel,
  docWith,
  hasClass,
  isDisabled,
  openApp,
  openPopover,
  press,
  setUpApp,
  stopClock,
  storedDoc,
  stroke,
  strokeItem,
  type How,
} from "./app-page";

const app = setUpApp();
let page: Page;
let cdp: CDPSession;

beforeAll(() => {
  ({ page, cdp } = app);
});

const pager = () => page.textContent(".dock .pager");
const newNote = ".dock .text-btn:has-text('New note')";
const toast = () => page.evaluate(() => document.querySelector(".toast")?.textContent ?? null);
const dockButtons = () =>
  page.$$eval(".dock button", (els) =>
    els.map((e) => [
      e.textContent?.trim() || null,
      e.getAttribute("title"),
      e.getAttribute("aria-label"),
    ]),
  );

describe.each<How>(["mouse", "touch"])("dock pressed by %s", (how) => {
  beforeAll(async () => {
    await openApp(page, app.url);
  });

  test("titles and labels of every dock control on a fresh board", async () => {
    expect(await dockButtons()).toEqual([
      [null, "Background", "Background"],
      [null, "Measurements", "Measurements"],
      [null, "Chalkboard", "Toggle board colour"],
      [null, "Previous note", "Previous note"],
      [null, "Next note", "Next note"],
      ["New note", null, null],
      [null, "Delete this note", "Delete this note"],
      ["Set up board", null, null],
      [null, "Save as image", "Save as image"],
      [null, "Fullscreen (F11)", "Fullscreen"],
    ]);
    expect(await pager()).toBe("Note 1 of 1");
    for (const b of ["Previous note", "Next note", "Delete this note"]) {
      expect(await isDisabled(page, byLabel(b)), b).toBe(true);
    }
  });

  test("the theme button switches the board and the ink swatch, not the other swatches", async () => {
    const dots = () =>
      page.$$eval(".rail .swatch span", (els) =>
        els.map((e) => getComputedStyle(e).backgroundColor),
      );
    const before = await dots();
    await press(page, cdp, byLabel("Toggle board colour"), how);
    expect(await page.getAttribute(".app", "data-theme")).toBe("chalk");
    expect(await page.getAttribute(byLabel("Toggle board colour"), "title")).toBe("Whiteboard");
    const after = await dots();
    expect(after[0]).toBe("rgb(242, 241, 236)");
    expect(before[0]).toBe("rgb(28, 28, 31)");
    expect(after.slice(1)).toEqual(before.slice(1));
    expect((await storedDoc(page)).theme).toBe("chalk");
    await press(page, cdp, byLabel("Toggle board colour"), how);
    expect(await page.getAttribute(".app", "data-theme")).toBe("light");
  });

  test("new note goes after the current one with its background; previous and next", async () => {
    await press(page, cdp, byLabel("Background"), how);
    await press(page, cdp, ".pop-item:has-text('Dots')", how);
    await press(page, cdp, newNote, how);
    expect(await pager()).toBe("Note 2 of 2");
    expect(await isDisabled(page, byLabel("Next note"))).toBe(true);
    await press(page, cdp, byLabel("Previous note"), how);
    expect(await pager()).toBe("Note 1 of 2");
    expect(await isDisabled(page, byLabel("Previous note"))).toBe(true);
    await press(page, cdp, newNote, how);
    expect(await pager()).toBe("Note 2 of 3");
    const doc = await storedDoc(page);
    expect(doc.current).toBe(1);
    expect(doc.pages.map((p) => p.background)).toEqual(["dots", "dots", "dots"]);
    expect(doc.pages[2]!.id).not.toBe(doc.pages[1]!.id);
    expect(await isDisabled(page, byLabel("Delete this note"))).toBe(false);
  });

  test("the background popover marks the current background and a choice closes it", async () => {
    await press(page, cdp, byLabel("Background"), how);
    expect(await openPopover(page)).toBe("background");
    const items = await page.$$eval(".pop-item", (els) =>
      els.map((e) => [e.textContent?.trim(), e.classList.contains("active")]),
    );
    expect(items).toEqual([
      ["Plain", false],
      ["Grid", false],
      ["Dots", true],
      ["Ruled", false],
    ]);
    await press(page, cdp, ".pop-item:has-text('Ruled')", how);
    expect(await openPopover(page)).toBe(null);
    const doc = await storedDoc(page);
    expect(doc.pages[doc.current]!.background).toBe("lines");
  });

  test("the measurements popover: switch and chips leave it open, the board closes it", async () => {
    await press(page, cdp, byLabel("Measurements"), how);
    expect(await openPopover(page)).toBe("measure-menu");
    expect(await hasClass(page, byLabel("Measurements"), "active")).toBe(false);
    await press(page, cdp, ".switch-row", how);
    expect(await page.getAttribute(".switch-row", "aria-pressed")).toBe("true");
    expect(await hasClass(page, ".switch", "on")).toBe(true);
    expect(await hasClass(page, byLabel("Measurements"), "active")).toBe(true);
    await press(page, cdp, ".chip:has-text('inch')", how);
    expect(await openPopover(page)).toBe("measure-menu");
    const chips = await page.$$eval(".chip", (els) =>
      els.map((e) => [e.textContent, e.classList.contains("active")]),
    );
    expect(chips).toEqual([
      ["cm", false],
      ["mm", false],
      ["m", false],
      ["inch", true],
      ["units", false],
    ]);
    expect((await storedDoc(page)).measure).toEqual({ show: true, unit: "in" });
    await press(page, cdp, "canvas.board", how);
    expect(await openPopover(page)).toBe(null);
    // Still marked while labels are on, popover or not.
    expect(await hasClass(page, byLabel("Measurements"), "active")).toBe(true);
  });

  test("the measuring links choose the angle and the ruler and close the popover", async () => {
    for (const [link, title] of [
      ["Measure an angle →", "Shapes — Angle (degrees) (S)"],
      ["Measure a length →", "Shapes — Ruler (length) (S)"],
    ] as const) {
      await press(page, cdp, byLabel("Measurements"), how);
      await press(page, cdp, `.link:has-text('${link}')`, how);
      expect(await openPopover(page)).toBe(null);
      expect(await page.getAttribute(byLabel("Shapes"), "title")).toBe(title);
      expect(await hasClass(page, byLabel("Shapes"), "active")).toBe(true);
    }
  });
});

describe("popover rules", () => {
  beforeAll(async () => {
    await openApp(
      page,
      app.url,
      docWith([{ items: [strokeItem("a")] }, { items: [strokeItem("b")] }]),
    );
    await stroke(page, 600, 300);
  });

  test("opening one closes the other; its own button closes it", async () => {
    await press(page, cdp, byLabel("Background"), "mouse");
    await press(page, cdp, byLabel("Measurements"), "mouse");
    expect(await openPopover(page)).toBe("measure-menu");
    await press(page, cdp, byLabel("Delete this note"), "mouse");
    expect(await openPopover(page)).toBe("delete-menu");
    expect(await hasClass(page, byLabel("Delete this note"), "active")).toBe(true);
    await press(page, cdp, byLabel("Delete this note"), "mouse");
    expect(await openPopover(page)).toBe(null);
    expect(await hasClass(page, byLabel("Delete this note"), "active")).toBe(false);
  });

  test.each([
    "Undo",
    "Redo",
    "Colour #2563eb",
    "Size 3",
    "Toggle board colour",
    "Next note",
    "Previous note",
    "New note",
  ])("%s leaves the open popover open", async (label) => {
    await press(page, cdp, byLabel("Measurements"), "mouse");
    const selector = label === "New note" ? newNote : byLabel(label);
    await press(page, cdp, selector, "mouse");
    expect(await openPopover(page)).toBe("measure-menu");
    await press(page, cdp, byLabel("Measurements"), "mouse");
  });

  test.each(["Pen (P)", "Eraser (E)", "Move & zoom (V)"])("%s closes it", async (label) => {
    await press(page, cdp, byLabel("Background"), "mouse");
    await press(page, cdp, byLabel(label), "mouse");
    expect(await openPopover(page)).toBe(null);
  });

  test("a press on the board with nothing open changes nothing, and draws", async () => {
    const before = (await storedDoc(page)).pages.length;
    await stroke(page, 700, 200);
    expect(await openPopover(page)).toBe(null);
    expect((await storedDoc(page)).pages).toHaveLength(before);
  });
});

describe("deleting notes", () => {
  test("the only note: disabled while empty; once drawn on, a blank note takes its place", async () => {
    await openApp(page, app.url, docWith([{ background: "grid" }]));
    expect(await isDisabled(page, byLabel("Delete this note"))).toBe(true);
    await stroke(page, 500, 300);
    await press(page, cdp, byLabel("Delete this note"), "touch");
    expect(await page.textContent(".delete-menu strong")).toBe("Delete note 1?");
    expect(await page.textContent(".delete-menu small")).toBe(
      "It's the only note, so a blank one takes its place.",
    );
    await press(page, cdp, ".delete-menu .danger", "touch");
    expect(await openPopover(page)).toBe(null);
    expect(await toast()).toBe("Note 1 deleted");
    const doc = await storedDoc(page);
    expect(doc.pages).toHaveLength(1);
    expect(doc.pages[0]).toMatchObject({ background: "grid", items: [] });
    expect(doc.pages[0]!.id).not.toBe("n1");
    expect(await isDisabled(page, byLabel("Undo"))).toBe(true);
    expect(await isDisabled(page, byLabel("Delete this note"))).toBe(true);
  });

  test("Previous and Next keep the popover open on the note now shown, which Delete removes", async () => {
    const notes = [{ items: [strokeItem("a")] }, { items: [strokeItem("b")] }, { items: [] }];
    await openApp(page, app.url, docWith(notes));
    await press(page, cdp, byLabel("Delete this note"), "mouse");
    expect(await page.textContent(".delete-menu small")).toBe("This can't be undone.");
    await press(page, cdp, byLabel("Next note"), "mouse");
    expect(await page.textContent(".delete-menu strong")).toBe("Delete note 2?");
    await press(page, cdp, ".delete-menu .danger", "mouse");
    expect(await toast()).toBe("Note 2 deleted");
    const doc = await storedDoc(page);
    expect(doc.pages.map((p) => p.id)).toEqual(["n1", "n3"]);
    expect(doc.current).toBe(1);
  });

  test.each([
    { note: 3, current: 2, left: ["n1", "n2"], shown: 1, pager: "Note 2 of 2" },
    { note: 1, current: 0, left: ["n2", "n3"], shown: 0, pager: "Note 1 of 2" },
  ])("deleting note $note of three shows $pager", async (c) => {
    await openApp(page, app.url, { ...docWith([{}, {}, {}]), current: c.current });
    await press(page, cdp, byLabel("Delete this note"), "mouse");
    await press(page, cdp, ".delete-menu .danger", "mouse");
    expect(await pager()).toBe(c.pager);
    const doc = await storedDoc(page);
    expect(doc.pages.map((p) => p.id)).toEqual(c.left);
    expect(doc.current).toBe(c.shown);
    expect(doc.deleted).toBeUndefined();
  });

  test("Cancel closes the popover and keeps the note", async () => {
    await openApp(page, app.url, docWith([{}, {}]));
    await press(page, cdp, byLabel("Delete this note"), "mouse");
    await press(page, cdp, ".delete-menu .text-btn:has-text('Cancel')", "mouse");
    expect(await openPopover(page)).toBe(null);
    expect(await pager()).toBe("Note 1 of 2");
  });
});

describe("a stored background that is none of the four", () => {
  test.each([{ a: 1 }, "stars", 7])(
    "%j: the Background button and its popover show Ruled, as the note draws it",
    async (background) => {
      await openApp(page, app.url, docWith([{ background: background as string }]));
      const icon = await page.$eval(`.dock ${byLabel("Background")} svg`, (e) => e.innerHTML);
      await press(page, cdp, byLabel("Background"), "mouse");
      const ruled = await page.$eval(".pop-item:has-text('Ruled') svg", (e) => e.innerHTML);
      expect(icon).not.toBe("");
      expect(icon).toBe(ruled);
      expect(
        await page.$$eval(".pop-item.active", (els) => els.map((e) => e.textContent?.trim())),
      ).toEqual(["Ruled"]);
    },
  );
});

describe("a linked board", () => {
  test("shows no 'Set up board' and goes straight to the board", async () => {
    const board = { key: "k", classId: 1, label: "7B", schoolName: "School" };
    await openApp(page, app.url, docWith([{}], { board }));
    const texts = await page.$$eval(".dock .text-btn", (els) =>
      els.map((e) => e.textContent?.trim()),
    );
    expect(texts).toEqual(["New note"]);
  });

  test.each([null, "7B", 5])(
    "a stored link %j that is no record links nothing: 'Set up board' shows",
    async (board) => {
      await openApp(page, app.url, docWith([{}], { board }));
      const texts = await page.$$eval(".dock .text-btn", (els) =>
        els.map((e) => e.textContent?.trim()),
      );
      expect(texts).toEqual(["New note", "Set up board"]);
    },
  );
});

describe("Save as image", () => {
  test("downloads the note as inkora-<UTC minute>-p<note>.png and says where", async () => {
    await openApp(page, app.url, { ...docWith([{}, { items: [strokeItem("a")] }]), current: 1 });
    const before = new Date();
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      press(page, cdp, byLabel("Save as image"), "touch"),
    ]);
    const name = download.suggestedFilename();
    const m = /^inkora-(\d{4})-(\d\d)-(\d\d)-(\d\d)-(\d\d)-p2\.png$/.exec(name);
    expect(m, name).not.toBeNull();
    const stamp = Date.UTC(+m![1]!, +m![2]! - 1, +m![3]!, +m![4]!, +m![5]!);
    expect(Math.abs(stamp - before.getTime())).toBeLessThan(2 * 60_000);
    const bytes = await download.createReadStream().then(async (s) => {
      const parts: Buffer[] = [];
      for await (const c of s) parts.push(c as Buffer);
      return Buffer.concat(parts);
    });
    expect(bytes.subarray(1, 4).toString()).toBe("PNG");
    await page.waitForFunction(() => document.querySelector(".toast") !== null);
    expect(await toast()).toBe("Downloaded to your Downloads folder");
  });

  test("each note keeps its own view, and an empty note's picture frames the view it shows", async () => {
    await openApp(page, app.url, docWith([{}, {}]));
    /** The picture of the note shown: its file's note number and its size in pixels. */
    const save = async () => {
      const [download] = await Promise.all([
        page.waitForEvent("download"),
        press(page, cdp, byLabel("Save as image"), "mouse"),
      ]);
      const bytes = await download.createReadStream().then(async (s) => {
        const parts: Buffer[] = [];
        for await (const c of s) parts.push(c as Buffer);
        return Buffer.concat(parts);
      });
      const note = /-p(\d+)\.png$/.exec(download.suggestedFilename())?.[1];
      // The PNG header's width and height.
      return { note, size: [bytes.readUInt32BE(16), bytes.readUInt32BE(20)] };
    };
    // The wheel's zoom is 2 to a few decimals: the picture's pixels round up from its world size.
    const near = (want: number[]) => ({
      asymmetricMatch: (got: number[]) => got.every((v, i) => Math.abs(v - want[i]!) <= 1),
    });
    const chip = () => page.evaluate(() => document.querySelector(".zoom-chip")?.textContent);
    const { width, height } = page.viewportSize()!;
    // Twice as far in about the board's top left corner: half the window's width of the board.
    await page.mouse.move(0, 0);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100 * Math.log(2));
    await page.keyboard.up("Control");
    await page.waitForSelector(".zoom-chip");
    expect(await chip()).toBe("200%");
    // A picture is drawn at twice its world size at most: half the window's world, the window's pixels.
    expect(await save()).toEqual({ note: "1", size: near([width, height]) });

    await press(page, cdp, byLabel("Next note"), "mouse");
    expect(await pager()).toBe("Note 2 of 2");
    // The chip follows the note shown a render later: it goes, as the note's view is 100%.
    await page.waitForSelector(".zoom-chip", { state: "detached" });
    expect(await save()).toEqual({ note: "2", size: [2 * width, 2 * height] });

    await press(page, cdp, byLabel("Previous note"), "mouse");
    await page.waitForSelector(".zoom-chip");
    expect(await chip()).toBe("200%");
    expect(await save()).toEqual({ note: "1", size: near([width, height]) });
  });
});

// Last: the fake clock stays installed in the browser for the rest of the file.
describe("the toast", () => {
  test("a new text replaces it at once and lasts 3500 ms from its own setting; the same text does not", async () => {
    // Stopped from the start: only runFor moves the page's time, however long the presses take.
    await page.goto(`${app.url}__blank.html`);
    await stopClock(page, Date.now());
    try {
      await openApp(page, app.url, docWith([{}, {}, {}, {}, {}]));
      const del = async () => {
        await press(page, cdp, byLabel("Delete this note"), "mouse");
        await press(page, cdp, ".delete-menu .danger", "mouse");
      };
      await del();
      expect(await toast()).toBe("Note 1 deleted");
      await page.clock.runFor(2000);
      await del(); // the same text again: its time is not lengthened
      await page.clock.runFor(1400);
      expect(await toast()).toBe("Note 1 deleted");
      await page.clock.runFor(200);
      expect(await toast()).toBe(null);

      await del();
      await page.clock.runFor(3000);
      expect(await toast()).toBe("Note 1 deleted");
      await press(page, cdp, byLabel("Next note"), "mouse");
      await del();
      expect(await toast()).toBe("Note 2 deleted");
      expect(await pager()).toBe("Note 1 of 1");
      await page.clock.runFor(3400);
      expect(await toast()).toBe("Note 2 deleted");
      await page.clock.runFor(200);
      expect(await toast()).toBe(null);
    } finally {
      await page.reload();
    }
  });
});
