// "Save as image" in real Chromium: the picture's size and content read back from the PNG itself,
// the browser download with its name, and the hand-over to the shell's save_png.
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { openBlank, setUpBrowserPage } from "./harness";
import type { ExportCase, ExportWork, StoredDocument } from "./export-page";

const web = setUpBrowserPage();

async function call<T>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    async ([fn, a]) => {
      const m = await window.__load("/tests/e2e/export-page.ts");
      return (m[fn as string] as (...x: unknown[]) => unknown)(...(a as unknown[]));
    },
    [name, args] as const,
  ) as Promise<T>;
}

/** Width and height from the PNG's header chunk. */
function pngSize(bytes: Buffer): [number, number] {
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]));
  expect(bytes.subarray(12, 16).toString("latin1")).toBe("IHDR");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const dataBytes = (dataUrl: string) => {
  expect(dataUrl.startsWith("data:image/png;base64,")).toBe(true);
  return Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");
};

const BOARD = [251, 251, 249];
const INK = [28, 28, 31];

const dot = (id: string, x: number, y: number, size = 6): StoredItem => ({
  id,
  kind: "pen",
  color: "ink",
  size,
  pen: false,
  points: [[x, y, 0.5]],
});

describe("the picture of a note", () => {
  test.each<{ name: string; c: ExportCase; size: [number, number] }>([
    // Box (94, 94)–(106, 106), margin 48: 108 world units at scale 2.
    { name: "one pen dot", c: { items: [dot("d", 100, 100)] }, size: [216, 216] },
    // Boxes (−6, −6)–(9898, 2898) with the margin: 10,000 × 3,000 world units, at scale 0.8.
    {
      name: "a note 10,000 × 3,000 wide",
      c: { items: [dot("a", 0, 0), dot("b", 9892, 2892)] },
      size: [8000, 2400],
    },
    // A ruler (−6, −6)–(106, 6) may carry a label: margin 80.
    {
      name: "a ruler",
      c: {
        items: [{ id: "r", kind: "ruler", color: "ink", size: 6, a: [0, 0], b: [100, 0] }],
      },
      size: [544, 344],
    },
    {
      name: "a dot with the measurement switch on",
      c: { items: [dot("d", 100, 100)], measure: { show: true, unit: "cm" } },
      size: [344, 344],
    },
    // Only the eraser's box (64, 64)–(236, 136) frames the picture.
    {
      name: "eraser strokes only",
      c: {
        items: [
          {
            id: "e",
            kind: "erase",
            size: 36,
            points: [
              [100, 100],
              [200, 100],
            ],
          },
        ],
      },
      size: [536, 336],
    },
    {
      name: "an empty note, at the board's last view",
      c: {
        items: [],
        background: "grid",
        viewport: { view: { x: 10, y: 20, zoom: 2 }, width: 640, height: 360 },
      },
      size: [1280, 720],
    },
    {
      name: "an empty note on a board of no height",
      c: { items: [], viewport: { view: { x: 0, y: 0, zoom: 1 }, width: 1280, height: 0 } },
      size: [2560, 1],
    },
    {
      name: "records that cannot be drawn beside a dot",
      c: {
        items: [null, { id: "x", kind: "laser" }, dot("d", 100, 100)] as unknown as StoredItem[],
      },
      size: [216, 216],
    },
  ])("$name", async ({ c, size }) => {
    const data = await call<string>(web.page, "runExport", c);
    expect(pngSize(dataBytes(data))).toEqual(size);
  });

  test("the dot sits in the middle of the board colour, at 2 pixels per unit", async () => {
    const data = await call<string>(web.page, "runExport", { items: [dot("d", 100, 100)] });
    // The view starts at (46, 46): the dot's centre is at pixel 108, its radius 3 units is 6 px.
    const [centre, inside, outside, corner] = await call<number[][]>(web.page, "pixelsOf", data, [
      [108, 108],
      [108, 104],
      [108, 96],
      [1, 1],
    ]);
    expect(centre).toEqual(INK);
    expect(inside).toEqual(INK);
    expect(outside).toEqual(BOARD);
    expect(corner).toEqual(BOARD);
  });

  test.each([
    { background: "plain", colours: 1 },
    { background: "grid", colours: 2 },
  ])("an eraser-only note on $background shows the background alone", async (c) => {
    const erase = { id: "e", kind: "erase", size: 36, points: [[100, 100]] };
    const data = await call<string>(web.page, "runExport", {
      items: [erase],
      background: c.background,
    });
    const count = await call<number>(web.page, "colourCount", data);
    if (c.colours === 1) expect(count).toBe(1);
    else expect(count).toBeGreaterThan(1);
    const [middle] = await call<number[][]>(web.page, "pixelsOf", data, [[1, 1]]);
    expect(middle).toEqual(BOARD);
  });

  test("the chalk board exports on its own colour", async () => {
    const data = await call<string>(web.page, "runExport", {
      items: [dot("d", 100, 100)],
      theme: "chalk",
    });
    const [corner, centre] = await call<number[][]>(web.page, "pixelsOf", data, [
      [1, 1],
      [108, 108],
    ]);
    expect(corner).toEqual([29, 42, 37]);
    expect(centre).toEqual([242, 241, 236]);
  });
});

