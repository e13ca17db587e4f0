// The stored board asked for as the page's scripts start: the load takes that answer once, from the
// page's own bridge only, and reports its failure as its own.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellBridge } from "../../web/host/bridge";
import { testSaver } from "./saver-fixture";

const board = '{"version":1,"current":0,"pages":[{"id":"a","background":"grid","items":[]}]}';

// A page whose injected bridge answers each load with the next of `answers`.
async function pageWith(answers: (() => Promise<unknown>)[]) {
  const calls: string[] = [];
  const bridge: ShellBridge = {
    invoke: (name) => {
      calls.push(name);
      return answers.shift()?.() ?? Promise.resolve(null);
    },
  };
  vi.stubGlobal("window", { __INKORA__: bridge });
  vi.resetModules();
  const early = await import("../../web/host/earlyLoad");
  const storage = await import("../../web/document/storage");
  const { shellStore } = await import("../../web/host/store");
  return { bridge, calls, early, storage: { ...storage, shellStore } };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.resetModules();
});

describe("the load asked for at start", () => {
  it("is asked once as the module starts, and taken by the first load only", async () => {
    const { bridge, calls, storage } = await pageWith([
      async () => board,
      async () => board.replace('"a"', '"b"'),
    ]);
    expect(calls).toEqual(["load_boards"]);
    const store = storage.shellStore(bridge);
    await expect(store.read()).resolves.toBe(board);
    expect(calls).toEqual(["load_boards"]);
    // A later load reads the file again.
    await expect(store.read()).resolves.toContain('"b"');
    expect(calls).toEqual(["load_boards", "load_boards"]);
  });

  it("is not the answer of another bridge's load", async () => {
    const { calls, early, storage } = await pageWith([async () => board]);
    const other: ShellBridge = { invoke: async () => null };
    expect(early.takeEarlyLoad(other)).toBeUndefined();
    await expect(storage.shellStore(other).read()).resolves.toBeNull();
    expect(calls).toEqual(["load_boards"]);
  });

  it("fails as the load's own failure: a fresh document, reported once", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { bridge, storage } = await pageWith([() => Promise.reject("disk gone")]);
    // The failure is held, not unhandled, while nothing has taken it yet.
    await new Promise((r) => setTimeout(r, 0));
    const doc = await storage.loadDocumentFrom(testSaver(storage.shellStore(bridge)));
    expect(doc.pages).toHaveLength(1);
    expect(error).toHaveBeenCalledWith("load failed", "disk gone");
  });

  it("is not asked in a plain browser", async () => {
    vi.stubGlobal("window", {});
    vi.resetModules();
    const early = await import("../../web/host/earlyLoad");
    expect(early.takeEarlyLoad({ invoke: async () => null })).toBeUndefined();
  });
});
