// What an abrupt end of the host window loses: a stroke is drawn, then after a delay the whole
// session stops (SIGTERM to the host and its web process at once) or the display dies (its X
// server killed). The bound is the shortest delay after pointer-up from which the stroke is always
// in "boards.json" (found by halving), set beside the time the stroke takes to reach the file with
// nothing ending, measured in the same run. An empty board and 20 MB of handwriting; needs
// INKORA_BIN and an X display.
//
// ABRUPT_MODE=table instead counts, per board size (ABRUPT_SIZES, MB), end and delay after
// pointer-up (ABRUPT_DELAYS, ms), over ABRUPT_TRIES tries: strokes kept, lost, and files left
// corrupt. The ends: SIGKILL of host and web process, the display dying, SIGTERM or SIGHUP to the
// host, a close from the window manager, and the data folder deleted, either with the web process
// killed at once or a second time 1 s after the board came back.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync, rmSync, statSync } from "node:fs";
import { dirname } from "node:path";
import { bench, describe } from "vitest";
import { processAlive, waitFor, webProcessOf, type Session } from "../tests/functional/webdriver";
import { drawStroke } from "../tests/functional/strokes";
import { handwriting } from "./board-strokes";
import { withHost, type HostOptions } from "./host-runs";

const MB = 1024 * 1024;
const BOARD_MB = Number(process.env.ABRUPT_END_MB ?? 20);
// Notes of this many strokes (about 1.9 MB each), so a board comes close to its target size.
const STROKES_PER_NOTE = 500;
// The grain of the bound: halving stops when the interval is this narrow.
const GRAIN_MS = 100;
// A load and the first save of the large board take a while in the window.
const LOAD_MS = 120_000;
// The page mounted before the stroke, as a teacher finds it.
const HOST: HostOptions = { prefix: "inkora-abrupt-", waitForMount: true };

function boardText(targetBytes: number): string {
  const pages: string[] = [];
  let bytes = 0;
  for (let n = 0; n === 0 || bytes < targetBytes; n++) {
    const list =
      targetBytes === 0
        ? []
        : handwriting(STROKES_PER_NOTE, { screens: 4, seed: 300 + n, prefix: `n${n}-` });
    const page = JSON.stringify({ id: `note${n}`, background: "plain", items: list });
    pages.push(page);
    bytes += page.length + 1;
  }
  return `{"version":1,"theme":"light","current":0,"pages":[${pages.join(",")}],"setupSkipped":true}`;
}

/** The current note's items in a board's text, or undefined while it is no whole board. */
function itemsIn(text: string): number | undefined {
  try {
    const doc = JSON.parse(text) as {
      current: number;
      pages: { items: unknown[] }[];
    };
    return doc.pages[doc.current]!.items.length;
  } catch {
    return undefined;
  }
}
const itemsOf = (file: string): number | undefined => {
  try {
    return itemsIn(readFileSync(file, "utf8"));
  } catch {
    return undefined;
  }
};

async function privateDisplay(): Promise<{ display: string; server: ChildProcess }> {
  let n = 600 + Math.floor(Math.random() * 200);
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const server = spawn("Xvfb", [`:${n}`, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
    stdio: "ignore",
  });
  await waitFor(() => existsSync(`/tmp/.X11-unix/X${n}`));
  return { display: `:${n}`, server };
}

/**
 * Waits for the board and for the write-back after its load (only the stroke's own save is then
 * on its way); gives the items it holds, the board's box and the host's and web process's ids.
 */
async function boardReady(session: Session, text: string, file: string, written: { ino: number }) {
  const before = itemsIn(text)!;
  await session.waitFor(
    () => session.execute<boolean>("return document.querySelector('canvas.board') !== null"),
    LOAD_MS,
  );
  await waitFor(() => statSync(file).ino !== written.ino && itemsOf(file) === before, LOAD_MS);
  const box = await session.execute<{ x: number; y: number; w: number; h: number }>(
    `const r = document.querySelector("canvas.board").getBoundingClientRect();
     return { x: r.left, y: r.top, w: r.width, h: r.height };`,
  );
  const host = session.hostPid()!;
  return { before, box, host, web: webProcessOf(host) };
}

