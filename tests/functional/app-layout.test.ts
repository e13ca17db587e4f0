// The page in the real window, maximized and at the smallest classroom size, in both themes: no two
// controls overlap, rail and dock stay inside the window, every control keeps its stylesheet size;
// and where the dock wraps, a real double click on a popover reaches nothing beneath it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { byLabel, docWith, strokeItem } from "../e2e/app-page";
import {
  buttonSide,
  outside,
  overlaps,
  readLayout,
  undersized,
  type Layout,
} from "../e2e/layout-check";
import { Session } from "./webdriver";
import { APP_FOLDER, x } from "./support";

let home: string;
let s: Session;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "inkora-layout-"));
  mkdirSync(join(home, APP_FOLDER), { recursive: true });
  const doc = docWith([{ items: [strokeItem("a")] }, { items: [strokeItem("b")] }, {}], {
    current: 1,
    setupSkipped: true,
  });
  writeFileSync(join(home, APP_FOLDER, "boards.json"), JSON.stringify(doc));
  s = await Session.launch({ env: { XDG_DATA_HOME: home } });
  await s.waitFor(() => s.execute("return !!document.querySelector('.app .pager')"));
});

afterAll(async () => {
  await s?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

const layout = () =>
  s.executeAsync<Layout>(`(${readLayout.toString()})().then(arguments[arguments.length - 1]);`);
const theme = () => s.execute<string>("return document.querySelector('.app').dataset.theme;");

async function showTheme(name: string) {
  if ((await theme()) !== name) await s.click(await s.find(byLabel("Toggle board colour")));
  await s.waitFor(async () => (await theme()) === name);
}

describe.each([
  ["maximized", undefined],
  ["at 1024 × 768", { width: 1024, height: 768 }],
])("the window %s", (_, rect) => {
  it.each(["light", "chalk"])(
    "lays out every control apart and whole on the %s board",
    async (t) => {
      if (rect) {
        await s.setWindowRect(rect);
        await s.waitFor(async () => (await layout()).width <= rect.width);
      }
      await showTheme(t);
      const l = await layout();
      expect(l.controls.length).toBeGreaterThanOrEqual(30);
      expect(overlaps([...l.controls, { ...l.regions.brand!, label: "brand" }])).toEqual([]);
      expect(outside(l, l.regions)).toEqual([]);
      expect(undersized(l.controls, buttonSide(l.width))).toEqual([]);
    },
  );
});

describe("at 1024 × 768, where the delete popover lies over the upper dock panel", () => {
  const center = (css: string) =>
    s.execute<{ x: number; y: number }>(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
      css,
    );

  it("a double click on Cancel closes the popover and opens nothing under it", async () => {
    await s.setWindowRect({ width: 1024, height: 768 });
    await s.waitFor(async () => (await layout()).width <= 1024);
    await s.click(await s.find(byLabel("Delete this note")));
    // The popover slides in: its controls stand where a person presses once that is over.
    await layout();
    const cancel = await center(".delete-menu .text-btn:not(.danger)");
    const under = await s.execute<string>(
      "const el = document.elementsFromPoint(arguments[0], arguments[1]).find((e) => !e.closest('.popover') && e.closest('button')); return el?.closest('button').textContent ?? '';",
      cancel.x,
      cancel.y,
    );
    expect(under).toBe("Set up board");
    await s.execute(
      `window.__ups = 0;
       window.addEventListener("pointerup", () => window.__ups++, true);`,
    );
    const win = x("xdotool", "search", "--onlyvisible", "--classname", "inkora");
    x("xdotool", "mousemove", "--window", win, String(cancel.x), String(cancel.y));
    x("xdotool", "click", "--repeat", "2", "--delay", "80", "1");
    await s.waitFor(() => s.execute("return !document.querySelector('.popover')"));
    // Both clicks have reached the page, and a frame has shown what the second one did.
    await s.waitFor(() => s.execute("return window.__ups === 2"));
    await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
    );
    expect(await s.execute("return !!document.querySelector('.setup')")).toBe(false);
    expect(await s.execute("return !!document.querySelector('.app .pager')")).toBe(true);
  });
});
