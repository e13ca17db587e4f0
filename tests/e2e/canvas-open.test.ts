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
// The board's first frames looked at, by its own count (the first is drawn at its first size
// report), up to the first settled one.
const FIRST_FRAMES = 4;
// A pixel this far from the light board colour in some channel is ink; grid lines are fainter.
const INK_DISTANCE = 100;

test("the strokes in view show in the first frames, not only once the whole note is drawn", async () => {
  const page = web.page;
  await openBlank(page, web.url);
  const counts = await page.evaluate(
    async ([items, n, dist]) => {
      const inkShown = (c: HTMLCanvasElement) => {
        const px = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
        const bg = [px[0]!, px[1]!, px[2]!];
        let inked = 0;
        for (let i = 0; i < px.length; i += 16) {
          if (bg.some((v, ch) => Math.abs(px[i + ch]! - v) > dist)) inked++;
        }
        return inked;
      };
      // Each frame the board shows before its settled one, read as it is drawn.
      const seen: number[] = [];
      const shown = new Promise<void>((done) => {
        new MutationObserver((records, watch) => {
          const c = records[0]!.target as HTMLCanvasElement;
          if (Number(c.dataset.frame) <= seen.length) return;
          if (c.dataset.settled === "true" || seen.length === n) {
            watch.disconnect();
            done();
          } else {
            seen.push(inkShown(c));
          }
        }).observe(document.body, { subtree: true, attributeFilter: ["data-frame"] });
      });
      const m = await window.__load("/tests/e2e/canvas-page.tsx");
      (m.mount as (s: unknown, i: unknown) => void)({}, items);
      await shown;
      return seen;
    },
    [written, FIRST_FRAMES, INK_DISTANCE] as const,
  );
  expect(counts.length).toBeGreaterThan(0);
  expect(Math.max(...counts)).toBeGreaterThan(0);
});

test("the first frame checks only the items it draws, not the whole note first", async () => {
  const page = web.page;
  await openBlank(page, web.url);
  const got = await page.evaluate(async (items) => {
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
    // What the board's first frame read, as it is drawn (at the first size report).
    const first = new Promise<number>((done) => {
      new MutationObserver((records, watch) => {
        if (Number((records[0]!.target as HTMLCanvasElement).dataset.frame) < 1) return;
        watch.disconnect();
        done(read.size);
      }).observe(document.body, { subtree: true, attributeFilter: ["data-frame"] });
    });
    const m = await window.__load("/tests/e2e/canvas-page.tsx");
    (m.mountItems as (s: unknown, i: unknown) => void)({}, watched);
    return { read: await first, items: items.length };
  }, written);
  // The first frame draws a budget's worth of the note; the rest wait for later frames.
  expect(got.read).toBeGreaterThan(0);
  expect(got.read).toBeLessThan(got.items);
});
