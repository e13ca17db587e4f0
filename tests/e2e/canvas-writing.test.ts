// Writing on a written board through real mouse input: the frames drawn while a stroke is under
// way, and the one after it is lifted, redraw only the stroke's reach, and what they leave on the
// canvas is byte for byte the frame drawn whole for the same moment.
import type { Page } from "playwright-core";
import { beforeAll, expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { BOARD_SERVER, frames, mountBoard, setBoard } from "./canvas-board";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });
let page: Page;

// Handwriting-like rows with varying pressure over the window, so the new stroke crosses ink.
const written: StoredItem[] = Array.from({ length: 40 }, (_, i) => ({
  id: `w${i}`,
  kind: i % 5 === 4 ? "highlighter" : "pen",
  color: i % 3 === 0 ? "#2563eb" : "ink",
  size: 3 + (i % 3) * 3,
  pen: i % 2 === 0,
  points: Array.from({ length: 150 }, (_, k) => [
    30 + (i % 4) * 280 + k * 1.9,
    50 + Math.floor(i / 4) * 55 + Math.sin(k / 6 + i) * 14,
    0.25 + 0.6 * Math.abs(Math.sin(k / 11 + i)),
  ]),
}));

beforeAll(() => {
  page = web.page;
});

const pixels = () =>
  page.evaluate(() => {
    const c = document.querySelector("canvas.board") as HTMLCanvasElement;
    const data = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
    let hash = 0;
    for (let i = 0; i < data.length; i++) hash = (Math.imul(hash, 31) + data[i]!) | 0;
    return hash;
  });

test.each([
  { tool: "pen", size: 6, theme: "light", background: "grid" },
  { tool: "highlighter", size: 12, theme: "chalk", background: "dots" },
])("a $tool stroke under way on a $background board: frames equal to whole ones", async (c) => {
  const board = { id: "p1", background: c.background, items: written };
  await mountBoard(page, web.url, { tool: c.tool, size: c.size, theme: c.theme, page: board });
  // A written board may take a few frames to fill in at mount.
  await frames(page, 30);
  await page.mouse.move(200, 160);
  await page.mouse.down();
  // Loops forward, then back over its own path and across the rows.
  for (let k = 1; k <= 40; k++) {
    const x = 200 + (k <= 25 ? k : 50 - k) * 14;
    await page.mouse.move(x, 160 + Math.sin(k / 3) * 60 + k * 4);
    await frames(page);
  }
  const drawn = await pixels();
  // The same moment drawn whole: a prop the picture does not depend on asks for a full frame.
  await setBoard(page, { measure: { show: false, unit: "cm" } });
  await frames(page, 2);
  const whole = await pixels();
  expect(drawn).toBe(whole);
  // Lifted: the stroke's final outline in its reach, as the whole frame draws it.
  await page.mouse.move(700, 420);
  await frames(page);
  await page.mouse.up();
  await frames(page, 3);
  const lifted = await pixels();
  await setBoard(page, { measure: { show: false, unit: "cm" } });
  await frames(page, 2);
  expect(lifted).toBe(await pixels());
});
