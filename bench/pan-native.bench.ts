// Pan on a full note as a teacher does it: a right-button drag with the real X pointer (xdotool)
// in the host window, acceleration off, on 5,000 distinct handwritten strokes over 3,600 × 1,900
// px and on an empty note, a cold pan (the first after opening) and a warm one; frame intervals
// recorded by the page itself through a script put in over the driver, so any build is measured
// alike, hook or none. Then the same pan in Chromium --app on the same display and page (host /
// Chromium ratios), and pan frames per second in headless Chromium on the built page. Against a
// base build interleaved when INKORA_BASE_BIN / INKORA_BASE_DIST name one. With GUARD=1 it
// measures the one build INKORA_BIN / INKORA_DIST names once and prints `guard-figures <json>`.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Page } from "playwright-core";
import { bench, describe } from "vitest";
import { CHROMIUM, CHROMIUM_ARGS } from "../tests/e2e/harness";
import { boardOnScreen, fullNote, openWithBoard, xrun } from "../tests/functional/screen";
import { QUIET, READY } from "./board-scripts";
import { serveDist } from "./dist-server.mjs";
import {
  PAN_DX,
  PAN_DY,
  PAN_STEPS,
  PAN_STEP_MS,
  PICTURE,
  RECORD,
  RESULT,
  xdoPan,
  type PanFrames,
} from "./pan-host";

const STROKES = 5000;
/** Goals: host pan median on the full note against the base, full / empty, host / Chromium --app. */
const GOAL_BASE = 1.1;
const GOAL_EMPTY = 1.3;
const GOAL_APP = 1.2;
// Rounds per build and note, interleaved; one in guard mode (the guard runs rounds itself).
const ROUNDS = process.env.GUARD ? 1 : Number(process.env.PAN_ROUNDS ?? 3);
// Waits: the note filled and its picture drawn, frames at the window's pace before each pan.
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
const QUIET_MOST_MS = 25_000;
const PICTURE_MOST_MS = 60_000;
const RESULT_MOST_MS = 10_000;
// Chromium's pan: moves as fast as its input takes them, this long.
const CHROMIUM_PAN_MS = 1500;

const full = fullNote(STROKES);
const empty = fullNote(0);

interface Pans {
  cold: PanFrames;
  warm: PanFrames;
}

/** A runner of the page's scripts, as the driver's asynchronous scripts take them. */
type Run = <T>(script: string, ...args: unknown[]) => Promise<T>;

async function settle(run: Run): Promise<void> {
  for (let i = 0; i < 600 && !(await run(READY)); i++);
  await run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
  await run(PICTURE, PICTURE_MOST_MS);
}

/** A cold and a warm pan in a window whose X id is `win`, its board at `box` (window pixels). */
async function pans(run: Run, win: string, box: { x: number; y: number; w: number; h: number }) {
  const out: PanFrames[] = [];
  for (let i = 0; i < 2; i++) {
    await run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    await run(RECORD);
    xdoPan(win, box.x + box.w * 0.75, box.y + box.h * 0.6);
    out.push(await run<PanFrames>(RESULT, RESULT_MOST_MS));
  }
  return { cold: out[0]!, warm: out[1]! };
}

async function hostPans(bin: string, text: string): Promise<Pans> {
  const open = await openWithBoard(text, { INKORA_GPU: "0" }, bin);
  try {
    const { s, win } = open;
    await s.setScriptTimeout(PICTURE_MOST_MS + 5000);
    const run: Run = (script, ...args) => s.executeAsync(script, ...args);
    await settle(run);
    const at = await boardOnScreen(s, win);
    return await pans(run, win, at.box);
  } finally {
    await open.close();
  }
}

const pageRun =
  (page: Page): Run =>
  (script, ...args) =>
    page.evaluate(
      ([body, a]) =>
        new Promise((resolve) => new Function(body as string)(...(a as unknown[]), resolve)),
      [script, args] as const,
    ) as never;

// The bridge stand-in, in the page's head: an --app window's first page runs no init script.
const head = (route: string) => `<script>window.__INKORA__ = {
  invoke(name) {
    if (name === "load_boards") return fetch("${route}").then((r) => r.text());
    return Promise.resolve(null);
  },
};</script>`;

