// The real window keeps the board through its own faults: a disk that fills and frees again, a
// close while nothing can be written, and a web process that dies.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statfsSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { processAlive, Session, waitFor, webProcessOf, zombiesOf } from "./webdriver";
import { APP_FOLDER, caseCleanups, hostWindows, pens, x } from "./support";
import { canvasBox, drawStroke, type Box } from "./strokes";

// The data home's own small disk: room for the board and the app's other files, soon filled.
const DISK_OPTIONS = "size=4m";
// Saves that fail are tried again every few seconds; a loaded machine may take several tries.
const LANDS_WITHIN_MS = 30_000;
// What the toast says while the disk is full.
const FULL_TOAST = "Couldn't save your notes: No space left on device";
// The question the window asks when it is closed while saves fail.
const DIALOG_TITLE = "Notes not saved";
// A new web process opens the board again; on a loaded machine that takes a while.
const REOPEN_MS = 45_000;
// An ended child is waited for as soon as the host's main loop runs; a loaded machine's pace.
const ZOMBIE_MS = 10_000;
// The page's forced long task: well beyond the wait before the signal.
const BUSY_MS = 1500;

const cleanups = caseCleanups();
const launch = cleanups.launch;

/** The board file's path once the page's first autosave has written it. */
async function firstSave(home: string): Promise<string> {
  const board = join(home, APP_FOLDER, "boards.json");
  await waitFor(() => pens(board) === 0);
  return board;
}

/** A data home on a small file system of its own (mounting one needs root). */
function smallDisk(): { home: string; fill(): void; free(): void } {
  const home = mkdtempSync(join(tmpdir(), "inkora-full-"));
  const mounted = spawnSync("mount", ["-t", "tmpfs", "-o", DISK_OPTIONS, "tmpfs", home]);
  if (mounted.status !== 0) {
    rmSync(home, { recursive: true, force: true });
    throw new Error(`cannot mount a small disk: ${String(mounted.stderr)}`);
  }
  cleanups.push(() => {
    spawnSync("umount", ["-l", home]);
    rmSync(home, { recursive: true, force: true });
  });
  const filler = join(home, "filler");
  return {
    home,
    fill() {
      const { bavail, bsize } = statfsSync(home);
      writeFileSync(filler, Buffer.alloc(bavail * bsize));
      expect(statfsSync(home).bavail).toBe(0);
    },
    free: () => rmSync(filler),
  };
}

function hostWindow(): string {
  const ids = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").split("\n");
  expect(ids, "exactly one host window").toHaveLength(1);
  return ids[0]!;
}

const dialogs = () =>
  spawnSync("xdotool", ["search", "--onlyvisible", "--name", `^${DIALOG_TITLE}$`], {
    encoding: "utf8",
  })
    .stdout.trim()
    .split("\n")
    .filter(Boolean);

const toastShows = (s: Session, text: string) =>
  s.execute<boolean>("return document.querySelector('.toast')?.textContent === arguments[0]", text);

const skip = !process.env.INKORA_BIN;

