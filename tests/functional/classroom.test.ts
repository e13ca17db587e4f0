// The classroom link in the real window: the first upload comes with the real 60 s tick, and a
// window killed mid-upload loses nothing: the next start sends what its stored logs still hold.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { hostBoardEnv, startBoardServer, type BoardServer } from "../e2e/board-server";
import { penStroke } from "../support/items";
import { processAlive, Session, waitFor } from "./webdriver";

const KEY = "WIND-OWKE-Y000-0007";
const NOTES = [400, 400, 400, 400, 400];
const DELETED = [60, 40];
// Slow enough that the kill lands while later notes are still waiting.
const BATCH_DELAY_MS = 700;
// The first run comes one interval after the page mounts, never at start.
const SYNC_INTERVAL_MS = 60_000;
const TICK_SLACK_MS = 45_000;

let srv: BoardServer;
let home: string;
beforeAll(async () => {
  srv = await startBoardServer();
  home = mkdtempSync(join(tmpdir(), "inkora-classroom-"));
});
afterAll(async () => {
  await srv?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

type Stored = {
  board?: { key: string };
  pages: { id: string; log?: { add: { id: string }[] }[] }[];
  deleted?: { id: string; log?: unknown[] }[];
};
const file = () => join(home, "com.brenlow.inkora", "boards.json");
const stored = (): Stored | undefined => {
  try {
    return JSON.parse(readFileSync(file(), "utf8")) as Stored;
  } catch {
    return undefined;
  }
};

function writeBoard() {
  const pen = (id: string) =>
    penStroke(id, [
      [1, 1, 0.5],
      [4, 6, 0.6],
    ]);
  const page = (id: string, n: number) => ({
    id,
    background: "plain",
    items: [],
    log: Array.from({ length: n }, (_, i) => ({
      t: Date.now() - 3_600_000 + i,
      add: [pen(`${id}-${i}`)],
      del: [],
    })),
  });
  const doc = {
    version: 1,
    theme: "light",
    current: 0,
    pages: NOTES.map((n, i) => page(`note${i}`, n)),
    deleted: DELETED.map((n, i) => page(`gone${i}`, n)),
    board: { key: KEY, classId: 3, label: "Standard 5 A", schoolName: "Hill School" },
  };
  mkdirSync(join(home, "com.brenlow.inkora"), { recursive: true });
  writeFileSync(file(), JSON.stringify(doc));
  return doc;
}

it("the setup screen: a refused key, Skip, Set up board, then a key tied to its class", async () => {
  const fresh = mkdtempSync(join(tmpdir(), "inkora-setup-"));
  srv.reset();
  srv.keys.set(KEY, {
    schoolName: "Hill School",
    classId: 3,
    classes: [{ id: 3, grade: "Std 5", section: "Div A", studentCount: 30 }],
  });
  const s = await Session.launch({
    env: { XDG_DATA_HOME: fresh, ...hostBoardEnv(srv) },
    skipSetup: false,
  });
  const text = (css: string) =>
    s.execute<string | null>(
      `return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`,
    );
  try {
    await s.waitFor(() => text(".setup h1"));
    const input = await s.find(".setup-input");
    await s.type(input, "WRONG-KEY");
    await s.click(await s.find(".setup-next"));
    await s.waitFor(
      async () => (await text(".setup-error")) === "That key isn't valid. Check it and try again.",
    );
    await s.click(await s.find(".setup-skip"));
    await s.waitFor(() => text(".app .pager"));
    const setUp = await s.execute<boolean>(
      `const b = [...document.querySelectorAll("button")].find((b) => b.textContent === "Set up board"); b?.click(); return !!b;`,
    );
    expect(setUp).toBe(true);
    await s.waitFor(() => text(".setup h1"));
    expect(await s.execute("return document.querySelector('.setup-input').value")).toBe("");
    await s.type(await s.find(".setup-input"), `  ${KEY} `);
    await s.click(await s.find(".setup-next"));
    await s.waitFor(() => text(".app .pager"));
    const boards = join(fresh, "com.brenlow.inkora", "boards.json");
    await waitFor(() => {
      try {
        return (
          (JSON.parse(readFileSync(boards, "utf8")) as { board?: unknown }).board !== undefined
        );
      } catch {
        return false;
      }
    });
    const saved = JSON.parse(readFileSync(boards, "utf8")) as { board: Record<string, unknown> };
    expect({ ...saved.board, key: undefined }).toEqual({
      key: undefined,
      classId: 3,
      label: "Standard 5 A",
      schoolName: "Hill School",
    });
    // Sealed at rest: the file holds no key as typed.
    expect(readFileSync(boards, "utf8")).not.toContain(KEY);
    expect(srv.requests.map((r) => [r.path, r.headers["x-board-key"]])).toEqual([
      ["/v2/board/me", "WRONG-KEY"],
      ["/v2/board/me", KEY],
    ]);
  } finally {
    await s.close();
    rmSync(fresh, { recursive: true, force: true });
  }
});

it(
  "uploads on the real tick, and after a SIGKILL mid-upload the next start resumes from the stored logs",
  { timeout: 420_000 },
  async () => {
    const doc = writeBoard();
    srv.reset();
    srv.keys.set(KEY, { schoolName: "Hill School", classId: 3, classes: [] });
    srv.fault = (r) => (r.path === "/v2/board/ink" ? { delayMs: BATCH_DELAY_MS } : undefined);
    const env = { XDG_DATA_HOME: home, ...hostBoardEnv(srv) };
    const started = Date.now();
    const first = await Session.launch({ env });
    const host = first.hostPid()!;
    try {
      await waitFor(() => srv.requests.length > 0, SYNC_INTERVAL_MS + TICK_SLACK_MS);
      expect(Date.now() - started).toBeGreaterThanOrEqual(SYNC_INTERVAL_MS - 1000);
      // Kill once the first note's trim is on disk and later notes still wait.
      await waitFor(() => {
        const d = stored();
        return d && d.pages[0]!.log!.length === 0 && d.pages[4]!.log!.length > 0;
      }, 60_000);
      process.kill(host, "SIGKILL");
      await waitFor(() => !processAlive(host), 10_000);
    } finally {
      await first.close();
    }
    const afterKill = stored()!;
    expect(afterKill.pages[4]!.log!.length).toBeGreaterThan(0);
    // The key is sealed at rest.
    expect(readFileSync(file(), "utf8")).not.toContain(KEY);

    const second = await Session.launch({ env });
    try {
      await waitFor(
        () => {
          const d = stored();
          return (
            d && d.pages.every((p) => (p.log ?? []).length === 0) && (d.deleted ?? []).length === 0
          );
        },
        SYNC_INTERVAL_MS + TICK_SLACK_MS + 60_000,
      );
      // Still linked: the host gave the page its key back, and the board API took it.
      expect(await second.execute("return !!document.querySelector('.app canvas')")).toBe(true);
    } finally {
      await second.close();
    }

    const received = new Map<string, string[]>();
    for (const b of srv.inkBatches()) {
      const list = received.get(b.pageId) ?? [];
      for (const e of b.events as unknown as { add: { id: string }[] }[]) list.push(e.add[0]!.id);
      received.set(b.pageId, list);
    }
    for (const p of [...doc.pages, ...doc.deleted]) {
      expect([...new Set(received.get(p.id))], p.id).toEqual(p.log.map((e) => e.add[0]!.id));
    }
    for (const r of srv.requests) expect(r.headers["x-board-key"]).toBe(KEY);
  },
);
