// The tool rail of the built page in Chromium, pressed by mouse and by touch: every control's
// title, label, active and disabled state, the shapes menu, colours, sizes, undo, redo and Clear.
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

const tools = [
  { tool: "select", title: "Select — tap a shape to move or delete it (A)" },
  { tool: "pen", title: "Pen (P)" },
  { tool: "magic", title: "Magic pen — shapes snap perfect (M)" },
  { tool: "highlighter", title: "Highlighter (H)" },
  { tool: "eraser", title: "Eraser (E)" },
  { tool: "hand", title: "Move & zoom (V)" },
];

const activeTools = () =>
  page.$$eval(".rail .btn.active", (els) => els.map((e) => e.getAttribute("aria-label")));

describe.each<How>(["mouse", "touch"])("rail pressed by %s", (how) => {
  beforeAll(async () => {
    await openApp(page, app.url);
  });

  test("the tool buttons: title = label, one active, the pen first", async () => {
    expect(await activeTools()).toEqual(["Pen (P)"]);
    const rail = await page.$$eval(".rail .rail-tools:first-child > *", (els) =>
      els.map((e) => {
        const b = e.matches("button") ? e : e.querySelector("button")!;
        return [b.getAttribute("title"), b.getAttribute("aria-label")];
      }),
    );
    expect(rail).toEqual([
      ...tools.slice(0, 4).map((t) => [t.title, t.title]),
      ["Shapes — Rectangle (S)", "Shapes"],
      ...tools.slice(4).map((t) => [t.title, t.title]),
      ["Clear this note (undoable)", "Clear this note"],
    ]);
    for (const t of tools) {
      await press(page, cdp, byLabel(t.title), how);
      expect(await activeTools(), t.tool).toEqual([t.title]);
    }
  });

  test("the shapes button: from a tool it picks the last shape and opens; again it closes", async () => {
    await press(page, cdp, byLabel("Pen (P)"), how);
    await press(page, cdp, byLabel("Shapes"), how);
    expect(await activeTools()).toEqual(["Shapes"]);
    expect(await openPopover(page)).toBe("shapes-menu");
    const groups = await page.$$eval(".shapes-menu .shape-group .section-label", (els) =>
      els.map((e) => e.textContent),
    );
    expect(groups).toEqual(["Lines", "Measure", "2D shapes", "3D solids", "Graphs"]);
    expect(await page.$$eval(".shapes-menu .shape-btn", (els) => els.length)).toBe(27);
    expect(await hasClass(page, '.shape-btn[aria-label="Rectangle"]', "active")).toBe(true);
    await press(page, cdp, byLabel("Shapes"), how);
    expect(await openPopover(page)).toBe(null);
    expect(await activeTools()).toEqual(["Shapes"]);

    await press(page, cdp, byLabel("Shapes"), how);
    await press(page, cdp, '.shape-btn[aria-label="Circle"]', how);
    expect(await openPopover(page)).toBe(null);
    expect(await page.getAttribute(byLabel("Shapes"), "title")).toBe("Shapes — Circle (S)");
    // A tool button closes the menu too.
    await press(page, cdp, byLabel("Shapes"), how);
    expect(await openPopover(page)).toBe("shapes-menu");
    await press(page, cdp, byLabel("Eraser (E)"), how);
    expect(await openPopover(page)).toBe(null);
    await press(page, cdp, byLabel("Shapes"), how);
    expect(await activeTools()).toEqual(["Shapes"]);
    expect(await hasClass(page, '.shape-btn[aria-label="Circle"]', "active")).toBe(true);
    await press(page, cdp, '.shape-btn[aria-label="Circle"]', how);
  });

  test("swatches: the eraser and the hand switch to the pen, select keeps its tool", async () => {
    const labels = await page.$$eval(".rail .swatch", (els) =>
      els.map((e) => e.getAttribute("aria-label")),
    );
    expect(labels).toEqual([
      "Colour ink",
      "Colour #2563eb",
      "Colour #e5484d",
      "Colour #16a34a",
      "Colour #f59e0b",
      "Colour #8b5cf6",
    ]);
    const cases = [
      { tool: "Move & zoom (V)", colour: "#2563eb", after: "Pen (P)" },
      { tool: "Eraser (E)", colour: "#e5484d", after: "Pen (P)" },
      { tool: "Select — tap a shape to move or delete it (A)", colour: "#16a34a", after: null },
      { tool: "Highlighter (H)", colour: "ink", after: null },
    ];
    for (const c of cases) {
      await press(page, cdp, byLabel(c.tool), how);
      await press(page, cdp, byLabel(`Colour ${c.colour}`), how);
      expect(await activeTools(), c.tool).toEqual([c.after ?? c.tool]);
      const active = await page.$$eval(".rail .swatch.active", (els) =>
        els.map((e) => e.getAttribute("aria-label")),
      );
      expect(active).toEqual([`Colour ${c.colour}`]);
    }
  });

  test("sizes: labels, dot sizes, one active", async () => {
    const sizes = await page.$$eval(".rail .size", (els) =>
      els.map((e) => {
        const dot = (e.querySelector("span") as HTMLElement).style;
        return [e.getAttribute("aria-label"), dot.width, dot.height];
      }),
    );
    expect(sizes).toEqual([
      ["Size 3", "7.9px", "7.9px"],
      ["Size 6", "11.8px", "11.8px"],
      ["Size 12", "19.6px", "19.6px"],
    ]);
    expect(await hasClass(page, byLabel("Size 6"), "active")).toBe(true);
    await press(page, cdp, byLabel("Size 12"), how);
    const active = await page.$$eval(".rail .size.active", (els) =>
      els.map((e) => e.getAttribute("aria-label")),
    );
    expect(active).toEqual(["Size 12"]);
  });
});