type End = "session" | "display" | "none";

/**
 * Opens `text`, draws a stroke and ends the window `delayMs` after pointer-up as `end` says;
 * answers whether the stroke is in the file, or (for "none") how long it took to get there.
 */
async function trial(text: string, end: End, delayMs = 0): Promise<{ kept: boolean; ms: number }> {
  const x = end === "display" ? await privateDisplay() : undefined;
  try {
    return await withHost(
      process.env.INKORA_BIN!,
      text,
      { ...HOST, env: x ? { DISPLAY: x.display } : {} },
      async (session, { file, written }) => {
        const { before, box, host, web } = await boardReady(session, text, file, written);
        await drawStroke(session, box);
        const up = performance.now();
        if (end === "none") {
          await waitFor(() => itemsOf(file) === before + 1, LOAD_MS);
          return { kept: true, ms: performance.now() - up };
        }
        await new Promise((r) => setTimeout(r, Math.max(0, delayMs - (performance.now() - up))));
        if (end === "session") {
          process.kill(host, "SIGTERM");
          if (web !== undefined) process.kill(web, "SIGTERM");
        } else {
          x!.server.kill("SIGKILL");
        }
        await waitFor(() => !processAlive(host), LOAD_MS);
        return { kept: itemsOf(file) === before + 1, ms: performance.now() - up };
      },
    );
  } finally {
    if (x?.server.pid !== undefined && processAlive(x.server.pid)) x.server.kill("SIGKILL");
  }
}

/** The shortest delay (to GRAIN_MS) from which the stroke survives `end`, searched up to `most`. */
async function bound(text: string, end: End, most: number): Promise<number> {
  let lost = 0;
  let kept = most;
  while (!(await trial(text, end, kept)).kept) kept *= 2;
  while (kept - lost > GRAIN_MS) {
    const mid = Math.round((lost + kept) / 2);
    if ((await trial(text, end, mid)).kept) kept = mid;
    else lost = mid;
  }
  return kept;
}

type TableEnd =
  "SIGKILL" | "display" | "SIGTERM" | "SIGHUP" | "close" | "folder+kill" | "folder twice";
const TABLE_ENDS: TableEnd[] = [
  "SIGKILL",
  "display",
  "SIGTERM",
  "SIGHUP",
  "close",
  "folder+kill",
  "folder twice",
];
// A board written back after a deletion lands well within this.
const BACK_MS = 15_000;

/** The host's one window, by X id. */
function hostWindow(display: string | undefined): string {
  const env = display ? { ...process.env, DISPLAY: display } : process.env;
  return execFileSync("xdotool", ["search", "--onlyvisible", "--classname", "inkora"], {
    encoding: "utf8",
    env,
  })
    .trim()
    .split("\n")[0]!;
}