// Only root may mount the small disk these need.
describe.skipIf(skip || process.getuid?.() !== 0)("a disk that fills and frees again", () => {
  it("writes the stroke drawn while full once room is back, with no further input", async () => {
    const disk = smallDisk();
    const s = await launch({ env: { XDG_DATA_HOME: disk.home } });
    const board = await firstSave(disk.home);
    disk.fill();
    await drawStroke(s);
    await s.waitFor(() => toastShows(s, FULL_TOAST));
    expect(pens(board)).toBe(0);
    disk.free();
    await waitFor(() => pens(board) === 1, LANDS_WITHIN_MS);
  }, 180_000);

  it.each([
    { answer: "Return", name: "Keep open", staysOpen: true },
    { answer: "alt+c", name: "Close anyway", staysOpen: false },
  ])(
    "a close while saves fail asks first, and $name is done",
    async ({ answer, staysOpen }) => {
      const disk = smallDisk();
      const s = await launch({ env: { XDG_DATA_HOME: disk.home } });
      const board = await firstSave(disk.home);
      const host = s.hostPid()!;
      disk.fill();
      await drawStroke(s);
      await s.waitFor(() => toastShows(s, FULL_TOAST));
      x("wmctrl", "-i", "-c", hostWindow());
      const [dialog] = (await waitFor(() => (dialogs().length === 1 ? dialogs() : undefined)))!;
      expect(x("xprop", "-id", dialog!, "WM_TRANSIENT_FOR")).toContain("window id");
      x("xdotool", "windowactivate", "--sync", dialog!);
      x("xdotool", "key", answer);
      if (!staysOpen) {
        await waitFor(() => !processAlive(host), 20_000);
        expect(pens(board)).toBe(0);
        return;
      }
      await waitFor(() => dialogs().length === 0);
      // The window and its page go on, and so do the retries.
      expect(processAlive(host)).toBe(true);
      hostWindow();
      expect(await s.execute<boolean>("return !!document.querySelector('canvas.board')")).toBe(
        true,
      );
      disk.free();
      await waitFor(() => pens(board) === 1, LANDS_WITHIN_MS);
    },
    180_000,
  );

  it("a close question goes once a retry has written the notes, and the window closes", async () => {
    const disk = smallDisk();
    const s = await launch({ env: { XDG_DATA_HOME: disk.home } });
    const board = await firstSave(disk.home);
    const host = s.hostPid()!;
    disk.fill();
    await drawStroke(s);
    await s.waitFor(() => toastShows(s, FULL_TOAST));
    x("wmctrl", "-i", "-c", hostWindow());
    await waitFor(() => dialogs().length === 1);
    disk.free();
    await waitFor(() => !processAlive(host), LANDS_WITHIN_MS);
    expect(dialogs()).toEqual([]);
    expect(pens(board)).toBe(1);
  }, 180_000);
});

/** A stroke with the real X pointer, at `box` given in the window's own coordinates. */
function xStroke(win: string, box: Box, row: number) {
  const y = Math.round(box.y + (box.h * (row + 1)) / 5);
  const x0 = Math.round(box.x + box.w / 3);
  x("xdotool", "mousemove", "--window", win, String(x0), String(y), "mousedown", "1");
  for (let i = 1; i <= 8; i++) {
    x("xdotool", "mousemove", "--window", win, String(x0 + i * 20), String(y + (i % 2) * 6));
  }
  x("xdotool", "mouseup", "1");
}

describe.skipIf(skip)("a web process that dies", () => {
  it("is replaced: the board opens again from the file and takes strokes to it", async () => {
    const home = mkdtempSync(join(tmpdir(), "inkora-crash-"));
    cleanups.push(() => rmSync(home, { recursive: true, force: true }));
    const s = await launch({ env: { XDG_DATA_HOME: home } });
    const board = await firstSave(home);
    await drawStroke(s);
    await waitFor(() => pens(board) === 1);
    const box = await canvasBox(s);
    const host = s.hostPid()!;
    const web = webProcessOf(host)!;
    const before = statSync(board).mtimeMs;
    process.kill(web, "SIGKILL");
    await waitFor(() => !processAlive(web));
    // The new page writes the board it opened back, as after every start.
    await waitFor(
      () => webProcessOf(host) !== undefined && statSync(board).mtimeMs > before,
      REOPEN_MS,
    );
    const win = hostWindow();
    for (const row of [0, 1, 2]) xStroke(win, box, row);
    await waitFor(() => pens(board) === 4, REOPEN_MS);
    expect(processAlive(host)).toBe(true);
    // The driver lost its page with the old web process: the window is closed as a user would.
    x("wmctrl", "-i", "-c", win);
    await waitFor(() => !processAlive(host), 40_000);
  }, 300_000);
  it("dies again as it starts, three times running: the host stays, the board comes back and takes a stroke", async () => {
    const home = mkdtempSync(join(tmpdir(), "inkora-crash-"));
    cleanups.push(() => rmSync(home, { recursive: true, force: true }));
    const s = await launch({ env: { XDG_DATA_HOME: home } });
    const board = await firstSave(home);
    await drawStroke(s);
    await waitFor(() => pens(board) === 1);
    const box = await canvasBox(s);
    const host = s.hostPid()!;
    let web = webProcessOf(host)!;
    process.kill(web, "SIGKILL");
    // Each replacement is killed the moment it shows, before it can have told WebKit its id.
    for (let round = 0; round < 3; round++) {
      const gone = web;
      web = (await waitFor(
        () => {
          const next = processAlive(host) ? webProcessOf(host) : -1;
          return next !== undefined && next !== gone ? next : undefined;
        },
        REOPEN_MS,
        1,
      ))!;
      expect(web, `host alive at round ${round + 1}`).toBeGreaterThan(0);
      process.kill(web, "SIGKILL");
    }
    const before = statSync(board).mtimeMs;
    // The page opens the board again and writes it back, as after every start.
    await waitFor(
      () =>
        processAlive(host) && webProcessOf(host) !== undefined && statSync(board).mtimeMs > before,
      REOPEN_MS,
    );
    expect(pens(board)).toBe(1);
    const win = await waitFor(() => {
      const ids = hostWindows();
      return ids.length === 1 ? ids[0] : undefined;
    });
    xStroke(win!, box, 1);
    await waitFor(() => pens(board) === 2, REOPEN_MS);
    expect(processAlive(host)).toBe(true);
    // Every process that ended, before a start again in place too, is waited for.
    await waitFor(() => zombiesOf(host).length === 0, ZOMBIE_MS);
    x("wmctrl", "-i", "-c", win!);
    await waitFor(() => !processAlive(host), 40_000);
  }, 300_000);
});

