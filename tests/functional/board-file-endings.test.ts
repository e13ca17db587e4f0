// The real window keeps every save it took, however the host ends: when its display goes away
// with saves still being written, and when a kill lands between a save's write and its rename.
import { spawn, type ChildProcess } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { processAlive, waitFor } from "./webdriver";
import { APP_FOLDER, caseCleanups, preloadLibrary } from "./support";
import { drawStroke } from "./strokes";

// Each save's rename waits this long, as on a slow disk, so that saves are still queued when the
// display goes; four of them outlast the moment the display is killed by well over a second.
const SLOW_RENAME_MS = 700;
const QUEUED_SAVES = 4;
// Strokes in one of them: a message past the size the host parses off its UI thread (256 KiB).
const LONG_SAVE_STROKES = 5000;
// A command the host does not know: it answers at once, after every message the page sent before.
const NO_SUCH_COMMAND = "no_such_command";
// The queued saves take about QUEUED_SAVES × SLOW_RENAME_MS; the host's exit limit is 30 s.
const DRAIN_MS = 20_000;

type Item = { id: string; kind: string };
type StoredDoc = { current: number; pages: { id: string; items: Item[] }[] };

const stroke = (id: string, y: number): Item & Record<string, unknown> => ({
  id,
  kind: "pen",
  color: "ink",
  size: 6,
  pen: false,
  points: [
    [100, y, 0.5],
    [160, y + 20, 0.5],
    [220, y + 10, 0.5],
  ],
});

const docWith = (pageId: string, items: unknown[]) =>
  JSON.stringify({
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: pageId, background: "plain", items }],
  });

const cleanups = caseCleanups();
const launch = cleanups.launch;

/** A private data home holding `stored` as its board. */
function homeWith(stored: string) {
  const home = mkdtempSync(join(tmpdir(), "inkora-endings-"));
  cleanups.push(() => rmSync(home, { recursive: true, force: true }));
  const folder = join(home, APP_FOLDER);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "boards.json"), stored);
  return { home, folder, board: join(folder, "boards.json") };
}

/** The preload library that places a save's rename in time (fixtures/board-renames.c). */
function renameShim(): string {
  const { lib, remove } = preloadLibrary("board-renames");
  cleanups.push(remove);
  return lib;
}

/** The board file's text once the page's first autosave has replaced `inode`. */
async function afterAutosave(board: string, inode: number): Promise<string> {
  return (await waitFor(() => {
    try {
      return statSync(board).ino !== inode ? readFileSync(board, "utf8") : undefined;
    } catch {
      return undefined;
    }
  }))!;
}

/** An X display of this test's own, which it may kill without touching anyone else's. */
async function privateDisplay(): Promise<{ display: string; server: ChildProcess }> {
  let n = 400 + Math.floor(Math.random() * 200);
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const server = spawn("Xvfb", [`:${n}`, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], {
    stdio: "ignore",
  });
  cleanups.push(() => {
    if (server.pid !== undefined && processAlive(server.pid)) server.kill("SIGKILL");
  });
  await waitFor(() => existsSync(`/tmp/.X11-unix/X${n}`));
  return { display: `:${n}`, server };
}

describe.skipIf(!process.env.INKORA_BIN)("when the display goes away", () => {
  it("every save the host took is written before it ends", async () => {
    const first = docWith("stored", [stroke("kept", 100)]);
    const home = homeWith(first);
    const inode = statSync(home.board).ino;
    const { display, server } = await privateDisplay();
    const s = await launch({
      env: {
        XDG_DATA_HOME: home.home,
        DISPLAY: display,
        LD_PRELOAD: renameShim(),
        INKORA_RENAME_DELAY_MS: String(SLOW_RENAME_MS),
      },
    });
    await afterAutosave(home.board, inode);
    const host = s.hostPid()!;
    // The second is long enough to be read off the window's thread, and those after it with it.
    const saves = Array.from({ length: QUEUED_SAVES }, (_, i) =>
      docWith(`save-${i + 1}`, [
        stroke("kept", 100),
        ...Array.from({ length: i === 1 ? LONG_SAVE_STROKES : 1 }, (_, k) =>
          stroke(`s${i + 1}-${k}`, 200),
        ),
      ]),
    );
    // The host has taken every save once it answers a command the page sent after them.
    await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       for (const data of arguments[0]) window.__INKORA__.invoke("save_boards", { data });
       window.__INKORA__.invoke(arguments[1]).then(done, done);`,
      saves,
      NO_SUCH_COMMAND,
    );
    server.kill("SIGKILL"); // the display server crashes
    await waitFor(() => !processAlive(host), DRAIN_MS);
    expect(readFileSync(home.board, "utf8")).toBe(saves.at(-1));
    expect(readdirSync(home.folder)).not.toContain("boards.json.tmp");
  });
});

describe.skipIf(!process.env.INKORA_BIN)("a kill between a save's write and its rename", () => {
  it("opens that save at the next start, the older board kept aside", async () => {
    const stored = docWith("n1", [stroke("kept", 100)]);
    const home = homeWith(stored);
    const marker = join(home.home, "held");
    const a = await launch({
      env: {
        XDG_DATA_HOME: home.home,
        LD_PRELOAD: renameShim(),
        INKORA_RENAME_HOLD: marker,
        INKORA_RENAME_HOLD_AFTER: "1", // the autosave after the load lands; the next one is held
      },
    });
    await afterAutosave(home.board, statSync(home.board).ino);
    await drawStroke(a);
    await waitFor(() => existsSync(marker));
    const held = JSON.parse(
      readFileSync(join(home.folder, "boards.json.tmp"), "utf8"),
    ) as StoredDoc;
    expect(pens(held)).toHaveLength(2);
    process.kill(a.hostPid()!, "SIGKILL");

    const b = await launch({ env: { XDG_DATA_HOME: home.home } });
    await drawStroke(b);
    // The page built on the newer save: its strokes and the one drawn now.
    const after = (await waitFor(() => {
      const doc = readDoc(home.board);
      return doc && pens(doc).length === 3 ? doc : undefined;
    })) as StoredDoc;
    expect(pens(after).slice(0, 2)).toEqual(pens(held));
    const kept = readdirSync(home.folder).filter((n) => /^boards\.recovered-.*\.json$/.test(n));
    expect(kept.map((n) => pens(readDoc(join(home.folder, n))!))).toEqual([["kept"]]);
  });
});

const pens = (doc: StoredDoc) =>
  (doc.pages[doc.current]?.items ?? []).filter((i) => i.kind === "pen").map((i) => i.id);

function readDoc(board: string): StoredDoc | undefined {
  try {
    return JSON.parse(readFileSync(board, "utf8")) as StoredDoc;
  } catch {
    return undefined;
  }
}