/** One try of the table: the stroke kept or lost, and whether the file was left corrupt. */
async function tableTry(
  text: string,
  end: TableEnd,
  delayMs: number,
): Promise<{ kept: boolean; corrupt: boolean }> {
  const x = end === "display" ? await privateDisplay() : undefined;
  try {
    return await withHost(
      process.env.INKORA_BIN!,
      text,
      { ...HOST, env: x ? { DISPLAY: x.display } : {} },
      async (session, { file, written }) => {
        const { before, box, host, web } = await boardReady(session, text, file, written);
        const win = hostWindow(x?.display);
        await drawStroke(session, box);
        const up = performance.now();
        await new Promise((r) => setTimeout(r, Math.max(0, delayMs - (performance.now() - up))));
        const folder = dirname(file);
        const close = () => execFileSync("wmctrl", ["-i", "-c", win], { env: process.env });
        switch (end) {
          case "SIGKILL":
            process.kill(host, "SIGKILL");
            if (web !== undefined) process.kill(web, "SIGKILL");
            break;
          case "display":
            x!.server.kill("SIGKILL");
            break;
          case "SIGTERM":
          case "SIGHUP":
            process.kill(host, end);
            break;
          case "close":
            close();
            break;
          case "folder+kill":
            rmSync(folder, { recursive: true, force: true });
            if (web !== undefined) process.kill(web, "SIGKILL");
            // The page comes back on the board the host wrote back, and writes it once more.
            await waitFor(() => {
              const next = webProcessOf(host);
              return next !== undefined && next !== web && itemsOf(file) !== undefined;
            }, LOAD_MS).catch(() => {});
            await new Promise((r) => setTimeout(r, 3000));
            close();
            break;
          case "folder twice":
            rmSync(folder, { recursive: true, force: true });
            await waitFor(() => itemsOf(file) !== undefined, BACK_MS).catch(() => {});
            await new Promise((r) => setTimeout(r, 1000));
            rmSync(folder, { recursive: true, force: true });
            await waitFor(() => itemsOf(file) !== undefined, BACK_MS).catch(() => {});
            close();
            break;
        }
        await waitFor(() => !processAlive(host), LOAD_MS);
        const left = itemsOf(file);
        return { kept: left === before + 1, corrupt: existsSync(file) && left === undefined };
      },
    );
  } finally {
    if (x?.server.pid !== undefined && processAlive(x.server.pid)) x.server.kill("SIGKILL");
  }
}

const list = (v: string | undefined, fallback: number[]) =>
  v ? v.split(",").map(Number) : fallback;

const enabled = !!process.env.INKORA_BIN;
if (enabled && process.env.ABRUPT_MODE === "table") {
  const tries = Number(process.env.ABRUPT_TRIES ?? 10);
  const ends = process.env.ABRUPT_ENDS
    ? (process.env.ABRUPT_ENDS.split(",") as TableEnd[])
    : TABLE_ENDS;
  const rows: string[] = [
    "| board | end | after pointer-up | kept | lost | corrupt |",
    "|---|---|---|---|---|---|",
  ];
  for (const mb of list(process.env.ABRUPT_SIZES, [0, 20, 45])) {
    const text = boardText(mb * MB);
    for (const end of ends) {
      for (const delay of list(process.env.ABRUPT_DELAYS, [100, 600, 2000])) {
        let kept = 0;
        let corrupt = 0;
        for (let i = 0; i < tries; i++) {
          const r = await tableTry(text, end, delay);
          if (r.kept) kept++;
          if (r.corrupt) corrupt++;
        }
        const row = `| ${mb} MB | ${end} | ${delay} ms | ${kept} | ${tries - kept} | ${corrupt} |`;
        console.log(row);
        rows.push(row);
      }
    }
  }
  console.log(rows.join("\n"));
} else if (enabled) {
  for (const [label, text] of [
    ["empty board", boardText(0)],
    [`${BOARD_MB} MB of handwriting`, boardText(BOARD_MB * MB)],
  ] as const) {
    const onDisk = (await trial(text, "none")).ms;
    const figures: string[] = [];
    for (const end of ["session", "display"] as const) {
      const b = await bound(text, end, Math.ceil(onDisk / GRAIN_MS) * GRAIN_MS + GRAIN_MS);
      figures.push(
        `${end === "session" ? "whole-session stop" : "display dies"}: kept from ${b} ms after ` +
          `pointer-up = ${(b / onDisk).toFixed(2)}× the time to disk`,
      );
    }
    console.log(
      `abrupt end, ${label} (${(text.length / MB).toFixed(1)} MB): the stroke on disk ` +
        `${onDisk.toFixed(0)} ms after pointer-up with nothing ending; ${figures.join("; ")}`,
    );
  }
}

describe.skipIf(!enabled)("abrupt end in the host window", () => {
  bench("figures printed above", () => {}, { iterations: 1 });
});
