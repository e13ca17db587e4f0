// Pointer-up to the stroke in "boards.json" in the host window (WebKit), the file read back: on
// an empty board and on handwritten boards of 20, 45 and 100 MB, once the board has settled (its
// loaded text written back, its layers filled) and right after it opens; with the page's longest
// frame gap meanwhile. Each against a plain copy of the same file with fsync, as the time a save
// adds over the empty board's (goal ≤ 4×), and against today's build when INKORA_BASE_BIN names
// one (all measured in one run). Then the first save after start on 300,000 short strokes. Needs
// INKORA_BIN and an X display; FIRST_SAVE_SIZES changes the board sizes (MB, for a quick look;
// 0 for none), FIRST_SAVE_ONE_NOTE the strokes of the one-note boards, FIRST_SAVE_WHEN one moment,
// FIRST_SAVE_SHORT=0 leaves out the last.
// With GUARD=1 (bench/guard.ts), one build's settled 20 and 45 MB figures for `make bench-guard`.
import {
  closeSync,
  copyFileSync,
  existsSync,
  fsyncSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { waitFor } from "../tests/functional/webdriver";
import { firstSaveBoard, handwrittenBoard, oneNoteBoard } from "./first-save-doc";
import { guard, guardWants, printGuardFigures } from "./guard";
import { withHost, type HostOptions } from "./host-runs";

const MB = 1024 * 1024;
const SIZES_MB = (process.env.FIRST_SAVE_SIZES ?? "20,45,100")
  .split(",")
  .map(Number)
  .filter((mb) => mb > 0);
// One-note boards, as a teacher's one note written over a term: 5,300 strokes (about 20 MB) and
// 12,000 (about 45 MB).
const ONE_NOTE_STROKES = (process.env.FIRST_SAVE_ONE_NOTE ?? "5300,12000")
  .split(",")
  .map(Number)
  .filter((n) => n > 0);
// Goals for pointer-up to disk, the autosave's 600 ms wait included, by board size (MB).
const GOALS_S: Record<number, number> = { 20: 1.2, 45: 1.5, 100: 2.5 };
// What a save may add over the empty board's, as a multiple of a plain fsync copy of the file.
const COPY_GOAL = 4;
// The longest frame gap allowed meanwhile: three frames, the edge of a felt stall.
const GAP_GOAL_MS = 50;
const SHORT_ITEMS = 300_000;
const SHORT_GOAL_MS = 2000;
// Poll of the board file; the grain of the figures.
const POLL_MS = 20;
// Longest wait for a save: far past every goal, so a miss is still measured.
const MOST_MS = 90_000;
// A 100 MB board takes today's build many seconds to open and write back.
const OPEN_MS = 240_000;
// After the write-back of the loaded board, time for the layers to fill.
const SETTLE_MS = 3000;
const COPIES = 3;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The median of `COPIES` plain copies of `file` with fsync, in ms. */
function fsyncCopyMs(file: string): number {
  const dir = mkdtempSync(join(tmpdir(), "inkora-copy-"));
  try {
    const times: number[] = [];
    for (let i = 0; i < COPIES; i++) {
      const to = join(dir, `copy${i}.json`);
      const t0 = performance.now();
      copyFileSync(file, to);
      const fd = openSync(to, "r+");
      fsyncSync(fd);
      closeSync(fd);
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[Math.floor(COPIES / 2)]!;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Records the page's frame intervals from now on.
const WATCH_FRAMES = `
window.__frames = [];
let last = performance.now();
const tick = (t) => { window.__frames.push(t - last); last = t; if (!window.__framesDone) requestAnimationFrame(tick); };
requestAnimationFrame(tick);`;

interface Figure {
  ms: number;
  gapMs: number;
}

// Acceleration off, as the goals were set with it; the page mounted, as the stroke needs.
const HOST: HostOptions = { prefix: "inkora-first-save-", waitForMount: true };

/** One window on `text`: a stroke when the board shows (or has settled), timed until on disk. */
async function strokeToDisk(bin: string, text: string, settled: boolean): Promise<Figure> {
  return withHost(bin, text, HOST, async (session, { file, written }) => {
    await waitFor(
      () => session.execute<boolean>("return document.querySelector('canvas.board') !== null"),
      OPEN_MS,
    );
    if (settled) {
      await waitFor(() => statSync(file).mtimeMs > written.mtimeMs, OPEN_MS);
      await sleep(SETTLE_MS);
    }
    const before = statSync(file);
    const box = await session.execute<{ x: number; y: number; w: number; h: number }>(
      `const r = document.querySelector("canvas.board").getBoundingClientRect();
       return { x: r.left, y: r.top, w: r.width, h: r.height };`,
    );
    const y = Math.round(box.y + box.h / 2);
    const x = Math.round(box.x + box.w / 3);
    await session.execute(WATCH_FRAMES);
    await session.pointer([
      { type: "pointerMove", x, y },
      { type: "pointerDown", button: 0 },
      ...Array.from({ length: 8 }, (_, i) => ({
        type: "pointerMove" as const,
        x: x + (i + 1) * 20,
        y: y + (i % 2) * 6,
        duration: 16,
      })),
      { type: "pointerUp", button: 0 },
    ]);
    const up = performance.now();
    // The stroke makes the text longer: a board file longer than before holds it.
    const grown = () => {
      const st = statSync(file, { throwIfNoEntry: false });
      return !!st && st.size > before.size && st.ino !== before.ino;
    };
    let ms = Infinity;
    while (performance.now() - up < MOST_MS) {
      if (grown()) {
        ms = performance.now() - up;
        break;
      }
      await sleep(POLL_MS);
    }
    const frames = await session.execute<number[]>(
      "window.__framesDone = true; return window.__frames;",
    );
    if (ms !== Infinity) {
      const items = (
        JSON.parse(readFileSync(file, "utf8")) as { pages: { items: unknown[] }[] }
      ).pages.reduce((n, p) => n + p.items.length, 0);
      const loaded = (JSON.parse(text) as { pages: { items: unknown[] }[] }).pages.reduce(
        (n, p) => n + p.items.length,
        0,
      );
      if (items !== loaded + 1) throw new Error(`the file holds ${items} items, not ${loaded + 1}`);
    }
    return { ms, gapMs: Math.max(0, ...frames.slice(1)) };
  });
}

const s = (ms: number) => (ms === Infinity ? "never" : `${(ms / 1000).toFixed(2)} s`);

async function measure(bin: string, base: string | undefined): Promise<void> {
  const builds: [string, string][] = [["this build", bin]];
  if (base) builds.push(["today's build", base]);
  const empty = JSON.stringify(firstSaveBoard(0).make());
  // FIRST_SAVE_WHEN=opening (or settled) measures only that moment.
  const only = process.env.FIRST_SAVE_WHEN;
  for (const settled of [true, false].filter((x) => !only || (only === "settled") === x)) {
    const when = settled ? "board settled" : "right after opening";
    const emptyMs = new Map<string, number>();
    for (const [name, b] of builds) {
      const f = await strokeToDisk(b, empty, settled);
      emptyMs.set(name, f.ms);
      console.log(
        `${when}, empty board, ${name}: ${s(f.ms)}, longest frame gap ${f.gapMs.toFixed(0)} ms`,
      );
    }
    const boards = [
      ...SIZES_MB.map((size) => ({
        size,
        notes: "notes",
        make: () => handwrittenBoard(size * MB),
      })),
      ...ONE_NOTE_STROKES.map((n) => ({
        size: n >= 12_000 ? 45 : 20,
        notes: "one note",
        make: () => oneNoteBoard(n),
      })),
    ];
    for (const { size, notes, make } of boards) {
      const board = make();
      const dir = mkdtempSync(join(tmpdir(), "inkora-copy-src-"));
      const src = join(dir, "boards.json");
      writeFileSync(src, board.text);
      const copyMs = fsyncCopyMs(src);
      rmSync(dir, { recursive: true, force: true });
      const figures: Figure[] = [];
      for (const [name, b] of builds) {
        const f = await strokeToDisk(b, board.text, settled);
        figures.push(f);
        const added = f.ms - emptyMs.get(name)!;
        console.log(
          `${when}, ${(board.text.length / MB).toFixed(0)} MB (${board.items} strokes, ${notes}), ${name}: ` +
            `${s(f.ms)} (goal ≤ ${GOALS_S[size] ?? "—"} s), ${(added / copyMs).toFixed(1)}× an fsync copy ` +
            `(${copyMs.toFixed(0)} ms) above the empty board (goal ≤ ${COPY_GOAL}×), longest frame gap ` +
            `${f.gapMs.toFixed(0)} ms (goal ≤ ${GAP_GOAL_MS} ms)`,
        );
      }
      if (figures.length === 2) {
        console.log(
          `  today's build takes ${(figures[1]!.ms / figures[0]!.ms).toFixed(1)}× as long`,
        );
      }
    }
  }
  if (process.env.FIRST_SAVE_SHORT === "0") return;
  const short = JSON.stringify(firstSaveBoard(SHORT_ITEMS).make());
  for (const [name, b] of builds) {
    const f = await strokeToDisk(b, short, false);
    console.log(
      `right after opening ${SHORT_ITEMS.toLocaleString("en")} short strokes ` +
        `(${(short.length / MB).toFixed(1)} MB), ${name}: ${s(f.ms)} = ` +
        `${(f.ms / SHORT_GOAL_MS).toFixed(2)}× the ${SHORT_GOAL_MS / 1000} s goal, longest frame gap ` +
        `${f.gapMs.toFixed(0)} ms`,
    );
  }
}

// The guard's figures: pointer-up to disk on the settled 20 and 45 MB boards of many notes.
const GUARD_BOARDS_MB: [string, number][] = [
  ["host.toDisk.settled20Ms", 20],
  ["host.toDisk.settled45Ms", 45],
];

const enabled = !!process.env.INKORA_BIN;
if (enabled && guard) {
  const figures: Record<string, number> = {};
  for (const [key, size] of GUARD_BOARDS_MB) {
    if (!guardWants(key)) continue;
    figures[key] = (
      await strokeToDisk(process.env.INKORA_BIN!, handwrittenBoard(size * MB).text, true)
    ).ms;
  }
  printGuardFigures(figures);
} else if (enabled) {
  const base = process.env.INKORA_BASE_BIN;
  await measure(process.env.INKORA_BIN!, base && existsSync(base) ? base : undefined);
}

describe.skipIf(!enabled)("pointer-up to disk in the host window", () => {
  bench("figures above were measured in the window", () => {}, { iterations: 1, time: 0 });
});
