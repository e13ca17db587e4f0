// A gesture on a full note never shows a bare board: right after the last wheel notch of a zoom
// out, and while a pan is held, what the page shows on screen (its screenshot, CSS transforms and
// all, not the canvas's own pixels) matches the picture it settles to, cell by cell. The
// screenshot is of the frame that took the gesture's last input in, as the board marks it.
import type { Page } from "playwright-core";
import { beforeAll, expect, test } from "vitest";
import { handwriting } from "../../bench/board-strokes";
import type { StoredItem } from "../../web/document/model";
import { BOARD_SERVER, mountBoard } from "./canvas-board";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });
let page: Page;

// Handwriting over two screens and a second row of them, far past the window at 100 %.
const items: StoredItem[] = JSON.parse(
  JSON.stringify([
    ...handwriting(1500, { screens: 2, seed: 3, prefix: "a" }),
    ...handwriting(1500, { screens: 2, seed: 4, prefix: "b", top: 900 }),
  ]),
);
// Six notches of the wheel, each scaling the zoom by this much: 100 % to 25 %.
const NOTCHES = 6;
const NOTCH_DELTA = 23.1;

beforeAll(() => {
  page = web.page;
});

async function shot(): Promise<string> {
  return (await page.screenshot({ type: "png" })).toString("base64");
}

function board(attr: string): Promise<string | undefined> {
  return page.evaluate(
    (a) => (document.querySelector("canvas.board") as HTMLCanvasElement).dataset[a],
    attr,
  );
}

async function settledShot(): Promise<string> {
  await expect.poll(() => board("settled"), { timeout: 120_000 }).toBe("true");
  return shot();
}

/** Per cell, whether the first screenshot shows what the second, settled one does. */
function cellsShown(a: string, b: string): Promise<boolean[]> {
  return page.evaluate(
    async ([x, y]) => {
      const { cellsRight } = (await window.__load("/tests/support/cells.ts")) as {
        cellsRight: (p: unknown, q: unknown, board: number[]) => boolean[];
      };
      const pixels = async (b64: string) => {
        const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
        const bmp = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
        const c = new OffscreenCanvas(bmp.width, bmp.height);
        const g = c.getContext("2d")!;
        g.drawImage(bmp, 0, 0);
        const d = g.getImageData(0, 0, bmp.width, bmp.height);
        return { width: d.width, height: d.height, stride: 4, data: d.data };
      };
      // The light theme's board colour.
      return cellsRight(await pixels(x), await pixels(y), [0xfb, 0xfb, 0xf9]);
    },
    [a, b] as const,
  );
}

/**
 * Runs `gesture` and waits for the board's frame that has taken in every input it gave the board
 * (the board counts its inputs in `data-input`; the page counts them as they are dispatched).
 */
async function gestureFrame(gesture: () => Promise<void>): Promise<void> {
  const before = Number(await board("input"));
  await page.evaluate(() => {
    const w = window as unknown as { __given: number; __counting?: boolean };
    w.__given = 0;
    if (w.__counting) return;
    w.__counting = true;
    const count = () => w.__given++;
    for (const type of ["pointerdown", "pointermove", "pointerup", "wheel"])
      addEventListener(type, count, { capture: true });
  });
  await gesture();
  await page.waitForFunction(
    (n) => {
      const c = document.querySelector("canvas.board") as HTMLCanvasElement;
      return Number(c.dataset.input) >= n + (window as unknown as { __given: number }).__given;
    },
    before,
    { timeout: 120_000, polling: "raf" },
  );
}

async function mountFull(): Promise<void> {
  await mountBoard(page, web.url, {
    tool: "hand",
    page: { id: "full", background: "grid", items },
  });
  // The exact layers and the whole note's picture both drawn before the gesture.
  await expect.poll(() => board("picture"), { timeout: 120_000 }).toBe("true");
  await settledShot();
}

test("right after the last notch of a zoom out every cell shows what the settled board shows", async () => {
  await mountFull();
  await page.mouse.move(640, 400);
  await gestureFrame(async () => {
    await page.keyboard.down("Control");
    for (let i = 0; i < NOTCHES; i++) await page.mouse.wheel(0, NOTCH_DELTA);
    await page.keyboard.up("Control");
  });
  const during = await shot();
  const settled = await settledShot();
  const diffs = await cellsShown(during, settled);

  expect(diffs.map((right, i) => (right ? -1 : i)).filter((i) => i >= 0)).toEqual([]);
});

test("a held pan shows the uncovered strip's pattern and ink", async () => {
  await mountFull();
  await page.mouse.move(900, 500);
  await gestureFrame(async () => {
    await page.mouse.down({ button: "right" });
    for (let i = 1; i <= 10; i++) await page.mouse.move(900 - i * 40, 500 - i * 25);
  });
  const during = await shot();
  await page.mouse.up({ button: "right" });
  const settled = await settledShot();
  const diffs = await cellsShown(during, settled);

  expect(diffs.map((right, i) => (right ? -1 : i)).filter((i) => i >= 0)).toEqual([]);
});
