// The scene renderer in real Chromium: background pattern, layers and the eraser, label culling,
// pictures, and the cached frame path against the straightforward one.
import { beforeAll, describe, expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { setUpBrowserPage } from "./harness";
import type { SceneJson } from "./render-page";

const web = setUpBrowserPage();

async function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return web.page.evaluate(
    async ([fn, a]) => {
      const m = await window.__load("/tests/e2e/render-page.ts");
      return (m[fn as string] as (...x: unknown[]) => unknown)(...(a as unknown[]));
    },
    [name, args] as const,
  ) as Promise<T>;
}

const W = 200;
const H = 100;
const BOARD = [251, 251, 249];

function scene(over: Partial<SceneJson> = {}): SceneJson {
  return {
    items: [],
    live: [],
    hidden: [],
    theme: "light",
    background: "plain",
    view: { x: 0, y: 0, zoom: 1 },
    width: W,
    height: H,
    dpr: 1,
    measure: null,
    ...over,
  };
}

function px(data: number[], width: number, x: number, y: number): number[] {
  const i = (y * width + x) * 4;
  return data.slice(i, i + 3);
}

const isBoard = (p: number[]) => p.every((v, i) => v === BOARD[i]);

function markedColumns(data: number[], width: number, row: number): number[] {
  const cols: number[] = [];
  for (let x = 0; x < width; x++) if (!isBoard(px(data, width, x, row))) cols.push(x);
  return cols;
}

const pen = (id: string, pts: [number, number][], color = "#2563eb", size = 12): StoredItem => ({
  id,
  kind: "pen",
  color,
  size,
  pen: false,
  points: pts.map(([x, y]) => [x, y, 0.5]),
});
const erase = (id: string, pts: [number, number][], size = 18): StoredItem => ({
  id,
  kind: "erase",
  size,
  points: pts,
});

describe("background", () => {
  // Vertical grid lines in a row between the horizontal ones, from the world origin on.
  test.each([
    { zoom: 0.25, x: 0, cols: [0, 20, 40, 60, 80, 100, 120, 140, 160, 180] },
    { zoom: 0.39, x: 0, cols: [0, 31, 62, 94, 125, 156, 187] },
    { zoom: 0.4, x: 0, cols: [0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192] },
    { zoom: 1, x: 0, cols: [0, 40, 80, 120, 160] },
    { zoom: 4, x: 0, cols: [0, 160] },
    { zoom: 1, x: 10, cols: [30, 70, 110, 150, 190] },
    { zoom: 1, x: -10, cols: [10, 50, 90, 130, 170] },
  ])("grid at zoom $zoom, view.x $x", async ({ zoom, x, cols }) => {
    const data = await call<number[]>(
      "renderPixels",
      scene({ background: "grid", view: { x, y: 0, zoom } }),
    );
    expect(markedColumns(data, W, 8)).toEqual(cols);
  });

  test.each([
    { background: "plain", inRow: [], inColumn: [] },
    { background: "lines", inRow: [], inColumn: [0, 40, 80] },
    { background: "chequered", inRow: [], inColumn: [0, 40, 80] },
    { background: "grid", inRow: [0, 40, 80, 120, 160], inColumn: [0, 40, 80] },
  ])("$background: vertical and horizontal lines", async ({ background, inRow, inColumn }) => {
    const data = await call<number[]>("renderPixels", scene({ background }));
    expect(markedColumns(data, W, 8)).toEqual(inRow);
    const rows: number[] = [];
    for (let y = 0; y < H; y++) if (!isBoard(px(data, W, 5, y))) rows.push(y);
    expect(rows).toEqual(inColumn);
  });

  // Darkness summed over one dot, divided by a fully covered pixel's, is the dot's area.
  test.each([
    { zoom: 0.25, r: 1.2 },
    { zoom: 0.5, r: 1.2 },
    { zoom: 1, r: 1.6 },
    { zoom: 1.5, r: 2.4 },
    { zoom: 3, r: 2.4 },
  ])("dot radius at zoom $zoom is $r", async ({ zoom, r }) => {
    let s = 40 * zoom;
    while (s < 16) s *= 2;
    // Puts the first dot at (s/2, s/2), clear of the edges.
    const view = { x: -s / 2 / zoom, y: -s / 2 / zoom, zoom };
    const side = Math.ceil(s) + 10;
    const data = await call<number[]>(
      "renderPixels",
      scene({ background: "dots", view, width: side, height: side }),
    );
    const full = BOARD[0]! - (BOARD[0]! + (24 - BOARD[0]!) * 0.22);
    let dark = 0;
    const c = Math.floor(s / 2);
    for (let y = c - 5; y <= c + 5; y++) {
      for (let x = c - 5; x <= c + 5; x++) dark += BOARD[0]! - px(data, side, x, y)[0]!;
    }
    expect(Math.abs(dark / full / (Math.PI * r * r) - 1)).toBeLessThan(0.15);
  });
});

