// The board outlives its data folder: a window whose folder is deleted writes the whole board
// again with no further input, after every deletion and whether or not its page is alive, keeps
// its one-window hold, and closes with every stroke on disk.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { processAlive, waitFor, webProcessOf } from "./webdriver";
import { APP_FOLDER, caseCleanups, hostWindows, secondStart, pens, x } from "./support";
import { canvasBox, drawStroke } from "./strokes";

// Strokes drawn before the folder goes: a few, each its own item in the file.
const STROKES = 3;
// The host's close waits up to 30 s for the page's last save; allow for it and the exit.
const CLOSE_MS = 40_000;
// A reloaded web process opens a large board and writes it back; allow for a slow machine.
const REOPEN_MS = 90_000;
// How long a board written back may take after a deletion: the watch waits for the folder to be
// quiet, then the host copies the file; well within this on any machine.
const BACK_MS = 15_000;
// The board besides the shown note: about 20 MB of strokes on a second note.
const LARGE_MB = 20;
// No session bus: the board's hold is the host's own, as on a classroom machine without one.
const NO_BUS = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" };
// The unprivileged user who squats the board's name.
const NOBODY = 65534;

const cleanup = caseCleanups();

/** A window on a fresh data home with `strokes` handwritten strokes on disk. */
async function windowWithStrokes(
  strokes: number,
  env: Record<string, string> = {},
  home = mkdtempSync(join(tmpdir(), "inkora-gone-")),
) {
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

/** The name the host holds on the machine for the board in `folder` (its first place). */
function boardName(folder: string): string {
  let h = 0xcbf29ce484222325n; // FNV-1a, as the host hashes its data folder
  for (const c of Buffer.from(folder)) h = ((h ^ BigInt(c)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return `com.brenlow.inkora.board_${h.toString(16).padStart(16, "0")}.uid_${process.getuid!()}`;
}

/** Another user's process holding the abstract socket `name`; resolves once it holds it. */
async function squat(name: string): Promise<void> {
  // Python binds the name at its own length, as the host does (Node pads it to the full address).
  const script = [
    "import socket, sys",
    "s = socket.socket(socket.AF_UNIX)",
    "s.bind('\\0' + sys.argv[1])",
    "s.listen(8)",
    "print('held', flush=True)",
    "sys.stdin.read()",
  ].join("\n");
  const child = spawn("python3", ["-c", script, name], {
    uid: NOBODY,
    gid: NOBODY,
    stdio: ["pipe", "pipe", "ignore"],
  });
  cleanup.push(() => void child.kill("SIGKILL"));
  await new Promise<void>((resolve, reject) => {
    child.stdout.on("data", () => resolve());
    child.on("exit", () => reject(new Error("the other user could not hold the name")));
  });
}

/** A note of pen strokes of about `mb` MB, made as text. */
function largeNote(mb: number): string {
  const stroke = (i: number) =>
    `{"id":"big${i}","kind":"pen","color":"ink","size":6,"pen":true,"points":[${Array.from(
      { length: 200 },
      (_, k) => `[${(i * 37 + k) % 1800},${(i * 53 + (k % 7)) % 1000},0.${(k % 5) + 3}]`,
    ).join(",")}]}`;
  const one = stroke(0).length;
  const n = Math.ceil((mb * 1024 * 1024) / one);
  return `{"id":"large","background":"plain","items":[${Array.from({ length: n }, (_, i) => stroke(i)).join(",")}]}`;
}

/** The notes of a board file: their ids and item counts; nothing while it is no whole board. */
function notesOf(board: string): [string, number][] | undefined {
  try {
    const doc = JSON.parse(readFileSync(board, "utf8")) as {
      pages: { id: string; items: unknown[] }[];
    };
    return doc.pages.map((p) => [p.id, p.items.length]);
  } catch {
    return undefined;
  }
}

describe.skipIf(!process.env.INKORA_BIN)("a data folder deleted under a running window", () => {
  it("is written back by the host when the web process dies at once after it (20 MB board)", async () => {
    const home = mkdtempSync(join(tmpdir(), "inkora-gone-"));
    cleanup.push(() => rmSync(home, { recursive: true, force: true }));
    const folder = join(home, APP_FOLDER);
    const board = join(folder, "boards.json");
    mkdirSync(folder, { recursive: true });
    writeFileSync(
      board,
      `{"version":1,"theme":"light","current":0,"setupSkipped":true,"pages":[{"id":"shown","background":"plain","items":[]},${largeNote(LARGE_MB)}]}`,
    );
    const large = notesOf(board)![1]!;
    const s = await cleanup.launch({ env: { XDG_DATA_HOME: home } });
    const box = await canvasBox(s, REOPEN_MS);
    for (let i = 0; i < STROKES; i++) await drawStroke(s, { ...box, y: box.y + (i - 1) * 60 });
    await waitFor(() => pens(board) === STROKES, REOPEN_MS);
    const host = s.hostPid()!;
    const web = webProcessOf(host)!;
    rmSync(folder, { recursive: true, force: true });
    process.kill(web, "SIGKILL");
    // The new page opens the board the host wrote back, and its first save writes that board.
    await waitFor(() => {
      const next = webProcessOf(host);
      return next !== undefined && next !== web && notesOf(board) !== undefined;
    }, REOPEN_MS);
    const mark = statSync(board).mtimeMs;
    await waitFor(() => statSync(board).mtimeMs > mark, REOPEN_MS).catch(() => {});
    expect(notesOf(board)).toEqual([["shown", STROKES], large]);
    expect(processAlive(host)).toBe(true);
    const [win] = hostWindows();
    await cleanup.close(s, async () => {
      x("wmctrl", "-i", "-c", win!);
      await waitFor(() => !processAlive(host), CLOSE_MS);
    });
    expect(pens(board)).toBe(STROKES);
  }, 300_000);

  it("is written back after every deletion, with no input (deleted again 1 s after it came back)", async () => {
    const { board, folder } = await windowWithStrokes(STROKES);
    for (const round of [1, 2, 3]) {
      rmSync(folder, { recursive: true, force: true });
      await waitFor(() => pens(board) === STROKES, BACK_MS).catch(() => {
        throw new Error(`not back after deletion ${round}`);
      });
      await new Promise((r) => setTimeout(r, 1000));
    }
  }, 180_000);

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

  it.skipIf(process.getuid?.() !== 0)(
    "is held by the window when another user squats its name: no second window opens",
    async () => {
      const home = mkdtempSync(join(tmpdir(), "inkora-gone-"));
      await squat(boardName(join(home, APP_FOLDER)));
      const { folder, board, host } = await windowWithStrokes(STROKES, NO_BUS, home);
      // The window cannot make the folder again meanwhile: the second start finds it missing.
      process.kill(host, "SIGSTOP");
      let second;
      try {
        rmSync(folder, { recursive: true, force: true });
        second = await secondStart({ XDG_DATA_HOME: home, ...NO_BUS });
      } finally {
        process.kill(host, "SIGCONT");
      }
      expect(second).toEqual({ code: 1, err: "Inkora is already running with this board\n" });
      await waitFor(() => pens(board) === STROKES, BACK_MS);
      expect(hostWindows()).toHaveLength(1);
    },
    180_000,
  );
});
