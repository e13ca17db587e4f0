// The real window keeps its board in "boards.json": written after start, kept across restarts,
// and a change made just before the window closes is not lost.
import {
  chmodSync,
  chownSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { Session, waitFor } from "./webdriver";
import { APP_FOLDER, caseCleanups, fileMark, nextSave } from "./support";
import { canvasBox, drawStroke } from "./strokes";

const cleanups = caseCleanups();

const dataHome = () => cleanups.folder("inkora-doc-");

const boardsFile = (home: string) => join(home, APP_FOLDER, "boards.json");

const start = (home: string) => cleanups.launch({ env: { XDG_DATA_HOME: home } });
const stop = (session: Session) => cleanups.close(session);

type StoredDoc = {
  version: number;
  current: number;
  pages: { items: { id: string; kind: string }[] }[];
};

function readBoards(home: string): StoredDoc | undefined {
  try {
    return JSON.parse(readFileSync(boardsFile(home), "utf8")) as StoredDoc;
  } catch {
    return undefined;
  }
}

const strokeIds = (doc: StoredDoc | undefined) =>
  (doc?.pages[doc.current]?.items ?? []).filter((i) => i.kind === "pen").map((i) => i.id);

/** A fresh home whose first board is saved, with one stroke drawn on it; skips without a canvas. */
async function drawOnFreshBoard(): Promise<{ home: string; session: Session }> {
  const home = dataHome();
  const session = await start(home);
  await waitFor(() => readBoards(home));
  const box = await canvasBox(session);
  await drawStroke(session, box);
  return { home, session };
}

// The unprivileged "nobody": root passes every access check, so a read-only folder needs a user
// that the folder's mode binds.
const NOBODY = { uid: 65534, gid: 65534 };
const SAVE_ERROR = "Couldn't save your notes: ";

/** Starts the window as nobody, in a data home of its own. */
async function startUnprivileged(home: string): Promise<Session> {
  chownSync(home, NOBODY.uid, NOBODY.gid);
  return cleanups.launch({
    env: { XDG_DATA_HOME: home, HOME: home, XDG_RUNTIME_DIR: home },
    user: NOBODY,
  });
}

/** Keeps every console error of the page from now on, for `consoleErrors`. */
async function captureConsoleErrors(session: Session): Promise<void> {
  await session.execute(
    `window.__errors = [];
     const log = console.error.bind(console);
     console.error = (...args) => { window.__errors.push(args.map(String).join(" ")); log(...args); };`,
  );
}

const consoleErrors = (session: Session) =>
  session.execute<string[]>("return window.__errors ?? []");

describe.skipIf(!process.env.INKORA_BIN)("the board file of the real window", () => {
  it("a save refused by a read-only folder is told once per run, and the next change saves it all", async () => {
    const home = dataHome();
    const session = await startUnprivileged(home);
    await waitFor(() => readBoards(home));
    const box = await canvasBox(session);
    await captureConsoleErrors(session);
    const folder = join(home, APP_FOLDER);
    const before = readFileSync(boardsFile(home), "utf8");
    chmodSync(folder, 0o555);

    const failures = async (n: number) =>
      (await consoleErrors(session)).filter((e) => e.startsWith("save failed")).length >= n;
    await drawStroke(session, box);
    await waitFor(() => failures(1));
    await drawStroke(session, { ...box, y: box.y - 100 });
    await waitFor(() => failures(2));
    const told = (await consoleErrors(session)).filter((e) => e.startsWith(SAVE_ERROR));
    expect(told).toHaveLength(1);
    expect(told[0]!.length).toBeGreaterThan(SAVE_ERROR.length);
    expect(readFileSync(boardsFile(home), "utf8")).toBe(before);

    // Writable again: the next change writes every stroke, and a new failure is told again.
    chmodSync(folder, 0o700);
    await drawStroke(session, { ...box, y: box.y + 100 });
    await waitFor(() => strokeIds(readBoards(home)).length === 3);
    chmodSync(folder, 0o555);
    await drawStroke(session, { ...box, y: box.y + 200 });
    await waitFor(() => failures(3));
    expect((await consoleErrors(session)).filter((e) => e.startsWith(SAVE_ERROR))).toHaveLength(2);
    chmodSync(folder, 0o700);
  });

  it("first start writes a fresh board after the autosave wait", async () => {
    const home = dataHome();
    await start(home);
    const doc = (await waitFor(() => readBoards(home)))!;
    expect(doc).toMatchObject({ version: 1, theme: "light", current: 0 });
    expect(doc.pages).toEqual([{ id: expect.any(String), background: "plain", items: [] }]);
  });

  it("a stroke survives a restart", async () => {
    const { home, session: first } = await drawOnFreshBoard();
    const ids = await waitFor(() => {
      const found = strokeIds(readBoards(home));
      return found.length === 1 ? found : undefined;
    });
    await stop(first);

    const stored = fileMark(boardsFile(home));
    await start(home);
    // The restarted board loads the stroke and writes it back with its autosave.
    await nextSave(boardsFile(home), stored);
    expect(strokeIds(readBoards(home))).toEqual(ids);
  });

  it("a stroke finished just before the window closes is kept", async () => {
    const { home, session } = await drawOnFreshBoard();
    // Closed as soon as the page has the stroke (Undo takes it back), within the autosave's
    // wait after it: the close itself must hand the stroke over.
    await session.waitFor(() =>
      session.execute<boolean>(
        `return document.querySelector('button[aria-label="Undo"]')?.disabled === false;`,
      ),
    );
    await stop(session);
    expect(strokeIds(readBoards(home))).toHaveLength(1);
  });

  it.each([
    { name: "null", odd: "null" },
    { name: "a number", odd: "7" },
  ])(
    "a stored note that is $name shows with its pager, refuses a stroke with a toast and stays as stored",
    async ({ odd }) => {
      const home = dataHome();
      mkdirSync(join(home, APP_FOLDER), { recursive: true });
      const stored =
        `{"version":1,"theme":"light","current":1,"pages":[{"id":"first","background":"plain",` +
        `"items":[]},${odd}],"setupSkipped":true}`;
      writeFileSync(boardsFile(home), stored);
      const written = fileMark(boardsFile(home));
      const session = await start(home);
      const pager = () =>
        session.execute<string>(`return document.querySelector(".pager")?.textContent ?? ""`);
      await waitFor(async () => (await pager()) === "Note 2 of 2");

      await drawStroke(session, await canvasBox(session));
      const toast = await waitFor(() =>
        session.execute<string | null>(
          `return document.querySelector(".toast")?.textContent ?? null`,
        ),
      );
      expect(toast).toBe("This note can't be changed: it is kept as it was stored");
      // The autosave after start has written the loaded document back, byte for byte; the refused
      // stroke changed nothing in it (the later save below shows that note as stored, too).
      await nextSave(boardsFile(home), written);
      expect(readFileSync(boardsFile(home), "utf8")).toBe(stored);

      // The other note is still within reach and takes strokes.
      await session.click(await session.find('button[aria-label="Previous note"]'));
      await waitFor(async () => (await pager()) === "Note 1 of 2");
      await drawStroke(session, await canvasBox(session));
      const saved = await waitFor(() => {
        const text = readFileSync(boardsFile(home), "utf8");
        return text.includes('"kind":"pen"') ? text : undefined;
      });
      expect(saved).toContain(`}]},${odd}],"setupSkipped":true}`);
    },
  );

  it.each([
    {
      name: "a stored version-2 text",
      old: '{"version":2,"pages":[{"id":"from-a-newer-app","items":[]}]}',
    },
    {
      // A board file it could never save again: its document would take no new stroke.
      name: "a document nested past 127 levels",
      old: `{"version":1,"pages":[{"id":"deep","items":[]}],"later":${"[".repeat(127)}${"]".repeat(127)}}`,
    },
  ])("$name survives the fresh start beside the new board", async ({ old }) => {
    const home = dataHome();
    mkdirSync(join(home, APP_FOLDER), { recursive: true });
    writeFileSync(boardsFile(home), old);
    await start(home);
    const fresh = (await waitFor(() => {
      const doc = readBoards(home);
      return doc?.version === 1 && !JSON.stringify(doc).includes('"deep"') ? doc : undefined;
    }))!;
    expect(fresh.pages).toHaveLength(1);
    const copies = readdirSync(join(home, APP_FOLDER)).filter((n) =>
      /^boards\.unreadable-.*\.json$/.test(n),
    );
    expect(copies).toHaveLength(1);
    expect(readFileSync(join(home, APP_FOLDER, copies[0]!), "utf8")).toBe(old);
    expect(existsSync(boardsFile(home))).toBe(true);
  });
});
