// The board canvas in Chromium with input as a person gives it: mouse, touch, stylus, wheel.
import type { CDPSession, Page } from "playwright-core";
import { beforeAll, beforeEach, describe, expect, test } from "vitest";
import type { StoredStroke } from "../../web/document/model";
import type { Viewport } from "../../web/engine/base/view";
import { BOARD_SERVER, boardItems, mountBoard, setBoard, shown } from "./canvas-board";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  page = web.page;
  cdp = await page.context().newCDPSession(page);
});
beforeEach(async () => {
  await mountBoard(page, web.url);
});

const viewport = () =>
  page.evaluate(
    () =>
      (window as unknown as { __board: { viewport: { current: Viewport } } }).__board.viewport
        .current,
  );
const remote = (key: "commits" | "pointerStarts") =>
  page.evaluate((k) => (window as unknown as { __board: Record<string, number> }).__board[k], key);

const isTenth = (v: number) => Math.abs(v * 10 - Math.round(v * 10)) < 1e-9;

async function touch(type: "touchStart" | "touchMove" | "touchEnd", pts: [number, number][]) {
  await cdp.send("Input.dispatchTouchEvent", {
    type,
    touchPoints: pts.map(([x, y], id) => ({ x, y, id, radiusX: 2, radiusY: 2, force: 1 })),
  });
}

async function pen(
  type: "mousePressed" | "mouseMoved" | "mouseReleased",
  x: number,
  y: number,
  force: number,
) {
  await cdp.send("Input.dispatchMouseEvent", {
    type,
    x,
    y,
    force,
    button: "left",
    buttons: type === "mouseReleased" ? 0 : 1,
    clickCount: 1,
    pointerType: "pen",
  });
}

describe("strokes", () => {
  test("a mouse stroke at a zoom stores world points rounded to 0.1, pressure 0.5", async () => {
    await page.keyboard.down("Control");
    await page.mouse.move(300, 200);
    await page.mouse.wheel(0, -37);
    await page.keyboard.up("Control");
    await shown(page);
    const { view } = await viewport();
    expect(view.zoom).toBeCloseTo(Math.exp(0.37), 6);

    await page.mouse.move(100, 100);
    await page.mouse.down();
    for (let i = 1; i <= 6; i++) await page.mouse.move(100 + i * 13, 100 + i * 7);
    await page.mouse.up();
    await shown(page);
    const items = (await boardItems(page)) as StoredStroke[];
    expect(items).toHaveLength(1);
    const s = items[0]!;
    expect(s).toMatchObject({ kind: "pen", color: "ink", size: 6, pen: false });
    expect(s.points).toHaveLength(7);
    expect(s.points.every(([x, y, p]) => isTenth(x!) && isTenth(y!) && p === 0.5)).toBe(true);
    expect(s.points[0]![0]).toBeCloseTo(100 / view.zoom + view.x, 1);
    expect(await remote("pointerStarts")).toBe(1);
  });

  test("a touch stroke, and two fingers drawing two strokes at once", async () => {
    await touch("touchStart", [[100, 300]]);
    for (let i = 1; i <= 5; i++) await touch("touchMove", [[100 + i * 20, 300]]);
    await touch("touchEnd", []);
    await shown(page);
    let items = (await boardItems(page)) as StoredStroke[];
    expect(items).toHaveLength(1);
    expect(items[0]!.points.map((p) => [p[0], p[2]])).toEqual(
      [100, 120, 140, 160, 180, 200].map((x) => [x, 0.5]),
    );

    await touch("touchStart", [
      [100, 500],
      [400, 500],
    ]);
    for (let i = 1; i <= 4; i++) {
      await touch("touchMove", [
        [100 + i * 10, 500 + i * 5],
        [400 + i * 10, 500 - i * 5],
      ]);
    }
    await touch("touchEnd", []);
    await shown(page);
    items = (await boardItems(page)) as StoredStroke[];
    expect(items).toHaveLength(3);
    expect(items.slice(1).map((s) => s.points[0]!.slice(0, 2))).toEqual(
      expect.arrayContaining([
        [100, 500],
        [400, 500],
      ]),
    );
  });

  test("a stylus stroke keeps its first pressure and rounds the rest to 0.01", async () => {
    await pen("mousePressed", 200, 200, 0.337);
    await pen("mouseMoved", 220, 205, 0.5123);
    await pen("mouseMoved", 240, 210, 0.7777);
    await pen("mouseReleased", 240, 210, 0);
    await shown(page);
    const [s] = (await boardItems(page)) as StoredStroke[];
    expect(s).toMatchObject({ kind: "pen", pen: true });
    expect(s!.points[0]![2]).toBeCloseTo(0.337, 6);
    expect(s!.points.slice(1).map((p) => p[2])).toEqual([0.51, 0.78]);
  });

  test("the angle tool shows its hint between the two drags", async () => {
    await setBoard(page, { tool: "angle" });
    await page.mouse.move(300, 300);
    await page.mouse.down();
    await page.mouse.move(400, 300, { steps: 4 });
    await page.mouse.up();
    await expect
      .poll(() => page.textContent(".hint-chip"))
      .toBe("Now drag the second arm — from anywhere");
    expect(await boardItems(page)).toEqual([]);
    await page.mouse.move(600, 100);
    await page.mouse.down();
    await page.mouse.move(300, 250, { steps: 4 });
    await page.mouse.up();
    await shown(page);
    expect(await page.$(".hint-chip")).toBeNull();
    const items = await boardItems(page);
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({ kind: "angle", v: [300, 300], a: [400, 300] });
  });
});

