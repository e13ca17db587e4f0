// The first save after start in the host window (WebKit): a stroke drawn as soon as a board of
// 300,000 strokes shows, and the time until "boards.json" holds it (goal ≤ 2 s, the autosave's
// 600 ms wait included). Needs INKORA_BIN and an X display.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";
import { firstSaveBoard } from "./first-save-doc";

const ITEMS = 300_000;
const GOAL_MS = 2000;
// Poll of the board file; the grain of the figure.
const POLL_MS = 20;
// Longest wait for the save: far past the goal, so a miss is still measured.
const MOST_MS = 60_000;

async function onDisk(): Promise<{ ms: number; mb: number }> {
  const home = mkdtempSync(join(tmpdir(), "inkora-first-save-"));
  const folder = join(home, "com.brenlow.inkora");
  mkdirSync(folder, { recursive: true });
  const file = join(folder, "boards.json");
  const text = JSON.stringify(firstSaveBoard(ITEMS).make());
  writeFileSync(file, text);
  const session = await Session.launch({ env: { XDG_DATA_HOME: home } });
  try {
    await session.waitFor(
      () => session.execute<boolean>("return document.querySelector('canvas.board') !== null"),
      60_000,
    );
    const box = await session.execute<{ x: number; y: number; w: number; h: number }>(
      `const r = document.querySelector("canvas.board").getBoundingClientRect();
       return { x: r.left, y: r.top, w: r.width, h: r.height };`,
    );
    const y = Math.round(box.y + box.h / 2);
    const x = Math.round(box.x + box.w / 3);
    await session.pointer([
      { type: "pointerMove", x, y },
      { type: "pointerDown", button: 0 },
      ...Array.from({ length: 8 }, (_, i) => ({
        type: "pointerMove" as const,
        x: x + (i + 1) * 20,
        y,
        duration: 16,
      })),
      { type: "pointerUp", button: 0 },
    ]);
    const changed = performance.now();
    let seen = "";
    for (;;) {
      const st = statSync(file, { throwIfNoEntry: false });
      const mark = st ? `${st.mtimeMs}:${st.size}:${st.ino}` : "";
      if (st && mark !== seen) {
        seen = mark;
        try {
          const doc = JSON.parse(readFileSync(file, "utf8")) as { pages: { items: unknown[] }[] };
          if (doc.pages[0]!.items.length === ITEMS + 1) break;
        } catch {
          // being replaced this moment
        }
      }
      if (performance.now() - changed > MOST_MS) return { ms: Infinity, mb: text.length / 1048576 };
      await new Promise((r) => setTimeout(r, POLL_MS));
    }
    return { ms: performance.now() - changed, mb: text.length / 1048576 };
  } finally {
    await session.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

const enabled = !!process.env.INKORA_BIN;
if (enabled) {
  const r = await onDisk();
  console.log(
    `first save after start in the host window: a stroke on ${ITEMS.toLocaleString("en")} short ` +
      `strokes (${r.mb.toFixed(1)} MB) on disk ${(r.ms / 1000).toFixed(2)} s after the change ` +
      `(goal ≤ ${GOAL_MS / 1000} s, the 600 ms autosave wait included) = ` +
      `${(r.ms / GOAL_MS).toFixed(2)}× the goal`,
  );
}

describe.skipIf(!enabled)("first save in the host window", () => {
  bench("figure above was measured in the window", () => {}, { iterations: 1, time: 0 });
});
