// Opening a large board in the real window: a stroke drawn as the board first shows reaches the
// file like any other, and input that comes before the board can take it is either saved whole
// (and every stroke the board shows is saved) or not taken at all.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { handwriting } from "../../bench/board-strokes";
import { oneNoteBoard } from "../../bench/first-save-doc";
import { canvasBox, drawStroke, type Box } from "./strokes";
import { processAlive, Session, waitFor } from "./webdriver";
import { APP_FOLDER, caseCleanups, storedBoard, type StoredBoard } from "./support";

// Today's build takes many seconds to open and write back 45 MB; far past that is a hang.
const OPEN_MS = 120_000;
const SAVED_MS = 120_000;
// Rows of strokes drawn while the board opens, at most, and their spacing on the window.
const ROWS = 16;
const ROW_GAP = 30;
const FIRST_ROW_Y = 100;
// How far a stroke's points may lie from its row: its line is straight, the outline smooths it.
const ROW_SLACK = 4;
// A teacher's pace of strokes while the window opens: the input's own rhythm, not a wait.
const STROKE_EVERY_MS = 120;

const x = (cmd: string, ...args: string[]) => execFileSync(cmd, args, { encoding: "utf8" });

const cleanups = caseCleanups();

/** The items of the file's one note that were not in the board it started from. */
function added(file: string, loaded: Set<string>) {
  return storedBoard(file)?.pages[0]?.items.filter((i) => !loaded.has(i.id));
}

async function startOn(text: string): Promise<{ session: Session; file: string }> {
  const home = cleanups.folder("inkora-open-large-");
  mkdirSync(join(home, APP_FOLDER));
  const file = join(home, APP_FOLDER, "boards.json");
  writeFileSync(file, text);
  const session = await cleanups.launch({ env: { XDG_DATA_HOME: home }, waitForMount: false });
  return { session, file };
}

function ids(text: string): Set<string> {
  return new Set((JSON.parse(text) as StoredBoard).pages[0]!.items.map((i) => i.id));
}

const BOARD_VIEW = `return !!(document.querySelector(".rail") && document.querySelector(".dock")
  && document.querySelector("canvas.board"));`;

/** A stroke with the real X pointer across row `row`, in the window's own coordinates. */
function xStroke(win: string, row: number): void {
  const y = FIRST_ROW_Y + row * ROW_GAP;
  x("xdotool", "mousemove", "--window", win, "300", String(y), "mousedown", "1");
  for (let i = 1; i <= 8; i++)
    x("xdotool", "mousemove", "--window", win, String(300 + i * 20), String(y));
  x("xdotool", "mouseup", "1");
}

/** The rows whose stroke the board shows: dark pixels along the row on the board's canvas. */
function inkedRows(session: Session, box: Box, rows: number): Promise<number[]> {
  return session.execute<number[]>(
    `const [bx, by, rows, gap, first] = arguments;
     const c = document.querySelector("canvas.board");
     const g = c.getContext("2d");
     const scale = c.width / c.getBoundingClientRect().width;
     const found = [];
     for (let r = 0; r < rows; r++) {
       const y = Math.round((first + r * gap - by - 4) * scale);
       const d = g.getImageData(Math.round((300 - bx) * scale), y, Math.round(160 * scale), Math.round(8 * scale)).data;
       let dark = 0;
       for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 300) dark++;
       if (dark > 20) found.push(r);
     }
     return found;`,
    box.x,
    box.y,
    rows,
    ROW_GAP,
    FIRST_ROW_Y,
  );
}

describe.skipIf(!process.env.INKORA_BIN)("opening a 45 MB board in the real window", () => {
  it("a stroke drawn as the board first shows is in the file after a kill once written", async () => {
    const board = oneNoteBoard(12_000);
    expect(board.text.length).toBeGreaterThan(45_000_000);
    const { session, file } = await startOn(board.text);
    const box = await canvasBox(session, OPEN_MS);
    await drawStroke(session, box);
    const loaded = ids(board.text);
    await waitFor(() => added(file, loaded)?.length === 1, SAVED_MS);
    const host = session.hostPid()!;
    process.kill(host, "SIGKILL");
    await waitFor(() => !processAlive(host));
    expect(added(file, loaded)).toHaveLength(1);
    expect(storedBoard(file)!.pages[0]!.items).toHaveLength(board.items + 1);
  }, 300_000);

  it.each([
    {
      name: "closed by the window manager",
      end: (win: string) => void x("wmctrl", "-i", "-c", win),
    },
    {
      name: "told to stop (SIGTERM)",
      end: (_: string, host: number) => process.kill(host, "SIGTERM"),
    },
  ])(
    "strokes drawn while it opens are saved whole or not taken, $name at once",
    async ({ end }) => {
      // The board's ink fills the view from the middle on, so the strokes drawn here, left of
      // it, stand alone while the board still has its own to draw.
      const items = handwriting(12_000, { screens: 1, left: 1000, seed: 41, prefix: "far" });
      const text = JSON.stringify({
        version: 1,
        theme: "light",
        current: 0,
        pages: [{ id: "note", background: "plain", items }],
        setupSkipped: true,
      });
      const { session, file } = await startOn(text);
      const win: string = await waitFor(() => {
        const found = execFileSync(
          "xdotool",
          ["search", "--onlyvisible", "--classname", "inkora"],
          {
            encoding: "utf8",
          },
        ).trim();
        return found.split("\n")[0] ?? "";
      }, OPEN_MS);
      let shown = false;
      const view = waitFor(() => session.execute<boolean>(BOARD_VIEW), OPEN_MS).then(
        () => (shown = true),
      );
      // Strokes from the moment the window is there until the board view shows.
      let rows = 0;
      while (!shown && rows < ROWS - 1) {
        xStroke(win, rows++);
        await new Promise((r) => setTimeout(r, STROKE_EVERY_MS));
      }
      await view;
      // And one the board surely takes, so a save follows.
      xStroke(win, rows++);
      const box = await canvasBox(session);
      // X input reaches the page in order: once the last stroke shows, all before it were handled.
      const taken = await waitFor(async () => {
        const found = await inkedRows(session, box, rows);
        return found.includes(rows - 1) ? found : undefined;
      });

      const loaded = ids(text);
      const host = session.hostPid()!;
      end(win, host);
      await waitFor(() => !processAlive(host), SAVED_MS);
      await cleanups.close(session).catch(() => {});
      // Each saved stroke is one of the strokes drawn, whole: its points on its own row.
      const rowOf = (i: { points: number[][] }) => {
        const ys = i.points.map((p) => p[1]! + box.y);
        const row = Math.round((ys[0]! - FIRST_ROW_Y) / ROW_GAP);
        const y = FIRST_ROW_Y + row * ROW_GAP;
        return ys.every((v) => Math.abs(v - y) <= ROW_SLACK) ? row : `mixed ${ys.join(",")}`;
      };
      const saved = added(file, loaded)!.map(rowOf);
      expect(new Set(saved).size).toBe(saved.length);
      saved.forEach((row) => expect(typeof row, String(row)).toBe("number"));
      // Every stroke the board showed is in the file (strokes still being filled in show later).
      expect(saved).toEqual(expect.arrayContaining(taken!));
    },
    300_000,
  );
});
