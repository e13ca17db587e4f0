// The board outlives its data folder: a window whose folder is deleted writes the whole board
// again with no further input, keeps its one-window hold, and closes with every stroke on disk.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { processAlive, waitFor } from "./webdriver";
import { APP_FOLDER, caseCleanups, hostWindows, secondStart, pens, x } from "./support";
import { canvasBox, drawStroke } from "./strokes";

// Strokes drawn before the folder goes: a few, each its own item in the file.
const STROKES = 3;
// The host's close waits up to 30 s for the page's last save; allow for it and the exit.
const CLOSE_MS = 40_000;
// No session bus: the board's hold is the host's own, as on a classroom machine without one.
const NO_BUS = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" };

const cleanup = caseCleanups();

/** A window on a fresh data home with `strokes` handwritten strokes on disk. */
async function windowWithStrokes(strokes: number, env: Record<string, string> = {}) {
  const home = mkdtempSync(join(tmpdir(), "inkora-gone-"));
  cleanup.push(() => rmSync(home, { recursive: true, force: true }));
  const s = await cleanup.launch({ env: { XDG_DATA_HOME: home, ...env } });
  const folder = join(home, APP_FOLDER);
  const board = join(folder, "boards.json");
  const box = await canvasBox(s);
  for (let i = 0; i < strokes; i++) {
    await drawStroke(s, { ...box, y: box.y + (i - 1) * 60 });
  }
  await waitFor(() => pens(board) === strokes);
  return { s, home, folder, board, host: s.hostPid()! };
}

describe.skipIf(!process.env.INKORA_BIN)("a data folder deleted under a running window", () => {
  it.each([STROKES, 0])(
    "is written again whole by a close from the window manager, with no further input (%i strokes)",
    async (strokes) => {
      const { folder, board, host } = await windowWithStrokes(strokes);
      rmSync(folder, { recursive: true, force: true });
      const [win] = hostWindows();
      x("wmctrl", "-i", "-c", win!);
      await waitFor(() => !processAlive(host), CLOSE_MS);
      expect(pens(board)).toBe(strokes);
      // Made again as the window's own: nobody else may enter it.
      expect(statSync(folder).mode & 0o777).toBe(0o700);
    },
    180_000,
  );

  it("is held by the window: a second start opens no second window, and the board comes back", async () => {
    const { folder, board } = await windowWithStrokes(STROKES, NO_BUS);
    const first = hostWindows();
    expect(first).toHaveLength(1);
    rmSync(folder, { recursive: true, force: true });
    const second = await secondStart({ XDG_DATA_HOME: join(folder, ".."), ...NO_BUS });
    expect(second).toEqual({ code: 1, err: "Inkora is already running with this board\n" });
    expect(hostWindows()).toEqual(first);
    // With no input the window writes every stroke again and takes its lock file once more.
    await waitFor(() => pens(board) === STROKES);
    const lock = spawnSync("flock", ["--nonblock", join(folder, "instance.lock"), "true"]);
    expect(lock.status).not.toBe(0);
  }, 180_000);
});
