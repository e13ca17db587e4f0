import { describe, expect, it, vi } from "vitest";
import type { BoardDocument, InkLogEntry, Item, Page } from "../../web/document/model";
import type { RequestOptions } from "../../web/services/boardApi";
import { appendLogEntry } from "../../web/services/inkLog";
import { syncOnce, type SyncContext } from "../../web/services/sync";
import { dot } from "../support/items";

const KEY = "K3Y-SECRET-0042";
const link = { key: KEY, classId: 7, label: "Standard 5 A", schoolName: "Hill School" };

const entries = (n: number, t0 = 1000): InkLogEntry[] =>
  Array.from({ length: n }, (_, i) => ({ t: t0 + i, add: [dot(`s${t0 + i}`)], del: [] }));
const page = (id: string, log?: InkLogEntry[], items: Item[] = []): Page =>
  log ? { id, background: "plain", items, log } : { id, background: "plain", items };
const doc = (pages: Page[], extra: Partial<BoardDocument> = {}): BoardDocument => ({
  version: 1,
  theme: "light",
  current: 0,
  pages,
  board: link,
  ...extra,
});

interface Sent {
  pageId: string;
  events: InkLogEntry[];
}

/** A document holder as the application component has it, and a scripted board API. */
function harness(
  start: BoardDocument,
  answer: (n: number, body: Sent) => Response | Promise<Response> = () => json(200, {}),
) {
  const box = { doc: start };
  const sent: Sent[] = [];
  const warnings: string[][] = [];
  const fetch = vi.fn(async (_url: string, init?: RequestInit) => {
    const body = JSON.parse(String(init?.body)) as Sent;
    sent.push(body);
    return answer(sent.length, body);
  });
  const request: RequestOptions = {
    base: "https://board.test",
    fetch: fetch as unknown as typeof globalThis.fetch,
  };
  const ctx: SyncContext = {
    latest: () => box.doc,
    updateDoc: (change) => {
      box.doc = change(box.doc);
    },
    syncing: { current: false },
    warn: (text, detail) => warnings.push([text, detail]),
    request,
  };
  return { box, sent, warnings, ctx };
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

describe("syncOnce", () => {
  it.each([
    { name: "never linked", d: doc([page("a", entries(3))], { board: undefined }) },
    { name: "linked, every log empty and nothing deleted", d: doc([page("a", []), page("b")]) },
  ])("makes no request when $name", async ({ d }) => {
    const h = harness(d);
    await syncOnce(h.ctx);
    expect(h.sent).toEqual([]);
    expect(h.box.doc).toBe(d);
  });

  it("sends two notes of 3 and 250 entries as 3, 200 and 50, and empties both logs", async () => {
    const h = harness(doc([page("a", entries(3)), page("b", entries(250, 5000))]));
    await syncOnce(h.ctx);
    expect(h.sent.map((s) => [s.pageId, s.events.length])).toEqual([
      ["a", 3],
      ["b", 200],
      ["b", 50],
    ]);
    expect(h.box.doc.pages.map((p) => p.log)).toEqual([[], []]);
    expect(h.ctx.syncing.current).toBe(false);
  });

  it("a 401 on the second note: the first stays trimmed, the link goes, logs and deleted stay", async () => {
    const deleted = [page("gone", entries(2, 9000))];
    const h = harness(
      doc([page("a", entries(3)), page("b", entries(4, 5000))], { deleted }),
      (n) => (n === 2 ? json(401, { error: "nope" }) : json(200, {})),
    );
    await syncOnce(h.ctx);
    expect(h.box.doc.board).toBeUndefined();
    expect(h.box.doc.setupSkipped).toBe(false);
    expect(h.box.doc.pages[0]!.log).toEqual([]);
    expect(h.box.doc.pages[1]!.log).toHaveLength(4);
    expect(h.box.doc.deleted).toBe(deleted);
    expect(h.warnings).toEqual([]);
  });

  it.each(["a\u0000b", "line\nbreak", "smile \u{1F600}"])(
    "a stored key %j that no request can carry is sent as none, so the refusal unlinks",
    async (key) => {
      const h = harness(doc([page("a", entries(3))], { board: { ...link, key } }));
      // Header values are checked as a browser checks them; the board API refuses an empty key.
      h.ctx.request = {
        ...h.ctx.request,
        fetch: (async (_url: string, init?: RequestInit) => {
          const sent = new Headers(init?.headers).get("X-Board-Key");
          return sent === "" ? json(401, { error: "no key" }) : json(200, {});
        }) as typeof globalThis.fetch,
      };
      await syncOnce(h.ctx);
      expect(h.box.doc.board).toBeUndefined();
      expect(h.box.doc.setupSkipped).toBe(false);
      expect(h.warnings).toEqual([]);
    },
  );

  it("any other failure warns without the key and the next run sends only what was not taken", async () => {
    const start = doc([page("a", entries(3)), page("b", entries(201, 5000))]);
    const h = harness(start, (n) =>
      n === 3 ? json(500, { error: `bad key ${KEY} in request` }) : json(200, {}),
    );
    await syncOnce(h.ctx);
    expect(h.warnings).toEqual([["board sync will retry", "bad key [board key] in request"]]);
    expect(h.box.doc.board).toBe(link);
    expect(h.box.doc.pages[0]!.log).toEqual([]);
    // The note that failed partway keeps only the refused batch: a flaky link that refuses every
    // few requests still moves a long log forward.
    expect(h.box.doc.pages[1]!.log).toEqual([start.pages[1]!.log![200]]);
    await syncOnce(h.ctx);
    expect(h.sent.slice(3).map((s) => [s.pageId, s.events.length])).toEqual([["b", 1]]);
    expect(h.box.doc.pages[1]!.log).toEqual([]);
  });

  it("keeps entries appended while their note is sent, even with the same or an earlier time", async () => {
    const log = entries(3);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const h = harness(doc([page("a", log)]), async () => {
      await gate;
      return json(200, {});
    });
    const run = syncOnce(h.ctx);
    // While the request waits: a second run does nothing, and two strokes land, one stamped like
    // the last sent entry and one behind it (a clock set back).
    await syncOnce(h.ctx);
    const same: InkLogEntry = { t: log[2]!.t, add: [dot("x")], del: [] };
    const earlier: InkLogEntry = { t: log[0]!.t - 500, add: [dot("y")], del: [] };
    h.ctx.updateDoc((d) => ({
      ...d,
      pages: [{ ...d.pages[0]!, log: [...d.pages[0]!.log!, same, earlier] }],
    }));
    release();
    await run;
    expect(h.sent).toHaveLength(1);
    expect(h.box.doc.pages[0]!.log).toEqual([same, earlier]);
  });

  it("a note deleted while its log is sent keeps those entries in its deleted copy", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const h = harness(doc([page("a", entries(2), [dot("k")]), page("b")]), async () => {
      await gate;
      return json(200, {});
    });
    const run = syncOnce(h.ctx);
    h.ctx.updateDoc((d) => {
      const gone = d.pages[0]!;
      const log = appendLogEntry(gone.log, gone.items, [], 2000);
      return { ...d, pages: [d.pages[1]!], deleted: [{ ...gone, items: [], log }] };
    });
    release();
    await run;
    expect(h.box.doc.deleted).toHaveLength(1);
    expect(h.box.doc.deleted![0]!.log!.map((e) => e.t)).toEqual([1000, 1001, 2000]);
  });

  it("sends deleted copies after the notes and drops each one once empty, without a request for an empty one", async () => {
    const d = doc([page("a", entries(1))], {
      deleted: [page("x", []), page("y", entries(2, 7000)), page("z")],
    });
    const h = harness(d);
    await syncOnce(h.ctx);
    expect(h.sent.map((s) => s.pageId)).toEqual(["a", "y"]);
    expect(h.box.doc.deleted).toEqual([]);
  });
});
