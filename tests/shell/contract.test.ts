// The page's end of the contract: its copy of the table is the table, and its client lets through
// only the calls the table declares (the @ts-expect-error lines fail the build when they compile).
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  call,
  callWithText,
  injectedBridge,
  type CommandAnswer,
  type PageBridge,
} from "../../shell/js/client";
import * as contract from "../../shell/js/contract";

const table: unknown = JSON.parse(
  readFileSync(new URL("../../config/contract.json", import.meta.url), "utf8"),
);

// The table as both ends carry it: without the "//" keys that explain it.
function withoutComments(v: unknown): unknown {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return v;
  return Object.fromEntries(
    Object.entries(v)
      .filter(([k]) => k !== "//")
      .map(([k, w]) => [k, withoutComments(w)]),
  );
}

function recording(answer: unknown = null) {
  const calls: unknown[][] = [];
  const bridge: PageBridge = {
    invoke: async (...a) => (calls.push(a), answer),
  };
  return { bridge, calls };
}

afterEach(() => vi.unstubAllGlobals());

describe("the page's copy of the table", () => {
  it("is the table, key order (the order arguments are read in) included", () => {
    // Stale: run make contract. A module lists its exports in name order: the table's order is
    // taken from the table.
    const parts = Object.keys(withoutComments(table) as object);
    const copy = Object.fromEntries(
      parts.map((k) => [k, (contract as Record<string, unknown>)[k]]),
    );
    expect(JSON.stringify(copy)).toBe(JSON.stringify(withoutComments(table)));
    expect(Object.keys(contract).sort()).toEqual([...parts].sort());
  });
});

describe("the typed client", () => {
  it("hands the name and arguments over as given, an empty object where none", async () => {
    const { bridge, calls } = recording("/p.png");
    expect(await call(bridge, "save_png", { fileName: "a", dataBase64: "b" })).toBe("/p.png");
    await call(bridge, "load_boards");
    expect(calls).toEqual([
      ["save_png", { fileName: "a", dataBase64: "b" }],
      ["load_boards", {}],
    ]);
  });

  it("sends a text in parts where the bridge can, joined where it cannot", async () => {
    const { bridge, calls } = recording();
    await callWithText(bridge, "save_boards", {}, "data", ["{", "}"]);
    const parts = vi.fn(async () => null);
    await callWithText({ ...bridge, invokeText: parts }, "save_boards", {}, "data", ["{", "}"]);
    expect(calls).toEqual([["save_boards", { data: "{}" }]]);
    expect(parts).toHaveBeenCalledWith("save_boards", {}, "data", ["{", "}"]);
  });

  it("finds the bridge under the table's global only", () => {
    const { bridge } = recording();
    vi.stubGlobal("window", { __INKORA__: bridge });
    expect(injectedBridge()).toBe(bridge);
    vi.stubGlobal("window", { __inkora__: bridge });
    expect(injectedBridge()).toBeUndefined();
  });
});

// Compiled by tsc with the page (never run): what the table does not declare does not compile.
export function typeChecks(b: PageBridge) {
  // @ts-expect-error a name the table lacks
  void call(b, "save_pngs", { fileName: "a", dataBase64: "b" });
  // @ts-expect-error an argument missing
  void call(b, "save_png", { fileName: "a" });
  // @ts-expect-error an argument of the wrong type
  void call(b, "save_boards", { data: 5 });
  // @ts-expect-error arguments where the command takes none
  void call(b, "update_install", { x: 1 });
  // @ts-expect-error a command with arguments called without them
  void call(b, "update_fetch");
  // @ts-expect-error the text key of another command
  void callWithText(b, "save_boards", {}, "endpoint", []);
  void call(b, "plugin:window|set_fullscreen", { label: "main", value: true });
  const answers: [
    CommandAnswer<"load_boards">,
    CommandAnswer<"update_fetch">,
    CommandAnswer<"plugin:window|is_fullscreen">,
  ] = ["", { version: "1", notes: null }, true];
  // @ts-expect-error update_fetch answers version and notes, never a bare text
  const wrong: CommandAnswer<"update_fetch"> = "1.0";
  return [answers, wrong];
}
