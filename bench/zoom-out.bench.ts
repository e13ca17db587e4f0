// Zooms on a full note: six Ctrl+wheel notches (100 % to 25 %, or in to 400 %) over 5,000
// distinct handwritten strokes. In the host window (acceleration off, real X input), grabbed from
// the X server: the time from the last notch out until 95 % of the board's screen cells match the
// picture it settles to (goal ≤ 300 ms), from the last notch in until the screen is exactly the
// settled one (goal ≤ 300 ms), and for a stroke drawn at once after six notches in and six out,
// how long after its release a grab still misses it (goal: never). In headless Chromium (the
// built page, real input): the longest frame gap from the first notch out to 4 s after the last
// (goal ≤ 50 ms). Each against a base build in the same run when INKORA_BASE_BIN (host) and
// INKORA_BASE_DIST (built page) name one. With GUARD=1 it measures the one build INKORA_BIN /
// INKORA_DIST names once and prints `guard-figures <json>` of the host figures.
import { join } from "node:path";
import { chromium } from "playwright-core";
import { bench, describe } from "vitest";
import { CHROMIUM, CHROMIUM_ARGS } from "../tests/e2e/harness";
import { fullNote } from "../tests/functional/screen";
import { QUIET, READY } from "./board-scripts";
import { serveDist } from "./dist-server.mjs";
import { PICTURE } from "./pan-host";
import { MATCHING, NOTCHES, strokeAfterZoomRun, zoomRun } from "./zoom-host";

const STROKES = 5000;
// One notch's delta in Chromium: six of them scale the zoom by a quarter (e^-0.231 each).
const NOTCH_DELTA = 23.1;
const GOAL_HOST_MS = 300;
const GOAL_GAP_MS = 50;
// Chromium: frames watched after the last notch, in ms.
const WATCH_MS = 4000;
// The page's fill of a full note, and its whole picture beside it, before the gesture.
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
const QUIET_MOST_MS = 25_000;
const PICTURE_MOST_MS = 60_000;
// Host rounds per build, interleaved.
const ROUNDS = process.env.GUARD ? 1 : Number(process.env.ZOOM_ROUNDS ?? 1);

