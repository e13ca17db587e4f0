// The real window's icon, as the window manager reads it (_NET_WM_ICON): the product mark, a
// dark rounded square with a light wave and a blue dot, transparent outside the square.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { Session } from "./webdriver";
import { x } from "./support";

/** Every icon of the property: [width, height, pixels as 0xAARRGGBB, row by row]. */
function icons(window: string): { size: number; argb: number[] }[] {
  const text = x("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON");
  const numbers = (text.split("=")[1] ?? "").split(",").map((n) => Number(n.trim()));
  const out: { size: number; argb: number[] }[] = [];
  for (let at = 0; at + 2 <= numbers.length;) {
    const [w, h] = [numbers[at]!, numbers[at + 1]!];
    expect(w).toBe(h);
    out.push({ size: w, argb: numbers.slice(at + 2, at + 2 + w * h) });
    at += 2 + w * h;
  }
  return out;
}

// Points on the mark's 1024-unit box and the colour there.
const probes = [
  { what: "corner outside the square", x: 12, y: 12, alpha: 0 },
  { what: "dark square", x: 512, y: 850, alpha: 255, rgb: [0x18, 0x18, 0x1b] },
  { what: "light wave", x: 250, y: 430, alpha: 255, rgb: [0xfa, 0xfa, 0xfa] },
  { what: "blue dot", x: 760, y: 300, alpha: 255, rgb: [0x3b, 0x82, 0xf6] },
];
// Edge smoothing blends a little of the neighbours into a probed pixel.
const tolerance = 40;

describe.skipIf(!process.env.INKORA_BIN)("the window icon", () => {
  let s: Session;
  let win: string;

  beforeAll(async () => {
    s = await Session.launch();
    const ids = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").trim().split("\n");
    expect(ids).toHaveLength(1);
    win = ids[0]!;
  });
  afterAll(async () => {
    await s?.close();
  });

  test("_NET_WM_ICON is the product mark", () => {
    const all = icons(win);
    expect(all.length).toBeGreaterThan(0);
    for (const icon of all) {
      expect(icon.argb).toHaveLength(icon.size * icon.size);
      for (const p of probes) {
        const at = Math.floor((p.y * icon.size) / 1024) * icon.size;
        const px = icon.argb[at + Math.floor((p.x * icon.size) / 1024)]!;
        const got = [px >>> 24, (px >>> 16) & 255, (px >>> 8) & 255, px & 255];
        const label = `${icon.size} px, ${p.what}: ${px.toString(16)}`;
        expect(Math.abs(got[0]! - p.alpha), label).toBeLessThanOrEqual(tolerance);
        p.rgb?.forEach((c, i) => {
          expect(Math.abs(got[i + 1]! - c), label).toBeLessThanOrEqual(tolerance);
        });
      }
    }
  });
});
