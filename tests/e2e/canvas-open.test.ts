// A full note opening on the board: the strokes in view show from the first frames after the
// board has its size, while the rest fill in over the next frames, and the settled board is the
// straightforward render.
import { expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { BOARD_SERVER } from "./canvas-board";
import { openBlank, setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });

// Far more handwriting-like strokes over the view than one frame's budget draws.
const STROKES = 1000;
const written: StoredItem[] = Array.from({ length: STROKES }, (_, i) => ({
  id: `o${i}`,
  kind: "pen",
  color: "ink",
  size: 3 + (i % 3) * 3,
  pen: i % 2 === 0,
  points: Array.from({ length: 150 }, (_, k) => [
    20 + ((i * 97) % 1100) + k * 1.4,
    20 + ((i * 53) % 640) + Math.sin(k / 6 + i) * 12,
    0.3 + 0.5 * Math.abs(Math.sin(k / 13 + i)),
  ]),
}));
// Frames looked at after mounting: the size report comes in the first or second.
const FIRST_FRAMES = 4;
// A pixel this far from the light board colour in some channel is ink; grid lines are fainter.
const INK_DISTANCE = 100;

test("the strokes in view show in the first frames, not only once the whole note is drawn", async () => {
  const page = web.page;
  await openBlank(page, web.url);
  const counts = await page.evaluate(
    async ([items, n, dist]) => {
      const m = await window.__load("/tests/e2e/canvas-page.tsx");
      (m.mount as (s: unknown, i: unknown) => void)({}, items);
      const inkShown = () => {
        const c = document.querySelector("canvas.board") as HTMLCanvasElement | null;
        if (!c || c.width === 0) return 0;
        const px = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
        const bg = [px[0]!, px[1]!, px[2]!];
        let inked = 0;
        for (let i = 0; i < px.length; i += 16) {
          if (bg.some((v, ch) => Math.abs(px[i + ch]! - v) > dist)) inked++;
        }
        return inked;
      };
      const seen: number[] = [];
      for (let i = 0; i < n; i++) {
        await new Promise((r) => requestAnimationFrame(() => r(null)));
        seen.push(inkShown());
      }
      return seen;
    },
    [written, FIRST_FRAMES, INK_DISTANCE] as const,
  );
  expect(Math.max(...counts)).toBeGreaterThan(0);
});

// Frames allowed for the board's first size report on a loaded machine: nothing is drawn before
// it, so waiting longer for it changes nothing of what the first drawn frame reads.
const SIZE_FRAMES = 120;

test("the first frame checks only the items it draws, not the whole note first", async () => {
  const page = web.page;
  await openBlank(page, web.url);
  const got = await page.evaluate(
    async ([items, n]) => {
      // Each record tells when its points are read: checking a record reads them. The points are
      // packed first, as a loaded board holds them.
      const { packPoints } = await window.__load("/web/document/points.ts");
      const read = new Set<string>();
      const watched = items.map((item) => {
        const { points: list, ...rest } = item as { points: unknown };
        const points = (packPoints as (l: unknown) => unknown)(list);
        const copy = { ...rest } as Record<string, unknown>;
        Object.defineProperty(copy, "points", {
          enumerable: true,
          get: () => {
            read.add(copy.id as string);
            return points;
          },
        });
        return copy;
      });
      const m = await window.__load("/tests/e2e/canvas-page.tsx");
      (m.mountItems as (s: unknown, i: unknown) => void)({}, watched);
      // The first size report resizes the canvas to the window and draws at once.
      const sized = () =>
        (document.querySelector("canvas.board") as HTMLCanvasElement | null)?.width ===
        window.innerWidth;
      for (let i = 0; i < n && !sized(); i++) {
        await new Promise((r) => requestAnimationFrame(() => r(null)));
      }
      if (!sized()) return { read: -1, items: items.length };
      return { read: read.size, items: items.length };
    },
    [written, SIZE_FRAMES] as const,
  );
  // The first frame draws a budget's worth of the note; the rest wait for later frames.
  expect(got.read).toBeGreaterThan(0);
  expect(got.read).toBeLessThan(got.items);
});