const text = fullNote(STROKES);
const f0 = (v: number) => v.toFixed(0);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** The longest frame gap from the first notch until WATCH_MS after the last, in Chromium. */
async function chromiumRun(dist: string): Promise<number> {
  const server = await serveDist({ dist, routes: { "/bench-doc.json": () => text } });
  const context = await chromium.launchPersistentContext("", {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS],
    viewport: { width: 1920, height: 1080 },
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.addInitScript(`window.__INKORA__ = {
      invoke(name) {
        if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
        return Promise.resolve(null);
      },
    };`);
    await page.goto(server.url);
    const run = (script: string, ...args: unknown[]) =>
      page.evaluate(
        ([body, a]) =>
          new Promise((resolve) => new Function(body as string)(...(a as unknown[]), resolve)),
        [script, args] as const,
      );
    for (let i = 0; i < 600 && !(await run(READY)); i++);
    await run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    await run(PICTURE, PICTURE_MOST_MS);
    await page.evaluate(() => {
      const w = window as unknown as { __gaps: number[]; __watching: boolean };
      w.__gaps = [];
      w.__watching = true;
      let last = 0;
      const tick = (now: number) => {
        if (last) w.__gaps.push(now - last);
        last = now;
        if (w.__watching) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.mouse.move(960, 540);
    await page.keyboard.down("Control");
    for (let i = 0; i < NOTCHES; i++) await page.mouse.wheel(0, NOTCH_DELTA);
    await page.keyboard.up("Control");
    return await page.evaluate(async (ms) => {
      const w = window as unknown as { __gaps: number[]; __watching: boolean };
      const t0 = performance.now();
      while (performance.now() - t0 < ms) await new Promise((r) => requestAnimationFrame(r));
      w.__watching = false;
      return Math.max(...w.__gaps);
    }, WATCH_MS);
  } finally {
    await context.close();
    await server.close();
  }
}

interface HostFigures {
  out: number[];
  outSettled: number[];
  in: number[];
  hidden: number[];
  hiddenGrabs: string[];
}
const blank = (): HostFigures => ({ out: [], outSettled: [], in: [], hidden: [], hiddenGrabs: [] });

async function hostFigures(bin: string, into: HostFigures): Promise<void> {
  const out = await zoomRun(bin, "out");
  into.out.push(out.ms);
  into.outSettled.push(out.settledMs);
  into.in.push((await zoomRun(bin, "in")).ms);
  const stroke = await strokeAfterZoomRun(bin);
  into.hidden.push(stroke.hiddenMs);
  into.hiddenGrabs.push(`${stroke.hidden} of ${stroke.grabs}`);
}

const bin = process.env.INKORA_BIN;
const host = !!bin && !!process.env.DISPLAY;
if (process.env.GUARD) {
  const g = blank();
  if (host) await hostFigures(bin!, g);
  const n = (xs: number[]) => (xs.length > 0 && Number.isFinite(median(xs)) ? median(xs) : null);
  console.log(
    `guard-figures ${JSON.stringify({
      "host.zoomOut.to95Ms": n(g.out),
      "host.zoomIn.exactMs": n(g.in),
      "host.strokeAfterZoom.hiddenMs": n(g.hidden),
    })}`,
  );
} else {
  const lines: string[] = [];
  const dist =
    process.env.INKORA_DIST ?? process.env.INKORA_WEB_DIST ?? join(process.cwd(), "dist");
  const baseDist = process.env.INKORA_BASE_DIST || undefined;
  const gapThis = await chromiumRun(dist);
  const gapBase = baseDist ? await chromiumRun(baseDist) : null;
  lines.push(
    `  Chromium, longest frame gap over a zoom out: ${f0(gapThis)} ms (goal ≤ ${GOAL_GAP_MS} ms${gapThis <= GOAL_GAP_MS ? ", met" : ", missed"})` +
      (gapBase !== null
        ? `; the base ${f0(gapBase)} ms → ${(gapThis / gapBase).toFixed(2)} ×`
        : ""),
  );
  if (host) {
    const baseBin = process.env.INKORA_BASE_BIN || undefined;
    const now = blank();
    const before = blank();
    for (let r = 0; r < ROUNDS; r++) {
      if (baseBin && r % 2 === 1) await hostFigures(baseBin, before);
      await hostFigures(bin!, now);
      if (baseBin && r % 2 === 0) await hostFigures(baseBin, before);
    }
    const goal = (ms: number) =>
      `goal ≤ ${GOAL_HOST_MS} ms${ms <= GOAL_HOST_MS ? ", met" : ", missed"}`;
    const vs = (xs: number[], ys: number[]) =>
      ys.length > 0 ? `; the base ${f0(median(ys))} ms (runs ${ys.map(f0).join(", ")})` : "";
    const o = median(now.out);
    lines.push(
      `  host window (acceleration off), last notch out to ${MATCHING * 100} % of cells right: ${f0(o)} ms (${goal(o)}; runs ${now.out.map(f0).join(", ")}; screen settled after ${f0(median(now.outSettled))} ms)${vs(now.out, before.out)}`,
    );
    const i = median(now.in);
    lines.push(
      `  host window, last notch in to the screen exactly settled: ${f0(i)} ms (${goal(i)}; runs ${now.in.map(f0).join(", ")})${vs(now.in, before.in)}`,
    );
    const h = median(now.hidden);
    lines.push(
      `  host window, a stroke right after six notches in and six out, last grab after its release that missed it: ${f0(h)} ms after the release (goal: never${h === 0 ? ", met" : ", missed"}; grabs missing it ${now.hiddenGrabs.join(", ")})` +
        (before.hidden.length > 0
          ? `; the base ${f0(median(before.hidden))} ms (grabs missing it ${before.hiddenGrabs.join(", ")})`
          : ""),
    );
  }
  console.log(
    [`zooms, ${NOTCHES} notches on ${STROKES.toLocaleString("en")} strokes:`, ...lines].join("\n"),
  );
}

describe("zooms on a full note", () => {
  bench("figures above were measured in the page and on the screen", () => {}, {
    iterations: 1,
    time: 0,
  });
});
