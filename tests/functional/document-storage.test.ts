// The real window keeps its board in "boards.json": written after start, kept across restarts,
// and a change made just before the window closes is not lost.
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it, type TestContext } from "vitest";
import { Session, waitFor } from "./webdriver";

const APP_FOLDER = "com.brenlow.inkora";
// Strokes need the board canvas; an entry that mounts none yet skips those cases, visibly.
const NO_CANVAS = "the page mounts no board canvas";

let homes: string[] = [];
let sessions: Session[] = [];

afterEach(async () => {
  for (const s of sessions) await s.close().catch(() => {});
  for (const h of homes) rmSync(h, { recursive: true, force: true });
  sessions = [];
  homes = [];
});

function dataHome(): string {
  const home = mkdtempSync(join(tmpdir(), "inkora-doc-"));
  homes.push(home);
  return home;
}

const boardsFile = (home: string) => join(home, APP_FOLDER, "boards.json");

async function start(home: string): Promise<Session> {
  const session = await Session.launch({ env: { XDG_DATA_HOME: home } });
  sessions.push(session);
  return session;
}

async function stop(session: Session): Promise<void> {
  sessions = sessions.filter((s) => s !== session);
  await session.close();
}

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

type Box = { x: number; y: number; w: number; h: number };

/** The board canvas's box, once the loaded board has been saved (so it has been drawn). */
function canvasBox(session: Session): Promise<Box | null> {
  return session.execute<Box | null>(
    `const c = document.querySelector("canvas");
     if (!c) return null;
     const r = c.getBoundingClientRect();
     return { x: r.left, y: r.top, w: r.width, h: r.height };`,
  );
}

/** Draws one pen stroke across the middle of the board canvas, as a mouse would. */
async function drawStroke(session: Session, rect: Box): Promise<void> {
  const y = Math.round(rect.y + rect.h / 2);
  const x0 = Math.round(rect.x + rect.w / 3);
  await session.pointer([
    { type: "pointerMove", x: x0, y },
    { type: "pointerDown", button: 0 },
    ...Array.from({ length: 8 }, (_, i) => ({
      type: "pointerMove" as const,
      x: x0 + (i + 1) * 20,
      y: y + (i % 2) * 6,
      duration: 16,
    })),
    { type: "pointerUp", button: 0 },
  ]);
}

/** A fresh home whose first board is saved, with one stroke drawn on it; skips without a canvas. */
async function drawOnFreshBoard(ctx: TestContext): Promise<{ home: string; session: Session }> {
  const home = dataHome();
  const session = await start(home);
  await waitFor(() => readBoards(home));
  const box = await canvasBox(session);
  if (!box) ctx.skip(NO_CANVAS);
  await drawStroke(session, box);
  return { home, session };
}

describe.skipIf(!process.env.INKORA_BIN)("the board file of the real window", () => {
  it("first start writes a fresh board after the autosave wait", async () => {
    const home = dataHome();
    await start(home);
    const doc = (await waitFor(() => readBoards(home)))!;
    expect(doc).toMatchObject({ version: 1, theme: "light", current: 0 });
    expect(doc.pages).toEqual([{ id: expect.any(String), background: "plain", items: [] }]);
  });

  it("a stroke survives a restart", async (ctx) => {
    const { home, session: first } = await drawOnFreshBoard(ctx);
    const ids = await waitFor(() => {
      const found = strokeIds(readBoards(home));
      return found.length === 1 ? found : undefined;
    });
    await stop(first);

    await start(home);
    // The restarted board loads the stroke and writes it back with its autosave.
    await new Promise((r) => setTimeout(r, 1500));
    expect(strokeIds(readBoards(home))).toEqual(ids);
  });

  it("a stroke finished 100 ms before the window closes is kept", async (ctx) => {
    const { home, session } = await drawOnFreshBoard(ctx);
    await new Promise((r) => setTimeout(r, 100));
    await stop(session);
    expect(strokeIds(readBoards(home))).toHaveLength(1);
  });

  it("a stored version-2 text survives the fresh start beside the new board", async () => {
    const home = dataHome();
    const old = '{"version":2,"pages":[{"id":"from-a-newer-app","items":[]}]}';
    mkdirSync(join(home, APP_FOLDER), { recursive: true });
    writeFileSync(boardsFile(home), old);
    await start(home);
    const fresh = (await waitFor(() => {
      const doc = readBoards(home);
      return doc?.version === 1 ? doc : undefined;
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
