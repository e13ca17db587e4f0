// Selecting, moving and deleting with the mouse; picture handles with the hand tool.
import type { Page } from "playwright-core";
import { beforeAll, expect, test } from "vitest";
import type { Item } from "../../web/document/model";
import { BOARD_SERVER, boardItems, mountBoard, shown } from "./canvas-board";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });
let page: Page;

beforeAll(() => {
  page = web.page;
});

const commits = () =>
  page.evaluate(() => (window as unknown as { __board: { commits: number } }).__board.commits);

// Box of this rect grown by its size: (97, 97)–(303, 203); the badge sits at (313, 87).
const rect: Item = { id: "r", kind: "rect", color: "ink", size: 3, a: [100, 100], b: [300, 200] };
const picture = (src: string): Item => ({
  id: "pic",
  kind: "image",
  src,
  x: 500.25,
  y: 300,
  w: 200,
  h: 100,
});

async function drag(from: [number, number], to: [number, number]) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 5 });
  await page.mouse.up();
  await shown(page);
}

test("a tap selects, a drag moves by the distance, the badge deletes", async () => {
  await mountBoard(page, web.url, { tool: "select" }, [rect]);
  await page.mouse.click(200, 100);
  await shown(page);
  expect(await commits()).toBe(0);
  await drag([200, 100], [237, 121]);
  expect(await boardItems(page)).toEqual([{ ...rect, a: [137, 121], b: [337, 221] }]);
  // The selection stays on the moved item: its badge is now 37, 21 further.
  await page.mouse.click(313 + 37, 87 + 21);
  await shown(page);
  expect(await boardItems(page)).toEqual([]);
});

test("a picture dragged with the select tool moves by the exact distance", async () => {
  await openWithPicture("select");
  await drag([600, 350], [640, 361]);
  const [p] = await boardItems(page);
  expect(p).toMatchObject({ x: 540.25, y: 311, w: 200, h: 100 });
});

test("Delete removes the selection, Backspace in a text field does not", async () => {
  await mountBoard(page, web.url, { tool: "select" }, [rect]);
  await page.evaluate(() => document.body.appendChild(document.createElement("textarea")));
  await page.mouse.click(200, 100);
  await page.focus("textarea");
  await page.keyboard.press("Backspace");
  await shown(page);
  expect(await boardItems(page)).toHaveLength(1);
  await page.evaluate(() => (document.activeElement as HTMLElement).blur());
  await page.keyboard.press("Delete");
  await shown(page);
  expect(await boardItems(page)).toEqual([]);
  // Nothing selected any more: a second Delete commits nothing.
  const before = await commits();
  await page.keyboard.press("Delete");
  expect(await commits()).toBe(before);
});

async function openWithPicture(tool: string) {
  await page.goto(`${web.url}/__blank.html`);
  const src = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = c.height = 4;
    const ctx = c.getContext("2d")!;
    ctx.fillStyle = "#e5484d";
    ctx.fillRect(0, 0, 4, 4);
    return c.toDataURL();
  });
  await mountBoard(page, web.url, { tool }, [picture(src)]);
}

test("the hand tool resizes a picture by its handle and deletes it by its badge", async () => {
  await openWithPicture("hand");
  // Bottom-right handle at (700.25, 400): 100 to the left halves the picture.
  await drag([700, 400], [600, 430]);
  expect(await boardItems(page)).toMatchObject([{ x: 500.25, y: 300, w: 100, h: 50 }]);
  // The badge is now at the top-right corner (600.25, 300); a release 30 px away keeps it.
  await drag([600, 300], [630, 300]);
  expect(await boardItems(page)).toHaveLength(1);
  await drag([600, 300], [601, 301]);
  expect(await boardItems(page)).toEqual([]);
});