describe("undo, redo and Clear", () => {
  test("a stroke enables Undo; undo and redo move it; a new commit empties redo", async () => {
    await openApp(page, app.url);
    expect(await isDisabled(page, byLabel("Undo"))).toBe(true);
    expect(await isDisabled(page, byLabel("Redo"))).toBe(true);
    expect(await isDisabled(page, byLabel("Clear this note"))).toBe(true);
    await stroke(page, 500, 300);
    expect(await isDisabled(page, byLabel("Undo"))).toBe(false);
    expect(await isDisabled(page, byLabel("Clear this note"))).toBe(false);
    const drawn = (await storedDoc(page)).pages[0]!.items;
    expect(drawn.map((i) => i.kind)).toEqual(["pen"]);

    await press(page, cdp, byLabel("Undo"), "touch");
    expect((await storedDoc(page)).pages[0]!.items).toEqual([]);
    expect(await isDisabled(page, byLabel("Undo"))).toBe(true);
    expect(await isDisabled(page, byLabel("Redo"))).toBe(false);
    await press(page, cdp, byLabel("Redo"), "mouse");
    expect((await storedDoc(page)).pages[0]!.items).toEqual(drawn);
    await press(page, cdp, byLabel("Undo"), "mouse");
    await stroke(page, 500, 400);
    expect(await isDisabled(page, byLabel("Redo"))).toBe(true);
  });

  test("Clear removes strokes and pictures together, and is undone in one step", async () => {
    const picture = {
      id: "pic",
      kind: "image",
      src: "data:image/png;base64,AA==",
      x: 0,
      y: 0,
      w: 10,
      h: 10,
    };
    const items = [strokeItem("s1"), picture, strokeItem("s2", 300, 300)];
    await openApp(page, app.url, docWith([{ items }]));
    await press(page, cdp, byLabel("Clear this note"), "touch");
    expect((await storedDoc(page)).pages[0]!.items).toEqual([]);
    expect(await isDisabled(page, byLabel("Clear this note"))).toBe(true);
    await press(page, cdp, byLabel("Undo"), "touch");
    expect((await storedDoc(page)).pages[0]!.items).toEqual(items);
  });

  test("101 commits, then 100 undos come back to the first stroke and the 101st does nothing", async () => {
    await openApp(page, app.url);
    for (let i = 0; i < 101; i++)
      await stroke(page, 200 + (i % 10) * 60, 150 + Math.floor(i / 10) * 40, 2);
    const all = (await storedDoc(page)).pages[0]!.items;
    expect(all).toHaveLength(101);
    for (let i = 0; i < 100; i++) await page.keyboard.press("Control+z");
    expect((await storedDoc(page)).pages[0]!.items).toEqual(all.slice(0, 1));
    expect(await isDisabled(page, byLabel("Undo"))).toBe(true);
    await page.keyboard.press("Control+z");
    expect((await storedDoc(page)).pages[0]!.items).toEqual(all.slice(0, 1));
    for (let i = 0; i < 100; i++) await page.keyboard.press("Control+y");
    expect((await storedDoc(page)).pages[0]!.items).toEqual(all);
  });

  test("each note keeps its own history", async () => {
    await openApp(page, app.url);
    await stroke(page, 400, 300);
    await press(page, cdp, ".dock .text-btn:has-text('New note')", "mouse");
    expect(await isDisabled(page, byLabel("Undo"))).toBe(true);
    await stroke(page, 400, 350);
    await stroke(page, 400, 400);
    await press(page, cdp, byLabel("Previous note"), "mouse");
    await press(page, cdp, byLabel("Undo"), "mouse");
    await press(page, cdp, byLabel("Next note"), "mouse");
    await press(page, cdp, byLabel("Undo"), "mouse");
    const doc = await storedDoc(page);
    expect(doc.pages.map((p) => p.items.length)).toEqual([0, 1]);
    expect(await isDisabled(page, byLabel("Undo"))).toBe(false);
  });
});