describe.skipIf(skip)("a stop signal", () => {
  it.each(["SIGTERM", "SIGINT", "SIGHUP"] as const)(
    "%s to the host alone keeps the stroke drawn just before",
    async (signal) => {
      const home = mkdtempSync(join(tmpdir(), "inkora-signal-"));
      cleanups.push(() => rmSync(home, { recursive: true, force: true }));
      const s = await launch({ env: { XDG_DATA_HOME: home } });
      const board = await firstSave(home);
      const host = s.hostPid()!;
      await drawStroke(s);
      process.kill(host, signal);
      await waitFor(() => !processAlive(host), 40_000);
      expect(pens(board)).toBe(1);
    },
    180_000,
  );

  it.each(["SIGTERM", "SIGHUP"] as const)(
    "%s 100 ms after the pen lifts on a loaded machine keeps the stroke still on its way",
    async (signal) => {
      const home = mkdtempSync(join(tmpdir(), "inkora-busy-stop-"));
      cleanups.push(() => rmSync(home, { recursive: true, force: true }));
      const s = await launch({ env: { XDG_DATA_HOME: home } });
      const board = await firstSave(home);
      const box = await canvasBox(s);
      const host = s.hostPid()!;
      const win = hostWindow();
      // A machine too busy to run the host for a moment: the stroke's input and the signal wait
      // for it together, and the page is busy with a long task as the input reaches it.
      await s.execute(
        `window.addEventListener("pointerdown", () => { const end = performance.now() + ${BUSY_MS}; while (performance.now() < end) {} }, { capture: true, once: true });`,
      );
      process.kill(host, "SIGSTOP");
      try {
        xStroke(win, box, 1);
        await new Promise((r) => setTimeout(r, 100));
        process.kill(host, signal);
      } finally {
        process.kill(host, "SIGCONT");
      }
      await waitFor(() => !processAlive(host), 40_000);
      expect(pens(board)).toBe(1);
    },
    180_000,
  );

  it("to the host just after its web process died ends it at once, with what it took", async () => {
    const home = mkdtempSync(join(tmpdir(), "inkora-session-stop-"));
    cleanups.push(() => rmSync(home, { recursive: true, force: true }));
    const s = await launch({ env: { XDG_DATA_HOME: home } });
    const board = await firstSave(home);
    await drawStroke(s);
    await waitFor(() => pens(board) === 1);
    const host = s.hostPid()!;
    const web = webProcessOf(host)!;
    process.kill(web, "SIGTERM");
    await waitFor(() => !processAlive(web));
    process.kill(host, "SIGTERM");
    // It ends, asking nothing of a page that is not there (that no flush is asked of a dead page
    // is the page-life unit tests' to show, without a clock).
    await waitFor(() => !processAlive(host), 40_000);
    expect(pens(board)).toBe(1);
  }, 180_000);
});
