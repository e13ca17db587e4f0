// The board in the host window against Chromium --app on the same page, the same display and the
// same documents, interleaved in one run: pan frame median and p95, input to paint and the longest
// gap while writing, on an empty note and on 5,000 handwritten strokes. Beside each interval the
// page's own work in the frame, so what the web view adds is seen apart from what the page costs.
// The host runs with acceleration off and on (or as INKORA_GPU says), since its own measurement at
// start may settle on either. Needs INKORA_BIN and an X display with a window manager.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";
import { benchDocument, noteFigures, type BoardPage, type NoteFigures } from "./board-figures";
import { serveDist } from "./dist-server.mjs";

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
async function openHost(text: string, gpu: string): Promise<BoardPage> {
  const home = mkdtempSync(join(tmpdir(), "inkora-board-"));
  const folder = join(home, "com.brenlow.inkora");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "boards.json"), text);
  const session = await Session.launch({ env: { XDG_DATA_HOME: home, INKORA_GPU: gpu } });
  return {
    run: <T>(script: string, ...args: unknown[]) => session.executeAsync<T>(script, ...args),
    async close() {
      await session.close().catch(() => {});
      rmSync(home, { recursive: true, force: true });
    },
  };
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

const enabled = !!process.env.INKORA_BIN;
if (enabled) {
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
          m.runs.push(await noteFigures((t) => openHost(t, m.gpu), text, false));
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
