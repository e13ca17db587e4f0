// The board API client in Chromium against a real HTTPS server on loopback, reached as the
// production API host.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { waitFor } from "../functional/webdriver";
import { setUpBoardApiPage, type BoardServer, type Fault } from "./board-server";

const KEY = "ABCD-EFGH-IJKL-MNOP";
const bp = setUpBoardApiPage();
let srv: BoardServer;
beforeAll(() => {
  srv = bp.server;
});

beforeEach(() => {
  srv.reset();
  srv.keys.set(KEY, { schoolName: "Hill School", classId: null, classes: [] });
});

type Outcome = { ok: true; value: unknown } | { ok: false; kind: string; message: string };

/** Runs one client call in the page: `op` names the export, `args` its arguments. */
function call(op: string, ...args: unknown[]): Promise<Outcome> {
  return bp.page.evaluate(
    async ([op, args]) => {
      const m = (await window.__load("/web/services/boardApi.ts")) as Record<
        string,
        (...a: unknown[]) => Promise<unknown>
      >;
      try {
        return { ok: true as const, value: await m[op]!(...args) };
      } catch (e) {
        const err = e as Error;
        return { ok: false as const, kind: err.constructor.name, message: err.message };
      }
    },
    [op, args] as const,
  );
}

const log = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    t: 1000 + i,
    add: [{ id: `s${i}`, kind: "pen" }],
    del: [],
  }));

