// Saves of boards with many items in the real window: the first save after start lands, the file
// always ends as the latest document, and closing soon after opening keeps the session's stroke.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { processAlive, Session, waitFor } from "./webdriver";
import { APP_FOLDER } from "./support";
import { drawStroke } from "./strokes";

let homes: string[] = [];
let sessions: Session[] = [];

afterEach(async () => {
  for (const s of sessions) await s.close().catch(() => {});
  for (const h of homes) rmSync(h, { recursive: true, force: true });
  sessions = [];
  homes = [];
});

type StoredDoc = { current: number; pages: { id: string; items: { id: string }[] }[] };

/** The text of `n` strokes of `points` points each, made as text: no large object in the test. */
function strokesText(n: number, points: number, prefix: string): string {
  const parts: string[] = [];
  for (let i = 0; i < n; i++) {
    const x = (i * 37) % 1800;
    const y = (i * 53) % 1000;
    const pts = Array.from(
      { length: points },
      (_, k) => `[${x + k},${y + (k % 3)},0.${(k % 5) + 3}]`,
    ).join(",");
    parts.push(
      `{"id":"${prefix}${i}","kind":"pen","color":"ink","size":6,"pen":true,"points":[${pts}]}`,
    );
  }
  return parts.join(",");
}

/** A stored board of notes given as [id, stroke text]; the setup screen skipped. */
function boardText(notes: [string, string][]): string {
  const pages = notes.map(
    ([id, items]) => `{"id":"${id}","background":"plain","items":[${items}]}`,
  );
  return `{"version":1,"theme":"light","current":0,"setupSkipped":true,"pages":[${pages.join(",")}]}`;
}

/** Starts the window on a data home holding `text` as its board; gives the board file's path. */
async function startOn(text: string): Promise<{ session: Session; file: string }> {
  const home = mkdtempSync(join(tmpdir(), "inkora-large-"));
  homes.push(home);
  mkdirSync(join(home, APP_FOLDER), { recursive: true });
  const file = join(home, APP_FOLDER, "boards.json");
  writeFileSync(file, text);
  const session = await Session.launch({ env: { XDG_DATA_HOME: home } });
  sessions.push(session);
  // The board shows once the document has loaded.
  await session.waitFor(
    () => session.execute<boolean>("return document.querySelector('canvas.board') !== null"),
    120_000,
  );
  return { session, file };
}

/** The stored document, read again only when the file changed since the last look. */
function boardReader(file: string) {
  let seen = "";
  let doc: StoredDoc | undefined;
  return (): StoredDoc | undefined => {
    try {
      const st = statSync(file);
      const mark = `${st.mtimeMs}:${st.size}:${st.ino}`;
      if (mark !== seen) {
        doc = JSON.parse(readFileSync(file, "utf8")) as StoredDoc;
        seen = mark;
      }
    } catch {
      // being replaced this moment
    }
    return doc;
  };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe.skipIf(!process.env.INKORA_BIN)("saves of large boards in the real window", () => {
  it("a stroke drawn after start on a board of 300,000 strokes reaches the file", async () => {
    const strokes = 300_000;
    const { session, file } = await startOn(boardText([["big", strokesText(strokes, 4, "t")]]));
    await drawStroke(session);
    const read = boardReader(file);
    await waitFor(() => read()?.pages[0]?.items.length === strokes + 1, 120_000);
  }, 300_000);

  it("the file ends as the latest document when a large note is deleted during the first save", async () => {
    const { session, file } = await startOn(
      boardText([
        ["big", strokesText(150_000, 4, "t")],
        ["other", strokesText(1, 4, "kept")],
      ]),
    );
    // The loaded board's write-back is under way when its first note goes.
    await sleep(1000);
    await session.execute(`document.querySelector('button[title="Delete this note"]').click();`);
    await session.waitFor(() =>
      session.execute<boolean>(
        `const go = document.querySelector(".delete-menu .danger"); go?.click(); return !!go;`,
      ),
    );
    await session.waitFor(() =>
      session.execute<boolean>(
        `return document.querySelector(".pager")?.textContent === "Note 1 of 1";`,
      ),
    );
    await drawStroke(session);

    const read = boardReader(file);
    const latest = (doc: StoredDoc | undefined) =>
      doc?.pages.length === 1 && doc.pages[0]!.id === "other" && doc.pages[0]!.items.length === 2;
    await waitFor(() => latest(read()), 120_000);
    // An earlier save that is still on its way would land after this; watch long enough for it.
    const until = Date.now() + 8000;
    while (Date.now() < until) {
      expect(latest(read())).toBe(true);
      await sleep(100);
    }
    sessions = sessions.filter((s) => s !== session);
    await session.close();
    expect(latest(boardReader(file)())).toBe(true);
  }, 300_000);

  // About 45 MB: the page needs seconds to serialise and the host to write it.
  const CLOSE_STROKES = 125_000;
  const CLOSE_POINTS = 20;
  it.each([
    { name: "the window is closed", quit: (s: Session) => s.close() },
    {
      name: "the app is told to stop (SIGTERM)",
      quit: async (s: Session) => {
        const host = s.hostPid()!;
        process.kill(host, "SIGTERM");
        await waitFor(() => !processAlive(host), 40_000);
        await s.close();
      },
    },
  ])(
    "a stroke drawn right after a 45 MB board opens is kept when $name at once",
    async ({ quit }) => {
      const text = boardText([["big", strokesText(CLOSE_STROKES, CLOSE_POINTS, "t")]]);
      expect(text.length).toBeGreaterThan(40_000_000);
      const { session, file } = await startOn(text);
      await drawStroke(session);
      sessions = sessions.filter((s) => s !== session);
      await quit(session);
      expect(boardReader(file)()?.pages[0]?.items.length).toBe(CLOSE_STROKES + 1);
    },
    300_000,
  );

  // How long after the pen lifts the host is killed, on a machine with a core free for each task.
  const KILL_AFTER_MS = 2000;
  // The save is work for the processor: where more tasks wait than this run has cores (a small
  // machine another test run shares), it ends that much later, and so does the kill.
  const underLoad = (ms: number) => ms * Math.max(1, loadavg()[0]! / availableParallelism());

  it("a stroke on a settled 45 MB board is in the file when the host is killed 2 s later", async () => {
    const text = boardText([["big", strokesText(CLOSE_STROKES, CLOSE_POINTS, "t")]]);
    const { session, file } = await startOn(text);
    // Settled: the loaded board has been written back once.
    const stored = statSync(file).mtimeMs;
    await waitFor(() => statSync(file).mtimeMs > stored, 60_000);
    await sleep(1000);
    await drawStroke(session);
    await sleep(underLoad(KILL_AFTER_MS));
    const host = session.hostPid()!;
    process.kill(host, "SIGKILL");
    await waitFor(() => !processAlive(host), 10_000);
    expect(boardReader(file)()?.pages[0]?.items.length).toBe(CLOSE_STROKES + 1);
  }, 180_000);
});
