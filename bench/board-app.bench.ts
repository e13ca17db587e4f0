// The board in the host window against Chromium --app on the same page, the same display and the
// same documents, interleaved in one run: pan frame median and p95, input to paint and the longest
// gap while writing, on an empty note and on 5,000 handwritten strokes. Beside each interval the
// page's own work in the frame, so what the web view adds is seen apart from what the page costs.
// The host runs with acceleration off and on (or as INKORA_GPU says), since its own measurement at
// start may settle on either. Needs INKORA_BIN and an X display with a window manager.
// With GUARD=1 (bench/guard.ts), one build on the teacher's full note, acceleration off, against
// Chromium --app on that build's page: pan median and p95 and input to paint as host / --app, and
// live ink from real X input to the screen in each (bench/live-ink.ts).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { bench, describe } from "vitest";
import { grabberOf, xrun } from "../tests/functional/screen";
import {
  benchDocument,
  noteFigures,
  panAndLatency,
  ready,
  type BoardPage,
  type NoteFigures,
} from "./board-figures";
import { QUIET } from "./board-scripts";
import { serveDist } from "./dist-server.mjs";
import { guard, guardDist, guardWants, printGuardFigures } from "./guard";
import { openHost } from "./host-runs";
import { liveInkMs } from "./live-ink";
import { teacherNote } from "./open-scripts";

/** The goal for every host / Chromium --app ratio below. */
const GOAL = 1.2;
// Rounds of host then Chromium per note: figures are medians over them.
const ROUNDS = Number(process.env.APP_ROUNDS ?? 1);

let docText = "";
// The bridge stand-in, in the page's head: an --app window's first page runs no init script.
const HEAD = `<script>window.__INKORA__ = {
  invoke(name, args) {
    if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
    if (name === "save_boards") { window.__benchSaved = args.data.length; return Promise.resolve(null); }
    return Promise.resolve(null);
  },
};</script>`;

/** The host with acceleration on or off, as its start-up measurement may settle either way. */
async function hostPage(text: string, gpu: string) {
  const w = await openHost(process.env.INKORA_BIN!, text, {
    prefix: "inkora-board-",
    waitForMount: true,
    env: { INKORA_GPU: gpu },
  });
  return {
    run: <T>(script: string, ...args: unknown[]) => w.s.executeAsync<T>(script, ...args),
    close: w.close,
  } satisfies BoardPage;
}

