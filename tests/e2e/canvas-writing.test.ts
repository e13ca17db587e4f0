// Writing on a written board through real mouse input: the frames drawn while a stroke is under
// way, and the one after it is lifted, redraw only the stroke's reach, and what they leave on the
// canvas is byte for byte the frame drawn whole for the same moment.
import type { Page } from "playwright-core";
import { beforeAll, expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { BOARD_SERVER, mountBoard, setBoard, shown } from "./canvas-board";
import type { FrameWant } from "./board-marks";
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

/** A hash of the board's frame that has taken in every input so far, read as it is drawn. */
const pixels = (want: FrameWant = {}) =>
  page.evaluate(async (w) => {
    const { boardFrame } = (await window.__load("/tests/e2e/board-marks.ts")) as {
      boardFrame: (w: FrameWant) => Promise<unknown>;
    };
    await boardFrame(w);
    const c = document.querySelector("canvas.board") as HTMLCanvasElement;
    const data = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
    let hash = 0;
    for (let i = 0; i < data.length; i++) hash = (Math.imul(hash, 31) + data[i]!) | 0;
    return hash;
  }, want);

// The same moment drawn whole, exact: a prop the picture does not depend on asks for a full frame.
async function whole(): Promise<number> {
  await setBoard(page, { measure: { show: false, unit: "cm" } }, { settled: true });
  return pixels();
}

test.each([
  { tool: "pen", size: 6, theme: "light", background: "grid" },
  { tool: "highlighter", size: 12, theme: "chalk", background: "dots" },
])("a $tool stroke under way on a $background board: frames equal to whole ones", async (c) => {
  const board = { id: "p1", background: c.background, items: written };
  await mountBoard(page, web.url, { tool: c.tool, size: c.size, theme: c.theme, page: board });
  // A written board may take a few frames to fill in at mount.
  await shown(page, { settled: true });
  await page.mouse.move(200, 160);
  await page.mouse.down();
  // Loops forward, then back over its own path and across the rows, a frame per move.
  for (let k = 1; k <= 40; k++) {
    const x = 200 + (k <= 25 ? k : 50 - k) * 14;
    await page.mouse.move(x, 160 + Math.sin(k / 3) * 60 + k * 4);
    await shown(page);
  }
  const drawn = await pixels();
  expect(drawn).toBe(await whole());
  // Lifted: the stroke's final outline in its reach, as the whole frame draws it.
  await page.mouse.move(700, 420);
  await shown(page);
  await page.mouse.up();
  const lifted = await pixels();
  expect(lifted).toBe(await whole());
});
