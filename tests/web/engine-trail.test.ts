import { describe, expect, it, vi } from "vitest";
import type { StrokeItem } from "../../web/document/model";
import { packPoints, toTriples } from "../../web/document/points";
import {
  amendedStroke,
  amendWhenFetched,
  matchTrail,
  parseTrail,
  type SeenStroke,
  type TrailPress,
} from "../../web/engine/input/trail";

// A fast stroke's positions, 23 px apart: the window sees them all, the page every third.
const all: [number, number][] = Array.from({ length: 10 }, (_, i) => [100 + 23 * i, 50 + (i % 2)]);
const seenEveryThird = all.filter((_, i) => i % 3 === 0);
const press = (points: [number, number][], source = "mouse", cut = false) => ({
  source,
  cut,
  samples: points.map(([x, y]) => [x, y, 0, -1]),
});
const seenOf = (points: [number, number][], source = "mouse"): SeenStroke => ({ source, points });
const parsed = (...presses: ReturnType<typeof press>[]) => parseTrail(JSON.stringify(presses))!;

describe("the press a stroke was drawn by", () => {
  it.each([
    { name: "nothing missed", presses: [press(all)], seen: all, found: false },
    { name: "middle positions missed", presses: [press(all)], seen: seenEveryThird, found: true },
    {
      name: "only another press's trail",
      presses: [press(all.map(([x, y]) => [x, y + 40]))],
      seen: seenEveryThird,
      found: false,
    },
    {
      name: "its own among others, older and newer",
      presses: [press(all.slice(2)), press(all), press([[5, 5]])],
      seen: seenEveryThird,
      found: true,
    },
    {
      name: "a trail ending elsewhere (the page has the last position the window had not)",
      presses: [press(all.slice(0, -1))],
      seen: [...seenEveryThird, all[9]!],
      found: false,
    },
    {
      name: "a trail starting elsewhere",
      presses: [press(all.slice(1))],
      seen: seenEveryThird,
      found: false,
    },
    {
      name: "a position the trail lacks in the middle",
      presses: [press(all)],
      seen: [all[0]!, [180, 90], all[9]!],
      found: false,
    },
    {
      name: "another kind of pointer",
      presses: [press(all, "pen")],
      seen: seenEveryThird,
      found: false,
    },
    {
      name: "a trail cut at its start",
      presses: [press(all, "mouse", true)],
      seen: seenEveryThird,
      found: false,
    },
  ])("$name", ({ presses, seen, found }) => {
    const trail = matchTrail(parsed(...presses), seenOf(seen as [number, number][]));
    if (found) expect(trail!.map((s) => [s.x, s.y])).toEqual(all);
    else expect(trail).toBeNull();
  });

  it("positions apart by less than half a pixel are the same", () => {
    const nudged = seenEveryThird.map(([x, y]) => [x + 0.4, y - 0.4] as [number, number]);
    expect(matchTrail(parsed(press(all)), seenOf(nudged))).not.toBeNull();
  });
});

describe("the host's answer, read as outside input", () => {
  const sample = [1, 2, 3, 0.5];
  it.each([
    { name: "no text", answer: 7 },
    { name: "not JSON", answer: "[{" },
    { name: "no list", answer: "{}" },
    {
      name: "an unknown pointer",
      answer: JSON.stringify([{ source: "eye", cut: false, samples: [sample] }]),
    },
    { name: "no cut flag", answer: JSON.stringify([{ source: "pen", samples: [sample] }]) },
    { name: "no samples", answer: JSON.stringify([{ source: "pen", cut: false, samples: [] }]) },
    {
      name: "a short sample",
      answer: JSON.stringify([{ source: "pen", cut: false, samples: [[1, 2, 3]] }]),
    },
    {
      name: "a text for a number",
      answer: JSON.stringify([{ source: "pen", cut: false, samples: [[1, "2", 3, 0.5]] }]),
    },
    {
      name: "a pressure past 1",
      answer: JSON.stringify([{ source: "pen", cut: false, samples: [[1, 2, 3, 2]] }]),
    },
    {
      name: "too many presses",
      answer: JSON.stringify(Array.from({ length: 65 }, () => press(all))),
    },
  ])("is refused whole: $name", ({ answer }) => {
    expect(parseTrail(answer)).toBeNull();
  });

  it("is taken as the host sends it", () => {
    const answer = JSON.stringify([
      { source: "pen", cut: false, samples: [sample, [4, 5, 6, -1]] },
    ]);
    expect(parseTrail(answer)).toEqual<TrailPress[]>([
      {
        source: "pen",
        cut: false,
        samples: [
          { x: 1, y: 2, pressure: 0.5 },
          { x: 4, y: 5, pressure: -1 },
        ],
      },
    ]);
  });
});

