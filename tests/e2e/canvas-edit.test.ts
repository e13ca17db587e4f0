// Edits on a full note in real Chromium: the first frame after a press, a drag, a release and a
// delete shows the new state exactly, while the whole note takes many frames to draw afresh.
import { expect, test } from "vitest";
import { TURN_BUDGET_MS } from "../../web/document/budget";
import { slicePointsPerMs } from "../../web/engine/render/slice";
import { BOARD_SERVER } from "./canvas-board";
import type { EditFrames } from "./canvas-edit-page";
import { openBlank, setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });

// Enough handwriting that drawing the note afresh takes many frames.
const STROKES = 3600;

async function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return web.page.evaluate(
    async ([fn, a]) => {
      const m = await window.__load("/tests/e2e/canvas-edit-page.ts");
      return (m[fn as string] as (...x: unknown[]) => unknown)(...(a as unknown[]));
    },
    [name, args] as const,
  ) as Promise<T>;
}

test("on a note of thousands of strokes, every edit shows exactly from its first frame", async () => {
  await openBlank(web.page, web.url);
  await call("mountFull", STROKES);
  // The note really is too big for one frame: a frame draws at most its budget's worth of points
  // (how many frames the rest takes depends on their pace, and on the fill between them).
  expect(await call<number>("notePoints")).toBeGreaterThan(TURN_BUDGET_MS * slicePointsPerMs);
  // Once it has settled it shows the note exactly.
  expect(await call<number>("settled")).toBe(0);
  const got = await call<EditFrames>("dragAndDelete", 40, 25);
  expect(got).toEqual({
    press: 0,
    move: 0,
    release: 0,
    remove: 0,
    index: STROKES - 52,
    left: STROKES - 1,
  });
  // And it stays so.
  expect(await call<number>("settled")).toBe(0);
}, 300_000);
