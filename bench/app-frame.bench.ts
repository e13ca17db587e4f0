// The board must not slow down because the application sits around it: the live-stroke frame on
// a note of 5,000 handwritten strokes with the whole App mounted (the built page, loading the note
// through a stand-in for the shell's bridge) against the bare board canvas holding the same note
// (goal ≤ 1.2×). Both in Chromium at 1920 × 1080, the same pen input, one frame per step.
import type { Page } from "playwright-core";
import { bench, describe } from "vitest";
import { serveBuiltPage } from "../tests/e2e/built-page";
import { BOARD_SERVER } from "../tests/e2e/canvas-board";
import { launchBrowser, openBlank, startDevServer } from "../tests/e2e/harness";
import { benchDocument } from "./board-figures";
import { WRITING, type FrameRun } from "./board-scripts";

const FRAMES = 240;
const STROKE_FRAMES = 60;
const VIEWPORT = { width: 1920, height: 1080 };

const doc = benchDocument(true);
const docText = JSON.stringify(doc);

const BRIDGE = `
window.__INKORA__ = {
  invoke(name) {
    if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
    return Promise.resolve(null);
  },
};`;

const frames = (page: Page, n: number) =>
  page.evaluate(async (count) => {
    for (let i = 0; i < count; i++) await new Promise((r) => requestAnimationFrame(r));
  }, n);

async function writing(page: Page): Promise<FrameRun> {
  // Let the first draws of the loaded note and any late work settle.
  await frames(page, 30);
  return page.evaluate(
    ([body, a, b]) =>
      new Promise<FrameRun>((resolve) => new Function(body as string)(a, b, resolve)),
    [WRITING, FRAMES, STROKE_FRAMES] as const,
  );
}

async function withApp(): Promise<FrameRun> {
  const built = await serveBuiltPage({ "/bench-doc.json": () => docText });
  const browser = await launchBrowser({ viewport: VIEWPORT });
  try {
    await browser.context.addInitScript(BRIDGE);
    await browser.page.goto(built.url);
    await browser.page.waitForSelector(".pager", { timeout: 60_000 });
    return await writing(browser.page);
  } finally {
    await browser.close();
    await built.close();
  }
}

async function bareCanvas(): Promise<FrameRun> {
  const server = await startDevServer(BOARD_SERVER);
  const browser = await launchBrowser({ viewport: VIEWPORT });
  try {
    await openBlank(browser.page, server.url);
    await browser.page.evaluate(
      async ([text]) => {
        const d = JSON.parse(text!);
        const m = await window.__load("/tests/e2e/canvas-page.tsx");
        (m.mount as (s: unknown, i: unknown) => void)(
          { page: d.pages[0], tool: "pen" },
          d.pages[0].items,
        );
      },
      [docText] as const,
    );
    await browser.page.waitForSelector("canvas.board");
    return await writing(browser.page);
  } finally {
    await browser.close();
    await server.close();
  }
}

const bare = await bareCanvas();
const app = await withApp();
const f = (r: FrameRun) =>
  `median ${r.medianMs.toFixed(1)} ms, p95 ${r.p95Ms.toFixed(1)} ms, work ${r.workMs.toFixed(2)} ms (${r.frames} frames)`;
console.log(
  `live-stroke frame, 5,000 strokes in view: whole App ${f(app)}; bare canvas ${f(bare)}; ` +
    `App / canvas = ${(app.medianMs / bare.medianMs).toFixed(2)}× interval, ` +
    `${(app.workMs / bare.workMs).toFixed(2)}× work (goal ≤ 1.2×)`,
);

describe("live-stroke frame with the whole App", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