// Handwriting-like strokes: a wobbling line with varying pressure.
const scribble = (id: string, x: number, y: number, kind = "pen", n = 120): StoredItem =>
  ({
    id,
    kind,
    color: kind === "highlighter" ? "yellow" : "ink",
    size: kind === "highlighter" ? 16 : 4,
    pen: true,
    points: Array.from({ length: n }, (_, i) => [
      x + i * 3,
      y + 20 * Math.sin(i / 7),
      0.3 + 0.5 * Math.abs(Math.sin(i / 11)),
    ]),
  }) as StoredItem;

const busyNote: StoredItem[] = [
  ...Array.from({ length: 30 }, (_, i) => scribble(`s${i}`, (i % 5) * 400, Math.floor(i / 5) * 90)),
  scribble("h", 100, 60, "highlighter"),
  {
    id: "e",
    kind: "erase",
    size: 30,
    points: [
      [150, 0],
      [600, 400],
    ],
  } as StoredItem,
  { id: "r", kind: "ruler", color: "ink", size: 4, a: [50, 500], b: [700, 520] },
  scribble("after", 300, 200),
];

describe("drawn and encoded in slices", () => {
  test.each<{ name: string; c: ExportCase }>([
    {
      name: "handwriting, a highlighter, an eraser and a ruler on a grid",
      c: { items: busyNote, background: "grid", sliceMs: 0 },
    },
    {
      name: "the same with the measurement switch on, on dots",
      c: { items: busyNote, background: "dots", measure: { show: true, unit: "cm" }, sliceMs: 0 },
    },
    {
      name: "the same on chalk, at the default slices",
      c: { items: busyNote, theme: "chalk", background: "lines" },
    },
    {
      name: "a note at the 8,000 px cap",
      c: { items: [...busyNote, dot("far", 11_000, 3_000)], background: "grid" },
    },
  ])("$name: the picture is the one drawn in one go", async ({ c }) => {
    const { pixels, differ } = await call<{ pixels: number; differ: number }>(
      web.page,
      "oneGoDifference",
      c,
    );
    expect(pixels).toBeGreaterThan(0);
    expect(differ).toBe(0);
  });
});

describe("the PNG encoder", () => {
  test.each([
    { name: "an opaque picture", clear: false },
    { name: "one with clear pixels", clear: true },
  ])("$name decodes to the canvas's pixels, rows filtered across strips", async ({ clear }) => {
    const r = await call<{ colourType: number; differ: number }>(web.page, "encodedCanvas", clear);
    expect(r).toEqual({ colourType: 6, differ: 0 });
  });
});

// The pattern is never drawn closer than this many pixels of the picture (the board's own
// smallest spacing), so a picture's lines and dots are bounded by its pixels.
const PATTERN_PX = 16;
// Path starts of the items themselves and the label layer, beside the pattern's.
const ITEM_MOVES = 1000;

const line = (id: string, b: [number, number], kind = "line"): StoredItem =>
  ({ id, kind, color: "ink", size: 6, a: [0, 0], b }) as StoredItem;