async function openApp(url: string, text: string): Promise<BoardPage> {
  docText = text;
  const profile = mkdtempSync(join(tmpdir(), "inkora-app-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN ?? "/usr/bin/chromium",
    headless: false,
    viewport: null,
    args: ["--no-sandbox", "--no-first-run", "--start-maximized", `--app=${url}`],
  });
  let page = context.pages().find((p) => p.url().startsWith(url));
  for (let i = 0; i < 200 && !page; i++) {
    await new Promise((r) => setTimeout(r, 50));
    page = context.pages().find((p) => p.url().startsWith(url));
  }
  if (!page) throw new Error("the --app window never opened");
  const shown = page;
  await shown.waitForLoadState("load");
  return {
    run: <T>(script: string, ...args: unknown[]) =>
      shown.evaluate(
        ([body, a]) =>
          new Promise((resolve) => {
            new Function(body as string)(...(a as unknown[]), resolve);
          }),
        [script, args] as const,
      ) as Promise<T>,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const f = (v: number) => v.toFixed(2);

interface Row {
  name: string;
  pick: (n: NoteFigures) => number;
  work?: (n: NoteFigures) => number;
}
const ROWS: Row[] = [
  {
    name: "pan frame median",
    pick: (n) => n.pan.moving.medianMs,
    work: (n) => n.pan.moving.workMs,
  },
  { name: "pan frame p95", pick: (n) => n.pan.moving.p95Ms },
  {
    name: "pinch frame median",
    pick: (n) => n.pinch.moving.medianMs,
    work: (n) => n.pinch.moving.workMs,
  },
  { name: "input to paint median", pick: (n) => n.latency.medianMs },
  { name: "input to paint p95", pick: (n) => n.latency.p95Ms },
  {
    name: "longest gap while writing",
    pick: (n) => n.writing.maxMs,
    work: (n) => n.writing.workMs,
  },
  { name: "writing frame median", pick: (n) => n.writing.medianMs, work: (n) => n.writing.workMs },
];

/** The one visible X window of a class on this display (the bench's own). */
const windowOf = (wmClass: string, by: "--class" | "--classname") =>
  xrun("xdotool", "search", "--onlyvisible", by, wmClass).split("\n")[0]!;

interface GuardPage {
  canvas: NoteFigures["canvas"];
  pan?: NoteFigures["pan"];
  latency?: NoteFigures["latency"];
  inkMs?: number;
}

/** The guard's figures on one page: pan and input to paint, then live ink by real X input. */
async function guardPage(page: BoardPage, win: () => string, ink: boolean): Promise<GuardPage> {
  try {
    const vsApp = guardWants(...VS_APP_KEYS);
    const out: GuardPage = vsApp ? await panAndLatency(page) : { canvas: await ready(page) };
    if (ink) {
      await page.run(QUIET, QUIET_FRAMES, QUIET_MS, QUIET_MOST_MS);
      out.inkMs = await liveInkMs(page, win(), grabberOf(process.env.INKORA_BIN!));
    }
    return out;
  } finally {
    await page.close();
  }
}

const VS_APP_KEYS = ["host.vsApp.pan.median", "host.vsApp.pan.p95", "host.vsApp.inputToPaint"];
// The page's quiet before live ink: as the board figures wait for it.
const QUIET_FRAMES = 20;
const QUIET_MS = 25;
const QUIET_MOST_MS = 15_000;

const enabled = !!process.env.INKORA_BIN;
if (enabled && guard) {
  // The teacher's full note, acceleration off; the page is the measured build's own.
  const text = teacherNote();
  const server = await serveDist({
    head: HEAD,
    dist: guardDist(),
    routes: { "/bench-doc.json": () => docText },
  });
  try {
    const hostInk = guardWants("host.liveInk.inputToShownMs");
    const appInk = guardWants("chromium.liveInk.inputToShownMs");
    const vsApp = guardWants(...VS_APP_KEYS);
    const host =
      vsApp || hostInk
        ? await guardPage(
            await hostPage(text, "0"),
            () => windowOf("inkora", "--classname"),
            hostInk,
          )
        : undefined;
    const app =
      vsApp || appInk
        ? await guardPage(
            await openApp(server.url, text),
            () => windowOf("chromium", "--class"),
            appInk,
          )
        : undefined;
    const figures: Record<string, number> = {};
    if (vsApp && host && app) {
      figures["host.vsApp.pan.median"] = host.pan!.moving.medianMs / app.pan!.moving.medianMs;
      figures["host.vsApp.pan.p95"] = host.pan!.moving.p95Ms / app.pan!.moving.p95Ms;
      figures["host.vsApp.inputToPaint"] = host.latency!.medianMs / app.latency!.medianMs;
    }
    if (host?.inkMs !== undefined) figures["host.liveInk.inputToShownMs"] = host.inkMs;
    if (app?.inkMs !== undefined) figures["chromium.liveInk.inputToShownMs"] = app.inkMs;
    printGuardFigures(figures);
  } finally {
    await server.close();
  }
} else if (enabled) {
  const server = await serveDist({ head: HEAD, routes: { "/bench-doc.json": () => docText } });
  const lines: string[] = [];
  const figures: Record<string, Record<string, number>> = {};
  try {
    for (const [label, strokes] of [
      ["empty note", false],
      ["5,000 strokes", true],
    ] as const) {
      const text = JSON.stringify(benchDocument(strokes));
      const modes = (process.env.INKORA_GPU ? [process.env.INKORA_GPU] : ["0", "1"]).map((gpu) => ({
        gpu,
        runs: [] as NoteFigures[],
      }));
      const app: NoteFigures[] = [];
      for (let r = 0; r < ROUNDS; r++) {
        for (const m of modes)
          m.runs.push(await noteFigures((t) => hostPage(t, m.gpu), text, false));
        app.push(await noteFigures((t) => openApp(server.url, t), text, false));
      }
      const c = app[0]!.canvas;
      lines.push(
        `  ${label} (--app ${c.w} × ${c.h}, host ${modes[0]!.runs[0]!.canvas.w} × ${modes[0]!.runs[0]!.canvas.h}):`,
      );
      const key: Record<string, number> = {};
      for (const m of modes) {
        const mode = m.gpu === "0" ? "acceleration off" : "acceleration on";
        for (const row of ROWS) {
          const h = median(m.runs.map(row.pick));
          const a = median(app.map(row.pick));
          const ratio = h / a;
          key[`${mode}: ${row.name}`] = Math.round(ratio * 100) / 100;
          const work = row.work
            ? `; the page's own work in the frame ${f(median(m.runs.map(row.work)))} / ${f(median(app.map(row.work)))} ms`
            : "";
          lines.push(
            `    ${mode}, ${row.name}: host ${f(h)} ms / --app ${f(a)} ms → ${ratio.toFixed(2)} × (goal ≤ ${GOAL} ×${ratio <= GOAL ? ", met" : ", missed"})${work}`,
          );
        }
      }
      figures[label] = key;
    }
  } finally {
    await server.close();
  }
  console.log(
    [
      `board, host window against Chromium --app, same page and display, medians of ${ROUNDS} round(s):`,
      ...lines,
    ].join("\n"),
  );
  console.log(`figures ${JSON.stringify({ "board-app": figures })}`);
}

describe.skipIf(!enabled)("board, host window against Chromium --app", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
