// A long live stroke drawn through the frame renderer, which keeps its settled part in a bitmap,
// against the straightforward live outline of the same points.
import { expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { setUpBrowserPage } from "./harness";
import type { LiveCheck, SceneJson } from "./render-page";

const web = setUpBrowserPage();

const W = 640;
const H = 360;

// Handwriting in rows back and forth across the view: loops, pressure rising and falling, and a
// hairpin turn at the end of every row.
function hand(n: number, stylus: boolean): number[][] {
  const perRow = 240;
  const pts: number[][] = [];
  for (let k = 0; k < n; k++) {
    const row = Math.floor(k / perRow);
    const j = k % perRow;
    const along = row % 2 === 0 ? j : perRow - j;
    const x = 30 + along * 2.4 + Math.cos(k / 4) * 6;
    const y = 40 + row * 70 + Math.sin(k / 4) * 14 + (j / perRow) * 20;
    const p = stylus ? 0.35 + 0.4 * Math.abs(Math.sin(k / 23)) : 0.5;
    pts.push([Math.round(x * 100) / 100, Math.round(y * 100) / 100, Math.round(p * 100) / 100]);
  }
  return pts;
}

const under: StoredItem[] = [
  {
    id: "u1",
    kind: "pen",
    color: "#16a34a",
    size: 24,
    pen: false,
    points: [
      [20, 60, 0.5],
      [620, 300, 0.5],
    ],
  },
  {
    id: "u2",
    kind: "pen",
    color: "#e5484d",
    size: 24,
    pen: false,
    points: [
      [20, 300, 0.5],
      [620, 60, 0.5],
    ],
  },
];

const scene: SceneJson = {
  items: under,
  live: [],
  theme: "light",
  background: "grid",
  view: { x: 0, y: 0, zoom: 1 },
  width: W,
  height: H,
  dpr: 1,
  measure: null,
};

const stroke = (
  kind: "pen" | "highlighter",
  pen: boolean,
  size: number,
  color: string,
): StoredItem => ({
  id: "live",
  kind,
  color,
  size,
  pen,
  points: [],
});

/** Channel differences at or under this count as the same pixel. */
const TOLERANCE = 2;
/**
 * Where the bitmap and the tail overlap the stroke's edge pixels are smoothed twice, a little
 * darker there (measured: 1–3.5 % of the stroke's bytes, at most 79 levels); nothing else differs.
 */
const MAX_SEAM_SHARE = 0.05;
const MAX_SEAM_STEP = 100;

test.each([
  { name: "stylus pen, small", item: stroke("pen", true, 3, "ink"), stylus: true },
  {
    name: "stylus pen at 2x pixels",
    item: stroke("pen", true, 6, "ink"),
    stylus: true,
    dpr: 2,
    every: 9,
  },
  { name: "mouse pen, medium", item: stroke("pen", false, 6, "#2563eb"), stylus: false },
  { name: "finger pen, large", item: stroke("pen", false, 12, "#e5484d"), stylus: false },
  { name: "highlighter", item: stroke("highlighter", false, 6, "#f59e0b"), stylus: false },
  {
    name: "eraser",
    item: { id: "live", kind: "erase", size: 18, points: [] } as StoredItem,
    stylus: false,
  },
  // More live strokes than hold a bitmap: the rest are drawn whole.
  {
    name: "six fingers at once",
    item: stroke("pen", false, 6, "#2563eb"),
    stylus: false,
    copies: 6,
  },
])(
  "$name: short and 1,000-point live strokes",
  async ({ item, stylus, dpr = 1, every = 4, copies = 1 }) => {
    const pts = hand(1000, stylus);
    if (item.kind === "erase") for (const p of pts) p.length = 2;
    const checks = await web.page.evaluate(
      async ([s, it, p, tol, step, n]) => {
        const m = await window.__load("/tests/e2e/render-page.ts");
        const run = m.liveStrokeFrames as (...a: unknown[]) => LiveCheck[];
        return [
          ...run(s, it, (p as number[][]).slice(0, 10), 1, [10], tol, n),
          ...run(s, it, p, step, [200, 500, 1000], tol, n),
        ];
      },
      [{ ...scene, dpr }, item, pts, TOLERANCE, every, copies] as const,
    );
    const [short, ...long] = checks;
    // A short stroke is drawn whole, as before.
    expect(short).toMatchObject({ points: 10, over: 0 });
    for (const c of long) {
      expect(c.inked).toBeGreaterThan(0);
      expect(c.over / (c.inked * 3)).toBeLessThan(MAX_SEAM_SHARE);
      expect(c.most).toBeLessThanOrEqual(MAX_SEAM_STEP);
    }
  },
);