describe("changes during a drag", () => {
  test("a tool changed during the angle's first drag leaves no waiting arm", async () => {
    await setBoard(page, { tool: "angle" });
    await page.mouse.move(300, 300);
    await page.mouse.down();
    await page.mouse.move(400, 300, { steps: 4 });
    await setBoard(page, { tool: "pen" });
    await page.mouse.up();
    await shown(page);
    expect(await page.$(".hint-chip")).toBeNull();
    // The next press draws with the pen, not the second arm of an angle.
    await page.mouse.move(100, 500);
    await page.mouse.down();
    await page.mouse.move(160, 520, { steps: 3 });
    await page.mouse.up();
    await shown(page);
    expect((await boardItems(page)).map((i) => i.kind)).toEqual(["pen"]);
  });

  test.each([
    { name: "height", style: "height: 0" },
    { name: "width", style: "width: 0" },
  ])("a board of $name 0 draws without errors and keeps its viewport", async ({ style }) => {
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.evaluate((css) => {
      const app = document.querySelector(".app") as HTMLElement;
      app.style.cssText = `position: fixed; left: 0; top: 0; width: 1280px; height: 800px; ${css}`;
    }, style);
    await shown(page);
    const v = await viewport();
    expect([v.width, v.height]).toEqual(style.startsWith("height") ? [1280, 0] : [0, 800]);
    // Back to full size the board draws again, from a fresh viewport.
    await page.evaluate(() => {
      (document.querySelector(".app") as HTMLElement).style.cssText = "position: fixed; inset: 0";
    });
    await shown(page);
    const after = await viewport();
    expect([after.width, after.height]).toEqual([1280, 800]);
    page.removeAllListeners("pageerror");
    expect(errors).toEqual([]);
  });
});

describe("pan and zoom", () => {
  test("ctrl-wheel zooms about the pointer; a plain wheel pans", async () => {
    await page.mouse.move(200, 100);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await shown(page);
    let { view } = await viewport();
    expect(view.zoom).toBeCloseTo(Math.E, 6);
    expect(200 / view.zoom + view.x).toBeCloseTo(200, 6);
    expect(100 / view.zoom + view.y).toBeCloseTo(100, 6);
    // The chip follows the view in a render of its own.
    await expect.poll(() => page.textContent(".zoom-chip")).toBe("272%");

    await page.mouse.wheel(30, 0);
    await shown(page);
    const before = view;
    ({ view } = await viewport());
    expect(view.x - before.x).toBeCloseTo(30 / before.zoom, 6);
    await page.click(".zoom-chip");
    await page.waitForSelector(".zoom-chip", { state: "detached" });
    expect((await viewport()).view).toEqual({ x: 0, y: 0, zoom: 1 });
  });

  test("two fingers pinch with the hand tool; one finger lifted goes on panning", async () => {
    await setBoard(page, { tool: "hand" });
    await touch("touchStart", [
      [300, 300],
      [500, 300],
    ]);
    await touch("touchMove", [
      [250, 300],
      [550, 300],
    ]);
    await touch("touchMove", [
      [200, 300],
      [600, 300],
    ]);
    await shown(page);
    expect((await viewport()).view).toEqual({ x: 200, y: 150, zoom: 2 });
    await expect.poll(() => page.textContent(".zoom-chip")).toBe("200%");
    // Lift the first finger (CDP ends the points it lists); the second pans on from there.
    await cdp.send("Input.dispatchTouchEvent", {
      type: "touchEnd",
      touchPoints: [{ x: 200, y: 300, id: 0 }],
    });
    await cdp.send("Input.dispatchTouchEvent", {
      type: "touchMove",
      touchPoints: [{ x: 640, y: 280, id: 1 }],
    });
    await touch("touchEnd", []);
    await shown(page);
    expect((await viewport()).view).toEqual({ x: 180, y: 160, zoom: 2 });
    expect(await boardItems(page)).toEqual([]);
  });

  test("a right-button drag pans with the pen and shows no context menu", async () => {
    await page.evaluate(() => {
      const w = window as unknown as { menus: boolean[] };
      w.menus = [];
      window.addEventListener("contextmenu", (e) => w.menus.push(e.defaultPrevented));
    });
    await page.mouse.move(400, 400);
    await page.mouse.down({ button: "right" });
    await page.mouse.move(350, 380, { steps: 3 });
    await page.mouse.up({ button: "right" });
    await shown(page);
    expect((await viewport()).view).toEqual({ x: 50, y: 20, zoom: 1 });
    expect(await boardItems(page)).toEqual([]);
    const menus = await page.evaluate(() => (window as unknown as { menus: boolean[] }).menus);
    expect(menus.every((prevented) => prevented)).toBe(true);
  });

  test("the viewport after a draw holds the visible size in world units", async () => {
    await page.setViewportSize({ width: 1600, height: 900 });
    await page.mouse.move(0, 0);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100 * Math.log(2));
    await page.keyboard.up("Control");
    await shown(page);
    const v = await viewport();
    expect(v.view.zoom).toBeCloseTo(2, 4);
    expect(v.width).toBeCloseTo(1600 / v.view.zoom, 9);
    expect(v.height).toBeCloseTo(900 / v.view.zoom, 9);
    expect(v.width).toBeCloseTo(800, 2);
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});
