// The whole page as a teacher sees it in Chromium, at classroom screen sizes and in both themes:
// no two controls overlap, the rail, the dock and each popover stay inside the window, and every
// control is at least as large as the stylesheet makes it.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { byLabel, docWith, openApp, setUpApp, strokeItem } from "./app-page";
import { buttonSide, outside, overlaps, readLayout, undersized, type Layout } from "./layout-check";

// Screenshots for a person to look at, when asked for: INKORA_SHOTS=/some/folder.
const SHOTS = process.env.INKORA_SHOTS;

const SIZES: [number, number][] = [
  [1024, 768],
  [1366, 768],
  [1920, 1080],
  [3840, 2160],
];

// Rail: four tools, shapes, eraser, hand, Clear, six swatches, three sizes, Undo, Redo. Dock: the
// background, measurements and theme buttons, the pager and its two arrows, New note, Delete,
// Set up board (the board is not linked), Save as image, Fullscreen.
const CONTROLS = 19 + 11;

const app = setUpApp();
let page: Page;

beforeAll(() => {
  page = app.page;
});

// The middle of three notes with a stroke, so that every control is enabled and drawn as such.
const board = (theme: string) =>
  docWith([{ items: [strokeItem("a")] }, { items: [strokeItem("b")] }, {}], {
    theme,
    current: 1,
    setupSkipped: true,
  });

async function open(width: number, height: number, theme: string): Promise<Layout> {
  await page.setViewportSize({ width, height });
  await openApp(page, app.url, board(theme));
  return page.evaluate(readLayout);
}

function expectSound(layout: Layout, width: number) {
  const brand = layout.regions.brand!;
  expect(overlaps([...layout.controls, { ...brand, label: "brand" }])).toEqual([]);
  expect(outside(layout, layout.regions)).toEqual([]);
  expect(undersized(layout.controls, buttonSide(width))).toEqual([]);
}

// Text and icon colour of a control, and of the chosen one (--fg and --active-fg).
const INK: Record<string, [string, string]> = {
  light: ["rgb(39, 39, 42)", "rgb(250, 250, 250)"],
  chalk: ["rgb(228, 228, 231)", "rgb(24, 24, 27)"],
};

describe.each(["light", "chalk"])("the %s board", (theme) => {
  it.each(SIZES)("at %i × %i lays out every control apart and whole", async (w, h) => {
    const layout = await open(w, h, theme);
    expect([layout.width, layout.height]).toEqual([w, h]);
    expect(layout.controls).toHaveLength(CONTROLS);
    expectSound(layout, w);
    // Icons are stroked in their button's colour: the chosen pen in --active-fg, the rest in --fg.
    const strokes = await page.evaluate(() =>
      ["Pen (P)", "Highlighter (H)"].map((label) => {
        const svg = document.querySelector(`button[aria-label="${label}"] svg`)!;
        return [svg.getAttribute("stroke"), getComputedStyle(svg).color];
      }),
    );
    expect(strokes).toEqual([
      ["currentColor", INK[theme]![1]],
      ["currentColor", INK[theme]![0]],
    ]);
    if (SHOTS) {
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, `chromium-${theme}-${w}x${h}.png`) });
    }
  });
});

describe("popovers", () => {
  const popovers: [string, string][] = [
    ["Shapes", "shapes-menu"],
    ["Background", "popover"],
    ["Measurements", "measure-menu"],
    ["Delete this note", "delete-menu"],
  ];
  it.each(SIZES)("at %i × %i each opens inside the window, clear of its button", async (w, h) => {
    await open(w, h, "light");
    for (const [label, cls] of popovers) {
      await page.click(byLabel(label));
      await page.waitForSelector(".popover");
      const layout = await page.evaluate(readLayout);
      const opener = layout.controls.find((c) => c.label === label)!;
      const pop = layout.regions.popover!;
      expect(outside(layout, { [label]: pop })).toEqual([]);
      expect(overlaps([opener, { ...pop, label: "popover" }])).toEqual([]);
      expect(overlaps(layout.popoverControls)).toEqual([]);
      expect(undersized(layout.popoverControls, buttonSide(w))).toEqual([]);
      if (SHOTS) await page.screenshot({ path: join(SHOTS, `chromium-${cls}-${w}x${h}.png`) });
      await page.click(byLabel(label));
      await page.waitForSelector(".popover", { state: "detached" });
    }
  });
});

// The toast sits 180 px up at 1100 px and below, 104 px above that: one size on each side.
describe("the toast", () => {
  it.each(SIZES.slice(0, 2))("at %i × %i stands clear of every control", async (w, h) => {
    await open(w, h, "light");
    await page.click(byLabel("Delete this note"));
    await page.click(".delete-menu .danger");
    await page.waitForSelector(".toast");
    const layout = await page.evaluate(readLayout);
    const toast = await page.$eval(".toast", (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, label: el.textContent ?? "" };
    });
    expect(toast.label).toBe("Note 2 deleted");
    expect(overlaps([...layout.controls, toast])).toEqual([]);
    expect(outside(layout, { toast })).toEqual([]);
  });
});
