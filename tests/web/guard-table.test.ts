import { describe, expect, it } from "vitest";
import {
  keysInSource,
  parseFigures,
  selectFigures,
  summarise,
  table,
  verdict,
  type Summary,
} from "../../bench/guard-table.mjs";

const value = (median: number): Summary => ({
  kind: "value",
  min: median,
  median,
  max: median,
  rounds: 3,
  failed: 0,
});

describe("the guard's verdict on a figure", () => {
  it.each([
    ["10 % slower is not marked", value(110), value(100), true, 1.1, false],
    ["more than 10 % slower is marked", value(111), value(100), true, 1.11, true],
    ["faster is below 1", value(50), value(100), true, 0.5, false],
    ["fewer frames a second is worse", value(50), value(60), false, 1.2, true],
    ["more frames a second is better", value(66), value(60), false, 60 / 66, false],
    ["nothing hidden in either is even", value(0), value(0), true, 1, false],
    ["hidden where the base hid nothing is marked", value(16), value(0), true, Infinity, true],
  ] as const)("%s", (_, today, base, higherIsWorse, ratio, mark) => {
    const v = verdict(today, base, higherIsWorse);
    expect(v.ratio).toBeCloseTo(ratio, 6);
    expect(v.mark).toBe(mark);
  });

  it("holds nothing where either build has no figure", () => {
    for (const [today, base] of [
      [value(1), { kind: "n/a" }],
      [{ kind: "failed" }, value(1)],
    ] as [Summary, Summary][])
      expect(verdict(today, base)).toEqual({ ratio: null, mark: false });
  });
});

describe("a build's rounds of a figure", () => {
  it("gives the spread and the median", () => {
    expect(summarise([30, 10, 20])).toEqual({
      kind: "value",
      min: 10,
      median: 20,
      max: 30,
      rounds: 3,
      failed: 0,
    });
  });

  it("is n/a when the build lacks the hook, even where another round printed a number", () => {
    expect(summarise([null, null, null]).kind).toBe("n/a");
    expect(summarise([12, null]).kind).toBe("n/a");
  });

  it("is failed when no round gave figures, and keeps the rounds that did", () => {
    expect(summarise([], 3).kind).toBe("failed");
    expect(summarise([5], 2)).toMatchObject({ kind: "value", median: 5, failed: 2 });
  });
});

describe("FIGURES", () => {
  const keys = ["host.toDisk.settled20Ms", "host.toDisk.settled45Ms", "host.boardView.45Ms"];
  it.each([
    ["", keys],
    ["host.toDisk", keys.slice(0, 2)],
    ["host.toDisk.settled45Ms", [keys[1]]],
    ["host.boardView, host.toDisk.settled20Ms", [keys[0], keys[2]]],
  ])("%j picks %j", (value, picked) => {
    expect(selectFigures(value, keys)).toEqual({ keys: picked });
  });

  it("refuses a word that picks nothing", () => {
    expect(selectFigures("host.toDisk host.todisk", keys).error).toMatch(/host\.todisk/);
  });
});

describe("a bench's output", () => {
  it("reads the last guard-figures line, after whatever vitest writes before it", () => {
    const out = [
      "stdout | bench/x.bench.ts",
      'guard-figures {"a": 1}',
      '\u001b[22mguard-figures {"a": 2, "b": null}',
      " ✓ bench/x.bench.ts",
    ].join("\n");
    expect(parseFigures(out)).toEqual({ figures: { a: 2, b: null } });
  });

  it.each([
    ["no line", "all done"],
    ["not JSON", "guard-figures {a: 1}"],
    ["not a number", 'guard-figures {"a": "12 ms"}'],
  ])("has no figures with %s", (_, out) => {
    expect(parseFigures(out).error).toBeTruthy();
  });

  it("names a figure only by its whole key", () => {
    const source = 'figures["host.pan.full.p95"] = p; // not host.pan.full.median';
    expect(keysInSource(source)).toEqual(["host.pan.full.p95"]);
  });
});

describe("the table", () => {
  it("counts the marks and shows n/a where the base has no figure", () => {
    const { lines, marks } = table([
      { key: "host.toDisk.settled20Ms", today: value(1200), base: value(1000) },
      { key: "chromium.pan.fps", today: value(60), base: { kind: "n/a" } },
    ]);
    expect(marks).toBe(1);
    expect(lines[1]).toMatch(/1200 \/ 1200 \/ 1200\s+1000\s+1\.20\s+<< worse/);
    expect(lines[2]).toMatch(/n\/a\s+n\/a$/);
  });
});
