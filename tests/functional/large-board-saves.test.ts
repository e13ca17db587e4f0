// Saves of boards with many items in the real window: the first save after start lands, the file
// always ends as the latest document, closing soon after opening keeps the session's stroke, and a
// kill at any moment leaves a whole board, old or new. How soon a stroke reaches the disk is a
// bench figure, not a test: here nothing depends on the machine's speed.
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { processAlive, Session, waitFor, type LaunchOptions } from "./webdriver";
import { APP_FOLDER, caseCleanups, fileMark, nextSave, preloadLibrary } from "./support";
import { drawStroke } from "./strokes";

const cleanups = caseCleanups();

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
async function startOn(
  text: string,
  env: Record<string, string> = {},
): Promise<{ session: Session; file: string; written: string | undefined }> {
  const home = cleanups.folder("inkora-large-");
  mkdirSync(join(home, APP_FOLDER), { recursive: true });
  const file = join(home, APP_FOLDER, "boards.json");
  writeFileSync(file, text);
  const written = fileMark(file);
  const options: LaunchOptions = { env: { XDG_DATA_HOME: home, ...env } };
  const session = await cleanups.launch(options);
  // The board shows once the document has loaded.
  await session.waitFor(
    () => session.execute<boolean>("return document.querySelector('canvas.board') !== null"),
    120_000,
  );
  return { session, file, written };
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

describe.skipIf(!process.env.INKORA_BIN)("saves of large boards in the real window", () => {
  it("a stroke drawn after start on a board of 300,000 strokes reaches the file", async () => {
    const strokes = 300_000;
    const { session, file } = await startOn(boardText([["big", strokesText(strokes, 4, "t")]]));
    await drawStroke(session);
    const read = boardReader(file);
    await waitFor(() => read()?.pages[0]?.items.length === strokes + 1, 120_000);
  }, 300_000);

  it("the file ends as the latest document when a large note is deleted during the first save", async () => {
    // The host holds the loaded board's write-back at its rename until the note is gone.
    const shim = preloadLibrary("board-renames");
    cleanups.push(shim.remove);
    const gateDir = cleanups.folder("inkora-gate-");
    const gate = join(gateDir, "held");
    const { session, file } = await startOn(
      boardText([
        ["big", strokesText(150_000, 4, "t")],
        ["other", strokesText(1, 4, "kept")],
      ]),
      { LD_PRELOAD: shim.lib, INKORA_RENAME_GATE: gate },
    );
    await waitFor(() => existsSync(gate), 120_000);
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
    writeFileSync(`${gate}.go`, "");

    const read = boardReader(file);
    const latest = (doc: StoredDoc | undefined) =>
      doc?.pages.length === 1 && doc.pages[0]!.id === "other" && doc.pages[0]!.items.length === 2;
    await waitFor(() => latest(read()), 120_000);
    // Every save the host took is written before it ends: an earlier one landing late would
    // show now.
    await cleanups.close(session);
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
      await cleanups.close(session, quit);
      expect(boardReader(file)()?.pages[0]?.items.length).toBe(CLOSE_STROKES + 1);
    },
    300_000,
  );

  /** Strokes `t0`… of the stored board, in order, and how many the session added after them. */
  function storedStrokes(file: string): { whole: boolean; added: number } {
    const doc = JSON.parse(readFileSync(file, "utf8")) as StoredDoc;
    const items = doc.pages.length === 1 ? doc.pages[0]!.items : [];
    const whole = items.slice(0, CLOSE_STROKES).every((item, i) => item.id === `t${i}`);
    return { whole: whole && items.length >= CLOSE_STROKES, added: items.length - CLOSE_STROKES };
  }

  // A kill lands wherever the save has got to: before it starts, while the host writes the
  // temporary file, or after the rename. The file is the old board or the new, whole either way.
  it.each([
    { moment: "as the pen lifts", strokeKept: undefined, until: async () => {} },
    {
      // On a quick machine the write may be over before the file is looked at: then just after.
      moment: "while the host writes the save",
      strokeKept: undefined,
      until: (file: string, mark: string | undefined) =>
        waitFor(() => existsSync(`${file}.tmp`) || fileMark(file) !== mark, 120_000),
    },
    {
      moment: "once the file holds the stroke",
      strokeKept: true,
      until: (file: string) =>
        waitFor(() => boardReader(file)()?.pages[0]?.items.length === CLOSE_STROKES + 1, 120_000),
    },
  ])(
    "a SIGKILL $moment leaves a 45 MB board whole, old or new",
    async ({ strokeKept, until }) => {
      const text = boardText([["big", strokesText(CLOSE_STROKES, CLOSE_POINTS, "t")]]);
      const { session, file, written } = await startOn(text);
      // Settled: the loaded board has been written back once.
      await nextSave(file, written, 120_000);
      const settled = fileMark(file);
      await drawStroke(session);
      await until(file, settled);
      const host = session.hostPid()!;
      process.kill(host, "SIGKILL");
      await waitFor(() => !processAlive(host), 30_000);
      const stored = storedStrokes(file);
      expect(stored.whole).toBe(true);
      if (strokeKept) expect(stored.added).toBe(1);
      else expect([0, 1]).toContain(stored.added);
    },
    300_000,
  );
});