/** The same X pan in Chromium --app on this display and the built page. */
async function appPans(dist: string, text: string): Promise<Pans> {
  const server = await serveDist({
    dist,
    head: head("/bench-doc.json"),
    routes: { "/bench-doc.json": () => text },
  });
  const profile = mkdtempSync(join(tmpdir(), "inkora-pan-app-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: false,
    viewport: null,
    args: ["--no-sandbox", "--no-first-run", "--start-maximized", `--app=${server.url}`],
  });
  try {
    let page = context.pages().find((p) => p.url().startsWith(server.url));
    for (let i = 0; i < 200 && !page; i++) {
      await new Promise((r) => setTimeout(r, 50));
      page = context.pages().find((p) => p.url().startsWith(server.url));
    }
    if (!page) throw new Error("the --app window never opened");
    await page.waitForLoadState("load");
    const run = pageRun(page);
    await settle(run);
    const title = await page.title();
    const win = xrun("xdotool", "search", "--onlyvisible", "--name", title).split("\n").pop()!;
    const box = await page.evaluate(() => {
      const r = document.querySelector("canvas.board")!.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    return await pans(run, win, box);
  } finally {
    await context.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

/** Frames per second while headless Chromium pans the full note by its own mouse input. */
async function chromiumFps(dist: string): Promise<number> {
  const server = await serveDist({ dist, routes: { "/bench-doc.json": () => full } });
  const context = await chromium.launchPersistentContext("", {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS],
    viewport: { width: 1920, height: 1080 },
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.addInitScript(head("/bench-doc.json").replace(/<\/?script>/g, ""));
    await page.goto(server.url);
    const run = pageRun(page);
    await settle(run);
    await run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
    await run(RECORD);
    let x = 1440;
    let y = 650;
    await page.mouse.move(x, y);
    await page.mouse.down({ button: "right" });
    const t0 = Date.now();
    while (Date.now() - t0 < CHROMIUM_PAN_MS) {
      x += PAN_DX;
      y += PAN_DY;
      await page.mouse.move(x, y);
    }
    await page.mouse.up({ button: "right" });
    return (await run<PanFrames>(RESULT, RESULT_MOST_MS)).fps;
  } finally {
    await context.close();
    await server.close();
  }
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const f1 = (v: number) => v.toFixed(1);
const ratio = (a: number, b: number) => `${(a / b).toFixed(2)} ×`;
const met = (r: number, goal: number) => `goal ≤ ${goal} ×${r <= goal ? ", met" : ", missed"}`;

interface Figures {
  full: Pans[];
  empty: Pans[];
  fps: number[];
}
const blank = (): Figures => ({ full: [], empty: [], fps: [] });

async function measure(bin: string, dist: string, into: Figures): Promise<void> {
  into.full.push(await hostPans(bin, full));
  into.empty.push(await hostPans(bin, empty));
  into.fps.push(await chromiumFps(dist));
}

const pick = (ps: Pans[], k: keyof PanFrames, warm = false) =>
  median(ps.map((p) => (warm ? p.warm : p.cold)[k] as number));

const bin = process.env.INKORA_BIN;
const enabled = !!bin && !!process.env.DISPLAY;
if (enabled) {
  const dist =
    process.env.INKORA_DIST ?? process.env.INKORA_WEB_DIST ?? join(process.cwd(), "dist");
  if (process.env.GUARD) {
    const g = blank();
    await measure(bin!, dist, g);
    const fm = pick(g.full, "medianMs");
    const em = pick(g.empty, "medianMs");
    console.log(
      `guard-figures ${JSON.stringify({
        "host.pan.full.median": fm,
        "host.pan.full.p95": pick(g.full, "p95Ms"),
        "host.pan.empty.median": em,
        "host.pan.fullOverEmpty": Math.round((fm / em) * 100) / 100,
        "chromium.pan.fps": Math.round(median(g.fps) * 10) / 10,
      })}`,
    );
  } else {
    const baseBin = process.env.INKORA_BASE_BIN || undefined;
    const baseDist = process.env.INKORA_BASE_DIST || undefined;
    const now = blank();
    const before = blank();
    const app: Pans[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      if (baseBin && baseDist && r % 2 === 1) await measure(baseBin, baseDist, before);
      await measure(bin!, dist, now);
      if (baseBin && baseDist && r % 2 === 0) await measure(baseBin, baseDist, before);
      app.push(await appPans(dist, full));
    }
    const lines: string[] = [];
    for (const warm of [false, true]) {
      const label = warm ? "warm (second pan)" : "cold (first pan)";
      const fm = pick(now.full, "medianMs", warm);
      const em = pick(now.empty, "medianMs", warm);
      lines.push(
        `  ${label}: full note median ${f1(fm)} ms (the display's interval 16.7 ms), p95 ${f1(pick(now.full, "p95Ms", warm))} ms; empty note ${f1(em)} ms; full / empty ${ratio(fm, em)} (${met(fm / em, GOAL_EMPTY)})`,
      );
      const am = pick(app, "medianMs", warm);
      const ap = pick(app, "p95Ms", warm);
      lines.push(
        `    host / Chromium --app on the full note: median ${ratio(fm, am)}, p95 ${ratio(pick(now.full, "p95Ms", warm), ap)} (${met(Math.max(fm / am, pick(now.full, "p95Ms", warm) / ap), GOAL_APP)}; --app ${f1(am)} / ${f1(ap)} ms)`,
      );
      if (before.full.length > 0) {
        const bm = pick(before.full, "medianMs", warm);
        lines.push(
          `    against the base: full note median ${f1(bm)} ms → ${ratio(fm, bm)} (${met(fm / bm, GOAL_BASE)}); p95 ${f1(pick(before.full, "p95Ms", warm))} ms; empty note ${f1(pick(before.empty, "medianMs", warm))} ms`,
        );
      }
    }
    const fps = median(now.fps);
    lines.push(
      `  Chromium (headless, built page), pan frames per second on the full note: ${f1(fps)}` +
        (before.fps.length > 0
          ? `; the base ${f1(median(before.fps))} → ${(fps / median(before.fps)).toFixed(2)} × (goal ≥ 1 ×)`
          : ""),
    );
    console.log(
      [
        `pan, right-button drag by the X pointer (${PAN_STEPS} steps of ${-PAN_DX}, ${-PAN_DY} px every ${PAN_STEP_MS} ms), host window with acceleration off, medians of ${ROUNDS} round(s):`,
        ...lines,
      ].join("\n"),
    );
  }
}

describe.skipIf(!enabled)("pan on a full note", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
