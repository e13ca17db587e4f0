// Pan, pinch and wheel on a written board through real input: while the gesture runs the board
// shows its last frame moved by a CSS transform, close to the exact frame; once it settles the
// canvas, unmoved, holds exactly the straightforward render of the view it ended on.
import type { CDPSession, Page } from "playwright-core";
import { beforeAll, beforeEach, expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { BOARD_SERVER, mountBoard } from "./canvas-board";
import type { FrameWant } from "./board-marks";
import { setUpBrowserPage } from "./harness";

const web = setUpBrowserPage({ server: BOARD_SERVER, blank: false });
let page: Page;
let cdp: CDPSession;

// Rows of handwriting-like strokes with varying pressure over the whole window and past its
// bottom edge, so a pan up brings strokes into view.
const written: StoredItem[] = Array.from({ length: 60 }, (_, i) => ({
  id: `w${i}`,
  kind: "pen",
  color: i % 3 === 0 ? "#2563eb" : "ink",
  size: 3 + (i % 3) * 3,
  pen: i % 2 === 0,
  points: Array.from({ length: 120 }, (_, k) => [
    40 + (i % 4) * 300 + k * 2.2,
    40 + Math.floor(i / 4) * 60 + Math.sin(k / 6 + i) * 14,
    0.25 + 0.6 * Math.abs(Math.sin(k / 11 + i)),
  ]),
}));

// A moved frame differs from the exact one along ink edges and in the strips the move uncovers:
// at most this share of its bytes by more than TOLERANCE levels.
const TOLERANCE = 64;
const MOVED_SHARE = 0.05;

beforeAll(async () => {
  page = web.page;
  cdp = await page.context().newCDPSession(page);
});
beforeEach(async () => {
  await mountBoard(page, web.url, { tool: "hand" }, written);
});

/**
 * Bytes of the board's frame that differ from the straightforward render of its view: the frame
 * that has taken in every input so far (the settled one with `want.settled`), read as it is drawn.
 */
function differing(
  tolerance: number,
  want: FrameWant = {},
): Promise<{ over: number; total: number; settled: boolean }> {
  return page.evaluate(
    async ([tol, w]) => {
      const { renderScene } = (await window.__load("/web/engine/render/compose.ts")) as {
        renderScene: (ctx: CanvasRenderingContext2D, scene: unknown) => void;
      };
      const { boardFrame } = (await window.__load("/tests/e2e/board-marks.ts")) as {
        boardFrame: (w: FrameWant) => Promise<{ settled: boolean }>;
      };
      const { settled } = await boardFrame(w);
      const board = (
        window as unknown as {
          __board: {
            page: { items: unknown[]; background: string };
            viewport: { current: { view: unknown } };
          };
        }
      ).__board;
      const shown = document.querySelector("canvas.board") as HTMLCanvasElement;
      // Its own size: the transform a gesture moves it by scales its bounding rectangle.
      const r = { width: shown.clientWidth, height: shown.clientHeight };
      const c = document.createElement("canvas");
      c.width = shown.width;
      c.height = shown.height;
      renderScene(c.getContext("2d")!, {
        items: board.page.items,
        live: [],
        hidden: new Set(),
        theme: "light",
        background: board.page.background,
        view: board.viewport.current.view,
        width: r.width,
        height: r.height,
        dpr: shown.width / r.width,
        measure: { show: false, unit: "cm" },
      });
      const want = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      // What the window shows: the canvas's pixels through the transform it is moved by, over the
      // board's colour.
      const seen = document.createElement("canvas");
      seen.width = c.width;
      seen.height = c.height;
      const g = seen.getContext("2d")!;
      g.fillStyle = "#fbfbf9";
      g.fillRect(0, 0, c.width, c.height);
      const m = new DOMMatrix(getComputedStyle(shown).transform.replace("none", ""));
      const dpr = shown.width / r.width;
      g.setTransform(m.a, m.b, m.c, m.d, m.e * dpr, m.f * dpr);
      g.imageSmoothingEnabled = false;
      g.drawImage(shown, 0, 0);
      const got = g.getImageData(0, 0, c.width, c.height).data;
      let over = 0;
      for (let i = 0; i < want.length; i++) if (Math.abs(got[i]! - want[i]!) > tol) over++;
      return { over, total: want.length, settled };
    },
    [tolerance, want] as const,
  );
}

async function touch(type: "touchStart" | "touchMove" | "touchEnd", pts: [number, number][]) {
  await cdp.send("Input.dispatchTouchEvent", {
    type,
    touchPoints: pts.map(([x, y], id) => ({ x, y, id, radiusX: 2, radiusY: 2, force: 1 })),
  });
}

const gestures: { name: string; during: () => Promise<void>; end: () => Promise<void> }[] = [
  {
    name: "ctrl-wheel zoom",
    during: async () => {
      await page.mouse.move(500, 300);
      await page.keyboard.down("Control");
      for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -9);
      await page.keyboard.up("Control");
    },
    end: async () => {},
  },
  {
    name: "wheel pan",
    during: async () => {
      await page.mouse.move(500, 300);
      for (let i = 0; i < 4; i++) await page.mouse.wheel(7, 11);
    },
    end: async () => {},
  },
  {
    name: "right-button drag",
    during: async () => {
      await page.mouse.move(600, 400);
      await page.mouse.down({ button: "right" });
      for (let i = 1; i <= 5; i++) await page.mouse.move(600 - i * 9, 400 - i * 5);
    },
    end: () => page.mouse.up({ button: "right" }),
  },
  {
    name: "two-finger pinch",
    during: async () => {
      await touch("touchStart", [
        [500, 300],
        [700, 340],
      ]);
      for (let i = 1; i <= 4; i++) {
        await touch("touchMove", [
          [500 - i * 7.5, 300 - i * 1.5],
          [700 + i * 6.5, 340 + i * 2.5],
        ]);
      }
    },
    end: () => touch("touchEnd", []),
  },
];

test.each(gestures)("$name: moved layers meanwhile, the exact frame once settled", async (g) => {
  // A written board may take a few frames to fill in at mount: its settled frame is exact.
  expect((await differing(0, { settled: true })).over).toBe(0);
  await g.during();
  // The frame of the gesture's last step, moved while the gesture goes on.
  const moved = await differing(TOLERANCE);
  expect(moved.settled).toBe(false);
  expect(moved.over / moved.total).toBeLessThan(MOVED_SHARE);
  await g.end();
  // The wheel settles on its own a moment after its last turn; a drag or pinch at its release.
  expect((await differing(0, { settled: true })).over).toBe(0);
});
