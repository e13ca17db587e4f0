// Fast strokes on a large board in the real window: WebKit merges pointer moves while its page is
// busy, and every position the pen's spacing rule keeps still reaches the file.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { oneNoteBoard } from "../../bench/first-save-doc";
import { canvasBox } from "./strokes";
import { waitFor } from "./webdriver";
import { APP_FOLDER, caseCleanups, storedBoard, x } from "./support";

// About 20 MB of handwriting: the page is busy enough drawing it that WebKit merges moves.
const BOARD_STROKES = 5300;
const STROKES = 5;
// Each stroke's positions and their spacing, far past the pen's own: it keeps every one.
const POSITIONS = 31;
const STEP_PX = 23;
const ROW_GAP_PX = 60;
// A large board opens and writes back in seconds; far past that is a hang.
const OPEN_MS = 120_000;
const SAVED_MS = 120_000;
// The amended strokes' save comes a moment after the first; a build without it never writes one.
const AMENDED_MS = 30_000;

const cleanups = caseCleanups();

/** One stroke with the real X pointer: a move a process, as quick as xdotool goes. */
function xStroke(win: string, x0: number, y0: number): void {
  x("xdotool", "mousemove", "--window", win, String(x0), String(y0), "mousedown", "1");
  for (let i = 1; i < POSITIONS; i++) {
    const at = [String(x0 + i * STEP_PX), String(y0 + (i % 2) * 3)];
    x("xdotool", "mousemove", "--window", win, ...at);
  }
  x("xdotool", "mouseup", "1");
}

describe.skipIf(!process.env.INKORA_BIN)("fast strokes on a 20 MB board", () => {
  it("every position the pen keeps is in the file", async () => {
    const board = oneNoteBoard(BOARD_STROKES);
    const home = cleanups.folder("inkora-fast-");
    mkdirSync(join(home, APP_FOLDER));
    const file = join(home, APP_FOLDER, "boards.json");
    writeFileSync(file, board.text);
    const loaded = new Set(storedBoard(file)!.pages[0]!.items.map((i) => i.id));
    const s = await cleanups.launch({ env: { XDG_DATA_HOME: home }, waitForMount: false });
    const box = await canvasBox(s, OPEN_MS);
    const win = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").split("\n")[0]!;
    for (let k = 0; k < STROKES; k++) {
      xStroke(win, Math.round(box.x + box.w * 0.2), Math.round(box.y + 80 + k * ROW_GAP_PX));
    }
    const added = () => storedBoard(file)?.pages[0]!.items.filter((i) => !loaded.has(i.id));
    await waitFor(() => added()?.length === STROKES, SAVED_MS);
    // The strokes are saved as the pen lifts; the positions the page missed follow.
    const counts = () => added()?.map((i) => i.points.length);
    await waitFor(() => counts()?.every((n) => n === POSITIONS), AMENDED_MS).catch(() => {});
    const strokes = added()!;
    expect(strokes.map((i) => i.points.length)).toEqual(Array(STROKES).fill(POSITIONS));
    for (const { points } of strokes) {
      const steps = points.slice(1).map((p, i) => Math.round(p[0]! - points[i]![0]!));
      expect(steps).toEqual(Array(POSITIONS - 1).fill(STEP_PX));
    }
  }, 300_000);
});
