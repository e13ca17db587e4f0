// Shared set-up of the board-canvas browser tests: a page with the canvas mounted over it.
import type { Page } from "playwright-core";
import type { Item, StoredItem } from "../../web/document/model";
import { boardFrame, countBoardInputs, type FrameMarks, type FrameWant } from "./board-marks";
import { openBlank, type DevServerOptions } from "./harness";

// The board page mounts real components, so its server pre-bundles React.
export const BOARD_SERVER: DevServerOptions = {
  preBundle: [
    "react",
    "react-dom",
    "react-dom/client",
    "react/jsx-dev-runtime",
    "perfect-freehand",
  ],
};

export async function mountBoard(
  page: Page,
  url: string,
  settings: Record<string, unknown> = {},
  items: (StoredItem | Item)[] = [],
): Promise<void> {
  await openBlank(page, url);
  await page.evaluate(countBoardInputs);
  await page.evaluate(
    async ([s, its]) => {
      const m = await window.__load("/tests/e2e/canvas-page.tsx");
      (m.mount as (s: unknown, i: unknown) => void)(s, its);
    },
    [settings, items] as const,
  );
  await page.waitForFunction(() => {
    const w = window as unknown as { __board?: { viewport: { current: { width: number } } } };
    return w.__board !== undefined && document.querySelector("canvas.board") !== null;
  });
  // The board's first frame: it has its size and every effect of the mount ran.
  await shown(page);
}

/**
 * The board's frame that has taken in every input handed to it so far (the exact, settled one
 * with `settled`), once it is drawn; its marks.
 */
export function shown(page: Page, want: FrameWant = {}): Promise<FrameMarks> {
  return page.evaluate(boardFrame, want);
}

export async function frames(page: Page, n = 1): Promise<void> {
  await page.evaluate(async (count) => {
    for (let i = 0; i < count; i++) await new Promise((r) => requestAnimationFrame(() => r(null)));
  }, n);
}

/** The note's items as the board stores them (a stroke's points as a list of triples). */
export async function boardItems(page: Page): Promise<StoredItem[]> {
  return page.evaluate(
    () =>
      JSON.parse(
        JSON.stringify(
          (window as unknown as { __board: { page: { items: unknown[] } } }).__board.page.items,
        ),
      ) as StoredItem[],
  );
}

/** Changes the board's props; answers once a frame drawn with them is shown. */
export async function setBoard(
  page: Page,
  change: Record<string, unknown>,
  want: FrameWant = {},
): Promise<FrameMarks> {
  const before = await page.evaluate(async (c) => {
    await (window as unknown as { __board: { set(c: unknown): Promise<void> } }).__board.set(c);
    return Number(document.querySelector<HTMLCanvasElement>("canvas.board")!.dataset.frame);
  }, change);
  return shown(page, { ...want, after: before });
}