describe("a note with an enormous box", () => {
  test.each<{ name: string; c: ExportCase; drawn: boolean }>([
    {
      name: "a line 10^9 wide on a grid",
      c: { items: [line("l", [1e9, 0])], background: "grid" },
      drawn: true,
    },
    {
      name: "a line 10^9 wide on ruled lines",
      c: { items: [line("l", [0, 1e9])], background: "lines" },
      drawn: true,
    },
    {
      name: "a box 10^7 each way on dots",
      c: { items: [line("l", [1e7, 1e7], "rect")], background: "dots" },
      drawn: true,
    },
    {
      name: "a dot of size 10^37 on dots",
      c: { items: [dot("d", 0, 0, 1e37)], background: "dots" },
      drawn: true,
    },
    {
      name: "a dot of size 10^300 on dots",
      c: { items: [dot("d", 0, 0, 1e300)], background: "dots" },
      drawn: false,
    },
    {
      name: "two dots 2×10^308 apart on a grid",
      c: { items: [dot("a", -1e308, 0), dot("b", 1e308, 0)], background: "grid" },
      drawn: false,
    },
  ])("$name: the work is bounded by the picture's pixels", async ({ c, drawn }) => {
    const work = await call<ExportWork>(web.page, "exportWork", c);
    if (!drawn) {
      expect(work).toEqual({ error: "the note is too large to draw", moves: 0 });
      return;
    }
    const [w, h] = work.size!;
    expect(Math.max(w, h)).toBeLessThanOrEqual(8001);
    expect(work.moves).toBeLessThanOrEqual(
      (w / PATTERN_PX + 2) * (h / PATTERN_PX + 2) + ITEM_MOVES,
    );
  });

  test("a box that cannot be drawn answers Export failed", async () => {
    const doc: StoredDocument = {
      version: 1,
      theme: "light",
      current: 0,
      pages: [{ id: "a", background: "grid", items: [dot("a", -1e308, 0), dot("b", 1e308, 0)] }],
    };
    const toasts = await call<string[]>(web.page, "saveImage", doc, VIEWPORT, NOW);
    expect(toasts).toEqual(["Export failed: the note is too large to draw"]);
  });

  // Up to 20,000 world units on the long side the pattern is no denser than the board's own.
  test.each([
    { background: "grid", length: 600 },
    { background: "dots", length: 600 },
    { background: "lines", length: 600 },
    { background: "grid", length: 9_904 },
    { background: "dots", length: 9_904 },
    { background: "grid", length: 19_800 },
    { background: "dots", length: 19_800 },
  ])("a $background note $length long exports pixel for pixel as before", async (c) => {
    const erase = {
      id: "e",
      kind: "erase",
      size: 36,
      points: [
        [0, 0],
        [c.length, 300],
      ],
    };
    const difference = await call<number>(web.page, "backgroundDifference", {
      items: [erase],
      background: c.background,
    });
    expect(difference).toBe(0);
  });
});

const linkedDoc = (key: string): StoredDocument => ({
  version: 1,
  theme: "light",
  current: 2,
  pages: [
    { id: "a", background: "plain", items: [] },
    { id: "b", background: "plain", items: [] },
    { id: "c", background: "dots", items: [dot("d", 100, 100)] },
  ],
  board: { key, classId: 7, label: "Class 7", schoolName: "School" },
});

const KEY = "board-key-4f1d9c2e-never-shown";
const VIEWPORT = { view: { x: 0, y: 0, zoom: 1 }, width: 1280, height: 720 };
// 09:30:59 UTC on 1 May 2024, note 3.
const NOW = "2024-05-01T09:30:59.000Z";
const STEM = "inkora-2024-05-01-09-30-p3";