describe("layers and the eraser", () => {
  let red = "";
  const picture = (): StoredItem => ({
    id: "pic",
    kind: "image",
    src: red,
    x: 100,
    y: 30,
    w: 40,
    h: 40,
  });
  // A blue line across the middle, and an eraser stroke down through it at x = 120.
  const across = pen("a", [
    [10, 50],
    [190, 50],
  ]);
  const eraserAt120 = erase("e", [
    [120, 0],
    [120, 100],
  ]);

  beforeAll(async () => {
    red = await call<string>("solidPng", 8, 8, "#ff0000");
    await call("loadPictures", [picture()]);
  });

  test("an eraser stroke removes ink but neither the grid nor a picture", async () => {
    const items = [picture(), across, eraserAt120];
    const data = await call<number[]>("renderPixels", scene({ background: "grid", items }));
    const blue = px(data, W, 60, 50);
    expect(blue[2]).toBeGreaterThan(200);
    expect(blue[0]).toBeLessThan(80);
    expect(px(data, W, 120, 50)).toEqual([255, 0, 0]);
    // The grid line at x = 120 under the eraser looks like the one at x = 80 beside it.
    expect(px(data, W, 120, 10)).toEqual(px(data, W, 80, 10));
    expect(isBoard(px(data, W, 120, 10))).toBe(false);
  });

  test("ink drawn after an eraser stroke shows in full", async () => {
    const items = [
      across,
      eraserAt120,
      pen(
        "b",
        [
          [10, 50],
          [190, 50],
        ],
        "#16a34a",
      ),
    ];
    const data = await call<number[]>("renderPixels", scene({ items }));
    expect(px(data, W, 120, 50)).toEqual(px(data, W, 60, 50));
    expect(px(data, W, 120, 50)[1]).toBeGreaterThan(px(data, W, 120, 50)[0]!);
  });

  test("records that cannot be drawn are skipped, and the rest draws as without them", async () => {
    const broken = [
      { id: "x", kind: "erase", size: 18 },
      null,
      7,
      { id: "u", kind: "cloud", a: [0, 0], b: [90, 90], size: 4, color: "#000" },
      { id: "p", kind: "image", x: 0, y: 0 },
    ] as unknown as StoredItem[];
    const good = [picture(), across, eraserAt120];
    // Labels on, so the label walk meets the bad eraser record after a labelled stroke.
    const measure = { show: true, unit: "cm" as const };
    const mixed = scene({
      items: [
        broken[0]!,
        good[0]!,
        broken[1]!,
        good[1]!,
        broken[0]!,
        broken[2]!,
        good[2]!,
        ...broken,
      ],
      live: broken,
      measure,
    });
    const got = await call<number[]>("renderPixels", mixed);
    const want = await call<number[]>("renderPixels", scene({ items: good, measure }));
    expect(got.filter((v, i) => v !== want[i]).length).toBe(0);
    expect(px(got, W, 60, 50)[2]).toBeGreaterThan(200);
    expect(px(got, W, 120, 50)).toEqual([255, 0, 0]);
  });

  test("a one-point eraser stroke clears a disc of its width", async () => {
    const items = [across, erase("e", [[100, 50]], 36)];
    const data = await call<number[]>("renderPixels", scene({ items }));
    expect(isBoard(px(data, W, 100, 50))).toBe(true);
    expect(isBoard(px(data, W, 116, 50))).toBe(true);
    expect(isBoard(px(data, W, 122, 50))).toBe(false);
    expect(isBoard(px(data, W, 84, 50))).toBe(true);
    expect(isBoard(px(data, W, 78, 50))).toBe(false);
  });
});