describe("the stroke drawn again from its trail", () => {
  // Client positions are world ones here, at zoom 1, offset by the canvas's corner.
  const toWorld = (x: number, y: number): [number, number] => [x - 100, y - 50];
  const committed = (pen: boolean, points: [number, number][]): StrokeItem => ({
    id: "s",
    kind: "pen",
    color: "ink",
    size: 4,
    pen,
    points: packPoints(points.map(([x, y]) => [...toWorld(x, y), pen ? 0.3 : 0.5])),
  });

  it("keeps every position the spacing rule keeps, the first point as it was", () => {
    const dense: [number, number][] = [...all.slice(0, 5), [192.2, 50], ...all.slice(5)];
    const item = committed(false, seenEveryThird);
    const trail = JSON.stringify([press(dense)]);
    const next = amendedStroke(item, seenOf(seenEveryThird), trail, toWorld, 1)!;
    // The sample 0.2 px past its neighbour is closer than the rule's spacing: it is not kept.
    expect(toTriples(next.points)).toEqual(all.map(([x, y]) => [...toWorld(x, y), 0.5]));
    expect({ ...next, points: null }).toEqual({ ...item, points: null });
  });

  it("a stylus stroke takes the trail's pressures, and the first point's own", () => {
    const item = committed(true, [all[0]!, all[9]!]);
    const trail = JSON.stringify([
      { source: "pen", cut: false, samples: all.map(([x, y], i) => [x, y, 0, i / 10]) },
    ]);
    const next = amendedStroke(item, seenOf([all[0]!, all[9]!], "pen"), trail, toWorld, 1)!;
    expect(toTriples(next.points).map((p) => p[2])).toEqual([
      0.3,
      ...all.slice(1).map((_, i) => (i + 1) / 10),
    ]);
  });

  it.each([1, 4])("the rule's spacing is the screen's at zoom %d", (zoom) => {
    // Samples 0.4 px apart on the screen: every other one is closer than the spacing to the last
    // kept one.
    const fine = Array.from({ length: 8 }, (_, i): [number, number] => [100 + 0.4 * i, 50]);
    const at = (x: number, y: number): [number, number] => [(x - 100) / zoom, (y - 50) / zoom];
    const item = {
      ...committed(false, []),
      points: packPoints([
        [0, 0, 0.5],
        [2.8 / zoom, 0, 0.5],
      ]),
    };
    const next = amendedStroke(
      item,
      seenOf([fine[0]!, fine[7]!]),
      JSON.stringify([press(fine)]),
      at,
      zoom,
    )!;
    expect(toTriples(next.points).map((p) => p[0]! * zoom)).toEqual(
      [0, 0.8, 1.6, 2.4].map((v) => expect.closeTo(v, 6)),
    );
  });
});

describe("the fetch after a release", () => {
  const item: StrokeItem = {
    id: "s",
    kind: "pen",
    color: "ink",
    size: 4,
    pen: false,
    points: packPoints(seenEveryThird.map(([x, y]) => [x, y, 0.5])),
  };
  const answer = JSON.stringify([press(all)]);
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it("hands on the stroke drawn again, and nothing for a magic stroke or a failed fetch", async () => {
    const onAmend = vi.fn();
    const same = (x: number, y: number): [number, number] => [x, y];
    const seen = seenOf(seenEveryThird);
    amendWhenFetched(
      { type: "item", item },
      seen,
      { pointerTrail: async () => answer, onAmend },
      1,
      same,
    );
    amendWhenFetched(
      { type: "item", item, magic: true },
      seen,
      { pointerTrail: async () => answer, onAmend },
      1,
      same,
    );
    amendWhenFetched(
      { type: "item", item },
      seen,
      { pointerTrail: () => Promise.reject(new Error("gone")), onAmend },
      1,
      same,
    );
    await flush();
    expect(onAmend).toHaveBeenCalledTimes(1);
    expect(onAmend.mock.calls[0]![0]).toBe(item);
    expect(onAmend.mock.calls[0]![1].points.length).toBe(all.length);
  });
});