describe("board API client", () => {
  it("GET carries only the key; POST the key and a JSON body; no cookies", async () => {
    expect(await call("fetchBoardInfo", KEY)).toEqual({
      ok: true,
      value: { schoolName: "Hill School", classId: null, classes: [] },
    });
    expect(await call("linkClass", KEY, 42)).toEqual({ ok: true, value: { ok: true } });
    const [get, post] = srv.requests;
    expect(get).toMatchObject({ method: "GET", path: "/v2/board/me", body: "" });
    expect(get!.headers["x-board-key"]).toBe(KEY);
    expect(get!.headers["content-type"]).toBeUndefined();
    expect(post).toMatchObject({ method: "POST", path: "/v2/board/link", json: { classId: 42 } });
    expect(post!.headers["content-type"]).toBe("application/json");
    for (const r of srv.requests) expect(r.headers.cookie).toBeUndefined();
  });

  it.each<{ name: string; fault: Fault; kind: string; message: string }>([
    {
      name: "401 with an error body",
      fault: { status: 401, body: '{"error":"revoked"}' },
      kind: "InvalidKeyError",
      message: "That key isn't valid. Check it and try again.",
    },
    {
      name: "500 with an error text",
      fault: { status: 500, body: '{"error":"Database down"}' },
      kind: "BoardApiError",
      message: "Database down",
    },
    {
      name: "500 without JSON",
      fault: { status: 500, body: "<h1>oops</h1>" },
      kind: "BoardApiError",
      message: "Something went wrong (500)",
    },
    {
      name: "503 with a null error",
      fault: { status: 503, body: '{"error":null}' },
      kind: "BoardApiError",
      message: "Something went wrong (503)",
    },
    {
      name: "an error text that echoes the key",
      fault: { status: 400, body: `{"error":"bad key ${KEY}"}` },
      kind: "BoardApiError",
      message: "bad key [board key]",
    },
  ])("$name fails with $kind", async ({ fault, kind, message }) => {
    srv.fault = () => fault;
    expect(await call("fetchBoardInfo", KEY)).toEqual({ ok: false, kind, message });
  });

  it.each<{ name: string; fault: Fault }>([
    { name: "a connection reset mid-body", fault: { reset: true } },
    { name: "an answer that never comes, past the time limit", fault: { hang: true } },
  ])("$name fails as a general error without the key", async ({ fault }) => {
    srv.fault = () => fault;
    const out = await call("sendPageLog", KEY, { id: "n1", log: log(3) }, { timeoutMs: 1500 });
    expect(out).toMatchObject({ ok: false, kind: "BoardApiError" });
    expect(JSON.stringify(out)).not.toContain(KEY);
  });

  it.each([
    { name: "a 200 with an empty body", fault: { status: 200, body: "" } as Fault },
    { name: "a 200 that is not JSON", fault: { garbage: true } as Fault },
  ])("$name answers an empty object", async ({ fault }) => {
    srv.fault = () => fault;
    expect(await call("linkClass", KEY, 1)).toEqual({ ok: true, value: {} });
  });

  it("an empty or absent log sends nothing and answers null", async () => {
    expect(await call("sendPageLog", KEY, { id: "n1", log: [] })).toEqual({
      ok: true,
      value: null,
    });
    expect(await call("sendPageLog", KEY, { id: "n1" })).toEqual({ ok: true, value: null });
    expect(srv.requests).toEqual([]);
  });

  it("201 entries go as 200 and 1, with one sentAt per request, answering the last t", async () => {
    const before = Date.now();
    expect(await call("sendPageLog", KEY, { id: "n1", log: log(201) })).toEqual({
      ok: true,
      value: 1200,
    });
    const batches = srv.inkBatches();
    expect(batches.map((b) => [b.pageId, b.events.length, b.events[0]!.t])).toEqual([
      ["n1", 200, 1000],
      ["n1", 1, 1200],
    ]);
    expect(batches[0]!.events).toEqual(log(201).slice(0, 200));
    expect(batches[0]!.sentAt).toBeGreaterThanOrEqual(before);
    expect(batches[1]!.sentAt).toBeGreaterThanOrEqual(batches[0]!.sentAt);
    expect(Object.keys(srv.requests[0]!.json as object)).toEqual(["pageId", "events", "sentAt"]);
  });

  it("400 entries whose second request fails: the error, then all 400 again", async () => {
    srv.fault = (r) =>
      srv.requests.length === 1 && r.path === "/v2/board/ink" ? { status: 502 } : undefined;
    expect(await call("sendPageLog", KEY, { id: "n1", log: log(400) })).toEqual({
      ok: false,
      kind: "BoardApiError",
      message: "Something went wrong (502)",
    });
    expect(await call("sendPageLog", KEY, { id: "n1", log: log(400) })).toEqual({
      ok: true,
      value: 1399,
    });
    expect(
      srv.requests.map((r) => [r.outcome, (r.json as { events: unknown[] }).events.length]),
    ).toEqual([
      [200, 200],
      [502, 200],
      [200, 200],
      [200, 200],
    ]);
  });

  // Far longer than reading the cap takes, so only the cap can end a flood in time.
  const FLOOD_LIMIT_MS = 30_000;
  const CAP_TEXT = "The board API's answer is larger than 512 KiB";
  const padded = (bytes: number) =>
    JSON.stringify({ schoolName: "S", classes: [], pad: "x".repeat(bytes) });

  it.each<{ name: string; fault: Fault; timeoutMs: number; message: string }>([
    {
      name: "a body that never ends stops at the cap",
      fault: { flood: true },
      timeoutMs: FLOOD_LIMIT_MS,
      message: CAP_TEXT,
    },
    {
      name: "a declared length past the cap is refused unread",
      fault: { status: 200, body: padded(600 * 1024) },
      timeoutMs: FLOOD_LIMIT_MS,
      message: CAP_TEXT,
    },
    {
      name: "an error body past the cap",
      fault: { status: 500, body: padded(600 * 1024) },
      timeoutMs: FLOOD_LIMIT_MS,
      message: CAP_TEXT,
    },
    {
      name: "a body dripped slower than the time limit",
      fault: { drip: true },
      timeoutMs: 1500,
      message: "No answer from the board API within 1.5 s",
    },
  ])("$name: a general error, and the read stops", async ({ fault, timeoutMs, message }) => {
    srv.fault = () => fault;
    expect(await call("fetchBoardInfo", KEY, { timeoutMs })).toEqual({
      ok: false,
      kind: "BoardApiError",
      message,
    });
    const streamed = srv.requests[0]!.streamed;
    if (streamed) await waitFor(() => streamed.closedAt !== undefined, 10_000);
  });

  it("an ink upload whose answer never ends fails at the cap, and the next batch is not sent", async () => {
    srv.fault = () => ({ flood: true });
    expect(
      await call("sendPageLog", KEY, { id: "n1", log: log(250) }, { timeoutMs: FLOOD_LIMIT_MS }),
    ).toEqual({ ok: false, kind: "BoardApiError", message: CAP_TEXT });
    expect(srv.requests.length).toBe(1);
  });

  it("an answer just under the cap is read whole", async () => {
    srv.fault = () => ({ status: 200, body: padded(500 * 1024) });
    expect(await call("fetchBoardInfo", KEY)).toEqual({
      ok: true,
      value: { schoolName: "S", classId: null, classes: [] },
    });
  });
});