describe("labels", () => {
  // View 0..200 × 0..100. A ruler of size 3 at y = c has the box c − 3 .. c + 3.
  const ruler = (id: string, y: number): StoredItem => ({
    id,
    kind: "ruler",
    color: "ink",
    size: 3,
    a: [20, y],
    b: [180, y],
  });
  const rect: StoredItem = {
    id: "r",
    kind: "rect",
    color: "ink",
    size: 3,
    a: [20, 20],
    b: [180, 80],
  };

  test.each([
    { what: "ruler in view, no settings", items: [ruler("u", 50)], measure: null, unit: "cm" },
    { what: "ruler 50 outside: label only", items: [ruler("u", -53)], measure: null, unit: "cm" },
    { what: "ruler 90 outside", items: [ruler("u", -93)], measure: null, unit: null },
    {
      what: "ruler with the switch off in mm",
      items: [ruler("u", 50)],
      measure: { show: false, unit: "mm" },
      unit: "mm",
    },
    {
      what: "rect with the switch off",
      items: [rect],
      measure: { show: false, unit: "cm" },
      unit: null,
    },
    {
      what: "rect with the switch on",
      items: [rect],
      measure: { show: true, unit: "in" },
      unit: "in",
    },
  ] as const)("$what", async ({ items, measure, unit }) => {
    const { texts } = await call<{ texts: string[] }>(
      "renderCalls",
      scene({ items: [...items], measure: measure ? { ...measure } : null }),
    );
    if (unit === null) expect(texts).toEqual([]);
    else {
      expect(texts.length).toBeGreaterThan(0);
      expect(texts.every((t) => t.includes(unit) || !/[a-z]/.test(t))).toBe(true);
    }
  });

  test("ink wholly outside the view is not drawn; an edge-touching box is", async () => {
    const off = pen("off", [[100, -20]], "ink", 6); // box −26 .. −14
    const touching = pen("touch", [[100, -6]], "ink", 6); // box −12 .. 0
    const calls = async (items: StoredItem[]) =>
      (await call<{ fills: number }>("renderCalls", scene({ items }))).fills;
    expect(await calls([off])).toBe(0);
    expect(await calls([touching])).toBe(1);
  });
});

test("a picture shows a placeholder until it loads, then itself", async () => {
  const src = await call<string>("solidPng", 4, 4, "#00ff00");
  const pic: StoredItem = { id: "p", kind: "image", src, x: 50, y: 20, w: 60, h: 60 };
  const { before, after, loads } = await call<{ before: number[]; after: number[]; loads: number }>(
    "framesAroundLoad",
    scene({ items: [pic] }),
  );
  // rgba(127,127,127,0.12) over the board.
  px(before, W, 80, 50).forEach((v, i) =>
    expect(Math.abs(v - [236, 236, 234][i]!)).toBeLessThanOrEqual(1),
  );
  expect(isBoard(px(before, W, 40, 50))).toBe(true);
  expect(loads).toBe(1);
  expect(px(after, W, 80, 50)).toEqual([0, 255, 0]);
});

