// Nothing is lost on a failing network: 10,000 entries on 5 notes and 2 deleted notes go to a
// board API that fails every third request, resets connections mid-body, answers garbage and
// 500s and lets one request hang past the time limit, while the teacher keeps drawing.
import type { ConsoleMessage } from "playwright-core";
import { beforeAll, expect, it } from "vitest";
import { setUpBoardApiPage, type BoardServer, type Fault } from "./board-server";

const KEY = "FAUL-TYKE-Y000-0042";
// Short, so the hanging request costs the test little; the application uses a minute.
const LIMIT_MS = 1500;
// Runs before giving up: with a third of requests failing, each run moves a few batches.
const MAX_RUNS = 400;

const bp = setUpBoardApiPage();
let srv: BoardServer;
beforeAll(() => {
  srv = bp.server;
});

type SyncPage = {
  setUp(key: string, notes: number[], deleted: number[]): void;
  draw(note: number, n: number): void;
  tick(timeoutMs: number): Promise<void>;
  logs(): { pages: Record<string, string[]>; deleted: Record<string, string[]>; linked: boolean };
};
const page = <T>(fn: (m: SyncPage, arg: never) => T | Promise<T>, arg?: unknown): Promise<T> =>
  bp.page.evaluate(
    async ([src, arg]) => {
      const m = (await window.__load("/tests/e2e/sync-page.ts")) as unknown as SyncPage;
      return new Function("m", "arg", `return (${src})(m, arg)`)(m, arg);
    },
    [fn.toString(), arg] as const,
  ) as Promise<T>;

it(
  "every entry reaches the board API, each note's in order, and every log ends empty",
  { timeout: 300_000 },
  async () => {
    srv.keys.set(KEY, { schoolName: "Hill School", classes: [] });
    const seen: string[] = [];
    const onConsole = (m: ConsoleMessage) => seen.push(m.text());
    bp.page.on("console", onConsole);

    let n = 0;
    let hung = false;
    srv.fault = (r) => {
      if (r.path !== "/v2/board/ink") return undefined;
      n++;
      if (!hung && n === 5) {
        hung = true;
        return { hang: true };
      }
      const faults: Fault[] = [
        { status: 500, body: "<html>Bad gateway</html>" },
        { reset: true },
        { status: 500, body: JSON.stringify({ error: `key ${KEY} is over its quota` }) },
        { garbage: true },
      ];
      return n % 3 === 0 ? faults[(n / 3) % faults.length] : undefined;
    };

    await page((m, key: string) => m.setUp(key, [2000, 2000, 2000, 2000, 2000], [150, 80]), KEY);
    const before = await page((m) => m.logs());
    const drawn: Record<string, string[]> = {};
    let runs = 0;
    for (; runs < MAX_RUNS; runs++) {
      // Strokes keep coming while the uploads fail, with the same time as the last entry.
      if (runs % 7 === 3) await page((m, note: number) => m.draw(note, 3), runs % 5);
      await page((m, ms: number) => m.tick(ms), LIMIT_MS);
      const now = await page((m) => m.logs());
      if (
        Object.values(now.pages).every((l) => l.length === 0) &&
        Object.keys(now.deleted).length === 0
      )
        break;
    }
    bp.page.off("console", onConsole);
    expect(runs).toBeLessThan(MAX_RUNS);
    expect(hung).toBe(true);

    // What the board API accepted, per note, in arrival order.
    const received = new Map<string, string[]>();
    for (const b of srv.inkBatches()) {
      const list = received.get(b.pageId) ?? [];
      for (const e of b.events as unknown as { add: { id: string }[] }[]) list.push(e.add[0]!.id);
      received.set(b.pageId, list);
    }
    const expected = { ...before.pages, ...before.deleted };
    for (const r of srv.requests) {
      const body = r.json as { pageId: string; events: { add: { id: string }[] }[] } | undefined;
      if (!body) continue;
      for (const e of body.events) {
        if (e.add[0]!.id.includes("-late")) (drawn[body.pageId] ??= []).push(e.add[0]!.id);
      }
    }
    for (const [id, ids] of Object.entries(expected)) {
      const got = received.get(id) ?? [];
      // First arrivals, in order, are the log in order; repeats are resent batches.
      const first = [...new Set(got)].filter((x) => !x.includes("-late"));
      expect(first, id).toEqual(ids);
    }
    // The strokes drawn meanwhile arrived too, though stamped like entries already sent.
    for (const [id, ids] of Object.entries(drawn)) {
      for (const x of ids) expect(received.get(id), x).toContain(x);
    }
    expect(Object.keys(drawn).length).toBeGreaterThan(0);
    expect(srv.requests.some((r) => r.outcome === "reset")).toBe(true);

    expect(seen.filter((t) => t.startsWith("board sync will retry")).length).toBeGreaterThan(0);
    expect(seen.join("\n")).not.toContain(KEY);
  },
);