describe("in a plain browser", () => {
  test("the picture downloads as the stem + .png, and the toast says where", async () => {
    const page = web.page;
    const logged: string[] = [];
    page.on("console", (m) => logged.push(m.text()));
    const [download, toasts] = await Promise.all([
      page.waitForEvent("download"),
      call<string[]>(page, "saveImage", linkedDoc(KEY), VIEWPORT, NOW),
    ]);
    page.removeAllListeners("console");
    expect(toasts).toEqual(["Downloaded to your Downloads folder"]);
    expect(download.suggestedFilename()).toBe(STEM + ".png");
    const bytes = readFileSync(await download.path());
    expect(pngSize(bytes)).toEqual([216, 216]);
    expect(bytes.includes(KEY)).toBe(false);
    expect(logged.join("\n")).not.toContain(KEY);
  });

  test("a picture of several megabytes downloads whole", async () => {
    const page = web.page;
    expect(await call<number>(page, "noisePng", 1000)).toBeGreaterThan(2 * 1024 * 1024);
    const [download, location] = await Promise.all([
      page.waitForEvent("download"),
      call<string>(page, "downloadNoise", "inkora-big"),
    ]);
    expect(location).toBe("your Downloads folder");
    expect(download.suggestedFilename()).toBe("inkora-big.png");
    const want = dataBytes(await call<string>(page, "noiseData"));
    expect(readFileSync(await download.path()).equals(want)).toBe(true);
  });

  test("nothing happens before the document has loaded", async () => {
    expect(await call<string[]>(web.page, "saveImage", null, VIEWPORT, NOW)).toEqual([]);
  });
});

describe("inside the shell", () => {
  let shellPage: Page;
  type Call = { name: string; args: { fileName: string; dataBase64: string } };

  beforeAll(async () => {
    shellPage = await web.page.context().newPage();
    // A stand-in for the shell's bridge, present before any page script runs as the real one is.
    await shellPage.addInitScript(() => {
      const w = window as unknown as { __calls: unknown[]; __answer: string | null };
      w.__calls = [];
      w.__answer = null;
      (window as unknown as { __INKORA__: unknown }).__INKORA__ = {
        windowLabel: "main",
        invoke: (name: string, args: { fileName: string }) => {
          w.__calls.push({ name, args });
          return w.__answer === null
            ? Promise.resolve(`/home/teacher/Pictures/Inkora/${args.fileName}.png`)
            : Promise.reject(w.__answer);
        },
      };
    });
    await openBlank(shellPage, web.url);
  });
  afterAll(async () => {
    await shellPage?.close();
  });

  test.each([
    { answer: null, toast: `Saved to /home/teacher/Pictures/Inkora/${STEM}.png` },
    {
      answer: "Permission denied (os error 13)",
      toast: "Export failed: Permission denied (os error 13)",
    },
  ])("save_png answering $answer", async ({ answer, toast }) => {
    const logged: string[] = [];
    shellPage.on("console", (m) => logged.push(m.text()));
    await shellPage.evaluate((a) => {
      const w = window as unknown as { __calls: unknown[]; __answer: string | null };
      w.__calls = [];
      w.__answer = a;
    }, answer);
    const toasts = await call<string[]>(shellPage, "saveImage", linkedDoc(KEY), VIEWPORT, NOW);
    shellPage.removeAllListeners("console");
    expect(toasts).toEqual([toast]);
    const calls = await shellPage.evaluate(
      () => (window as unknown as { __calls: Call[] }).__calls,
    );
    expect(calls.map((c) => [c.name, c.args.fileName, Object.keys(c.args).sort()])).toEqual([
      ["save_png", STEM, ["dataBase64", "fileName"]],
    ]);
    // The base64 text alone, without the data address's header: the PNG file itself.
    const bytes = Buffer.from(calls[0]!.args.dataBase64, "base64");
    expect(calls[0]!.args.dataBase64).toMatch(/^[A-Za-z0-9+/]+=*$/);
    expect(pngSize(bytes)).toEqual([216, 216]);
    expect(JSON.stringify(calls)).not.toContain(KEY);
    expect(logged.join("\n")).not.toContain(KEY);
  });

  test("a second press while a picture is made does nothing; the next one after it does", async () => {
    await shellPage.evaluate(() => {
      const w = window as unknown as { __calls: unknown[]; __answer: string | null };
      w.__calls = [];
      w.__answer = null;
    });
    const saved = `Saved to /home/teacher/Pictures/Inkora/${STEM}.png`;
    expect(
      await call<string[]>(shellPage, "saveImageTwice", linkedDoc(KEY), VIEWPORT, NOW),
    ).toEqual([saved]);
    expect(await call<string[]>(shellPage, "saveImage", linkedDoc(KEY), VIEWPORT, NOW)).toEqual([
      saved,
    ]);
    const calls = await shellPage.evaluate(
      () => (window as unknown as { __calls: Call[] }).__calls,
    );
    expect(calls.map((c) => c.name)).toEqual(["save_png", "save_png"]);
  });
});