test("cached frames match straightforward frames pixel for pixel", async () => {
  const src = await call<string>("solidPng", 8, 8, "#8b5cf6");
  const pic: StoredItem = { id: "pic", kind: "image", src, x: 30, y: 10, w: 50, h: 40 };
  await call("loadPictures", [pic]);
  const ruler: StoredItem = {
    id: "ru",
    kind: "ruler",
    color: "ink",
    size: 3,
    a: [20, 70],
    b: [170, 60],
  };
  const items: StoredItem[] = [
    pic,
    pen("p1", [
      [10, 20],
      [60, 40],
      [110, 25],
      [180, 60],
    ]),
    {
      id: "h1",
      kind: "highlighter",
      color: "#f59e0b",
      size: 6,
      pen: false,
      points: [
        [20, 80, 0.5],
        [100, 30, 0.5],
        [190, 85, 0.5],
      ],
    },
    { id: "c1", kind: "circle", color: "#e5484d", size: 3, a: [120, 10], b: [170, 60] },
    ruler,
    erase("e1", [
      [90, 0],
      [95, 100],
    ]),
    pen(
      "p2",
      [
        [140, 90],
        [150, 10],
      ],
      "#16a34a",
      3,
    ),
  ];
  const base = { items, background: "grid", measure: { show: true, unit: "cm" as const } };
  const livePen = pen("lp", [
    [5, 95],
    [100, 50],
    [195, 5],
  ]);
  const liveErase = erase("le", [
    [60, 50],
    [140, 70],
  ]);
  const moved = { ...ruler, a: [25, 75], b: [175, 65] } as StoredItem;
  const frames = [
    scene(base),
    scene({ ...base, live: [livePen] }),
    scene({ ...base, live: [livePen, liveErase] }),
    scene({ ...base, hidden: ["ru"], live: [moved] }),
    scene({ ...base, view: { x: -15.5, y: 8.25, zoom: 1.5 }, live: [livePen] }),
    scene({ ...base, theme: "chalk" }),
    scene({ ...base, dpr: 2, live: [liveErase] }),
    scene({ ...base, dpr: 2, measure: { show: false, unit: "mm" } }),
  ];
  // Commits append to the list the layers were drawn from; a deletion does not.
  const more = [
    ...items,
    pen(
      "p3",
      [
        [40, 40],
        [160, 70],
      ],
      "#e5484d",
      6,
    ),
  ];
  const most = [
    ...more,
    erase("e2", [
      [100, 80],
      [110, 50],
    ]),
  ];
  const settled = { ...base, dpr: 2, measure: { show: false, unit: "mm" as const } };
  frames.push(
    scene({ ...settled, items: more }),
    scene({ ...settled, items: most, live: [livePen] }),
    scene({ ...settled, items: most.slice(1) }),
  );
  const { diffs, rebuilds, extensions, patches } = await call<{
    diffs: number[];
    rebuilds: number;
    extensions: number;
    patches: number;
  }>("cachedDiffs", frames);
  expect(diffs).toEqual(frames.map(() => 0));
  // Frames 2 and 3 reuse the layers built for frame 1, frames 9 and 10 draw on the layers of the
  // frame before them, frame 4 (the ruler hidden) and frame 11 (a deletion) redraw only the region
  // of the item they change; every other frame rebuilds them. Frame 5 shows the ruler again and
  // moves the view: frame 4's layers, shown moved while its own fill, get the ruler back first.
  expect({ rebuilds, extensions, patches }).toEqual({
    rebuilds: frames.length - 6,
    extensions: 2,
    patches: 3,
  });
});

describe("a note too big for one frame", () => {
  // Handwriting-like strokes with varying pressure over the whole view, a highlighter, an eraser
  // stroke and a ruler with its label: every layer takes part.
  const wavy = (id: string, y: number, phase: number): StoredItem => ({
    id,
    kind: "pen",
    color: "#2563eb",
    size: 4,
    pen: true,
    points: Array.from({ length: 40 }, (_, k) => [
      5 + k * 5,
      y + Math.sin(k / 3 + phase) * 8,
      0.3 + 0.5 * Math.abs(Math.sin(k / 5)),
    ]),
  });
  const items: StoredItem[] = [
    wavy("w1", 20, 0),
    wavy("w2", 45, 1),
    { ...wavy("hl", 60, 2), kind: "highlighter", color: "#f59e0b", pen: false } as StoredItem,
    wavy("w3", 80, 3),
    { id: "ru", kind: "ruler", color: "ink", size: 3, a: [20, 90], b: [170, 70] },
    erase("e1", [
      [100, 0],
      [104, 100],
    ]),
    wavy("w4", 35, 4),
  ];
  const base = { items, background: "grid", measure: { show: false, unit: "cm" as const } };
  // Pixels in a frame whose layers are moved by less than half a device pixel and scaled, rather
  // than drawn afresh, differ along ink edges and in the strips the move uncovers: at most this
  // share of the bytes by more than TOLERANCE levels.
  const TOLERANCE = 64;
  const MOVED_SHARE = 0.04;
  // What the new stroke's anti-aliased edge over moved ink may add.
  const STROKE_EDGE_BYTES = 200;

  test("fills in over frames, shows moved layers while panning and pinching, then settles exactly", async () => {
    const panned = { x: 12.3, y: -7.6, zoom: 1 };
    const pinched = { x: 20.1, y: -2.4, zoom: 1.3 };
    const more = [
      ...items,
      pen("p9", [
        [30, 30],
        [150, 60],
      ]),
    ];
    const steps = [
      { scene: scene(base) },
      { scene: scene({ ...base, view: panned }), moving: true },
      { scene: scene({ ...base, view: pinched }), moving: true },
      // The release: the frame drawn while the exact layers fill in, then the settled ones.
      { scene: scene({ ...base, view: pinched }) },
      { scene: scene({ ...base, view: { ...pinched, x: 14.8 } }), moving: true },
      // A stroke committed just as the gesture ends is drawn over the moved layers meanwhile.
      { scene: scene({ ...base, items: more, view: { ...pinched, x: 14.8 } }) },
      // Another note never shows this one's layers.
      { scene: scene({ ...base, items: more.slice(2) }), note: "other" },
    ];
    const got = await call<{ over: number; most: number; frames: number; settled: number }[]>(
      "gestureFrames",
      steps,
      TOLERANCE,
    );
    const bytes = W * H * 4;
    // Opening the note takes a frame per drawn item (the eraser cuts the ruler's label too).
    expect(got[0]!.frames).toBe(items.length);
    expect(got[0]!.settled).toBe(0);
    for (const i of [1, 2, 3, 4, 5]) {
      expect(got[i]!.over / bytes, `step ${i}`).toBeLessThan(MOVED_SHARE);
    }
    for (const i of [3, 5, 6]) {
      expect(got[i]!.frames, `step ${i}`).toBeGreaterThan(1);
      expect(got[i]!.settled, `step ${i}`).toBe(0);
    }
    // Step 5 shows the same moved layers as step 4, with the new stroke drawn exactly over them:
    // were the stroke missing, its thousands of bytes would differ.
    expect(got[5]!.over).toBeLessThan(got[4]!.over + STROKE_EDGE_BYTES);
  });

  test("moved by whole device pixels, a frame gives the exact frame's bytes", async () => {
    // Kept inside the view on both sides of the pan, labels shown: the moved layers, the stroke
    // committed since and the live one are laid together as the exact frame lays them.
    const inside: StoredItem[] = [
      pen(
        "i1",
        Array.from({ length: 24 }, (_, k): [number, number] => [
          30 + k * 5,
          30 + Math.sin(k / 3) * 8,
        ]),
        "#2563eb",
        4,
      ),
      { id: "ir", kind: "ruler", color: "ink", size: 3, a: [40, 70], b: [150, 55] },
      erase("ie", [
        [90, 20],
        [94, 45],
      ]),
    ];
    const newer = pen("in", [
      [60, 40],
      [120, 75],
    ]);
    const live = pen("il", [
      [130, 30],
      [160, 50],
    ]);
    const at = { background: "grid", measure: { show: true, unit: "cm" as const } };
    const got = await call<{ over: number; settled: number }[]>(
      "gestureFrames",
      [
        { scene: scene({ ...at, items: inside }) },
        {
          scene: scene({
            ...at,
            items: [...inside, newer],
            live: [live],
            view: { x: 5, y: 3, zoom: 1 },
          }),
          moving: true,
        },
      ],
      0,
    );
    expect(got[0]!.settled).toBe(0);
    expect(got[1]!.over).toBe(0);
  });

  // The budget's clock is looked at every few items, not after each: a look costs a noticeable
  // share of a large note's first fill.
  test.each([
    { name: "short strokes", points: 4, most: 0.15 },
    { name: "handwriting", points: 200, most: 0.25 },
  ])("$name: the fill reads the clock every few items", async ({ points, most }) => {
    const many = Array.from({ length: 400 }, (_, i) =>
      pen(
        `c${i}`,
        Array.from({ length: points }, (_, k): [number, number] => [
          (i * 7) % 190,
          (i % 90) + k * 0.05,
        ]),
        "#2563eb",
        3,
      ),
    );
    const got = await call<{ reads: number; pending: boolean }>(
      "clockReads",
      scene({ items: many }),
    );
    expect(got.pending).toBe(false);
    expect(got.reads / many.length).toBeLessThan(most);
  });

  // Between frames the fill goes on by itself, an item at least per call, and times itself by
  // the clock alone: a pixel read per look at the clock cost more than the drawing it timed.
  test("a note fills between frames, without reading pixels back, to the exact frame", async () => {
    const got = await call<{ calls: number; reads: number; pending: boolean; differ: number }>(
      "fillAhead",
      scene(base),
    );
    // The first frame drew one item; the eraser's pass over the ruler's label is an item too.
    expect(got.calls).toBe(items.length - 1);
    expect(got.reads).toBe(0);
    expect(got.pending).toBe(false);
    expect(got.differ).toBe(0);
  });

  // A stored stroke of tens of thousands of points gets its outline off the page's thread: the
  // first frame shows what lies before it, no frame or task waits for it, and once it comes the
  // note is drawn exactly as the page itself would draw it, an eraser stroke after it included.
  test("a huge stroke's outline comes from off the page, and draws as on it", async () => {
    const huge = pen(
      "huge",
      Array.from({ length: 30_000 }, (_, k): [number, number] => [
        100 + 80 * Math.sin(k / 400),
        50 + 30 * Math.sin(k / 2900) + 3 * Math.sin(k / 7),
      ]),
      "#1c1c1f",
      3,
    );
    const eraser = {
      id: "e",
      kind: "erase",
      size: 14,
      points: [
        [60, 0],
        [140, 100],
      ],
    } as StoredItem;
    const before = pen(
      "before",
      [
        [10, 10],
        [40, 30],
      ],
      "#dc2626",
      6,
    );
    const after = pen(
      "after",
      [
        [150, 80],
        [190, 90],
      ],
      "#16a34a",
      6,
    );
    const got = await call<{
      firstDiffer: number;
      firstPending: boolean;
      firstFillsAhead: boolean;
      settled: number;
    }>("hugeStrokeFill", scene({ items: [before, huge, eraser, after] }));
    expect(got.firstDiffer).toBeGreaterThan(0);
    expect(got.firstPending).toBe(false);
    expect(got.firstFillsAhead).toBe(false);
    expect(got.settled).toBe(0);
  });

  // Deleting a selected stroke with the keyboard while the right button pans: the moved layers
  // shown meanwhile no longer hold it.
  test("an edit during a gesture shows in the moved frames", async () => {
    const panned = { x: 12.3, y: -7.6, zoom: 1 };
    const steps = [
      { scene: scene(base) },
      { scene: scene({ ...base, view: panned }), moving: true },
      {
        scene: scene({ ...base, items: items.filter((i) => i.id !== "w2"), view: panned }),
        moving: true,
      },
    ];
    const got = await call<{ over: number }[]>("gestureFrames", steps, TOLERANCE);
    // Were the stroke still there, its thousands of bytes would differ.
    expect(got[2]!.over).toBeLessThan(got[1]!.over + STROKE_EDGE_BYTES);
  });

  // An edit redraws only the region of the items it changes, at once: drawn items above and below
  // in that region, a ruler's ticks and label beyond its box, ink an eraser stroke had cut.
  test("every edit shows exactly from its first frame", async () => {
    const w2 = items[1]!;
    const ruler = items[4]!;
    const movedStroke = { ...wavy("w2", 58, 1) };
    const movedRuler = { ...ruler, a: [30, 85], b: [185, 62] } as StoredItem;
    const released = items.map((i) => (i === w2 ? movedStroke : i));
    const noRuler = released.filter((i) => i !== ruler);
    const noEraser = released.filter((i) => i.kind !== "erase");
    const box: StoredItem = {
      id: "bx",
      kind: "rect",
      color: "#e5484d",
      size: 3,
      a: [60, 20],
      b: [120, 70],
    };
    const labelled = { ...base, measure: { show: true, unit: "mm" as const } };
    const withBox = [...noEraser, box];
    const long = pen(
      "lg",
      Array.from({ length: 120 }, (_, k): [number, number] => [20 + k * 1.4, 50 + (k % 11)]),
      "#8b5cf6",
      6,
    );
    const withLong = [...noEraser, long];
    const longMoved = pen(
      "lg",
      Array.from({ length: 120 }, (_, k): [number, number] => [24 + k * 1.4, 41 + (k % 11)]),
      "#8b5cf6",
      6,
    );
    const edits = [
      { name: "drag start", scene: scene({ ...base, hidden: ["w2"], live: [w2] }) },
      { name: "drag", scene: scene({ ...base, hidden: ["w2"], live: [movedStroke] }) },
      { name: "release", scene: scene({ ...base, items: released }) },
      {
        name: "ruler lifted",
        scene: scene({ ...base, items: released, hidden: ["ru"], live: [movedRuler] }),
      },
      { name: "ruler dropped back", scene: scene({ ...base, items: released }) },
      { name: "ruler deleted", scene: scene({ ...base, items: noRuler }) },
      { name: "delete undone", scene: scene({ ...base, items: released }) },
      { name: "eraser stroke deleted", scene: scene({ ...base, items: noEraser }) },
      // Not an edit: the note is drawn afresh with its labels, then edited again.
      { name: "labels on", scene: scene({ ...labelled, items: withBox }), setUp: true },
      {
        name: "labelled rect lifted",
        scene: scene({
          ...labelled,
          items: withBox,
          hidden: ["bx"],
          live: [{ ...box, a: [70, 30], b: [130, 80] } as StoredItem],
        }),
      },
      { name: "labelled rect deleted", scene: scene({ ...labelled, items: noEraser }) },
      { name: "long stroke committed", scene: scene({ ...labelled, items: withLong }) },
      // A moving copy long enough that live ink would keep a bitmap of a growing stroke's part.
      {
        name: "long stroke lifted",
        scene: scene({ ...labelled, items: withLong, hidden: ["lg"], live: [longMoved] }),
      },
    ];
    const got = await call<{ over: number; frames: number; settled: number }[]>(
      "gestureFrames",
      [{ scene: scene(base) }, ...edits.map((e) => ({ scene: e.scene }))],
      0,
    );
    const shown = got
      .slice(1)
      .map(({ over, frames }, i) => ({ edit: edits[i]!.name, over, frames }))
      .filter((_, i) => !("setUp" in edits[i]!));
    const want = edits
      .filter((e) => !("setUp" in e))
      .map((e) => ({ edit: e.name, over: 0, frames: 1 }));
    expect(shown).toEqual(want);
  });

  // A fresh canvas the size of the board costs tens of milliseconds at its first use: once the
  // renderer has prepared its buffers, no gesture, settle or stroke makes one. A note without
  // labels has its ink layers only: the shown one, the one a settle fills, the one live ink is
  // drawn on and a long stroke's two.
  test.each([
    { name: "ink only", note: items.filter((i) => i.kind !== "ruler"), opening: 5 },
    { name: "with a label", note: items, opening: 8 },
  ])("$name: a gesture and its settle make no canvas", async ({ note, opening }) => {
    const first = scene({ ...base, items: note });
    const at = (view: { x: number; y: number; zoom: number }, live: StoredItem[] = []) =>
      scene({ ...base, items: note, view, live });
    const panned = { x: 12.3, y: -7.6, zoom: 1 };
    const pinched = { x: 20.1, y: -2.4, zoom: 1.3 };
    // Long enough for live ink's own bitmap, a pen's and a highlighter's.
    const trail = Array.from({ length: 80 }, (_, k): [number, number] => [
      10 + k * 2,
      50 + (k % 9),
    ]);
    const stroke = pen("lp", trail);
    const marker = { ...pen("lh", trail), kind: "highlighter" } as StoredItem;
    const steps = [
      { scene: at(panned), moving: true },
      { scene: at(pinched), moving: true },
      { scene: at(pinched) },
      { scene: at(pinched, [stroke]) },
      { scene: at(panned), moving: true },
      { scene: at(panned, [stroke]), moving: true },
      { scene: at(panned) },
      { scene: at(panned, [marker]) },
      { scene: at(panned) },
    ];
    const got = await call<{ opening: number; steps: number[] }>("canvasesMade", first, steps);
    expect(got).toEqual({ opening, steps: steps.map(() => 0) });
  });
});
