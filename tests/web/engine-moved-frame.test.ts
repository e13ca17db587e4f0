// The strips of the view a moved frame leaves bare: what a gesture draws beneath it.
import { describe, expect, it } from "vitest";
import type { Placement } from "../../web/engine/base/canvas";
import { bareStrips } from "../../web/engine/render/movedFrame";

const W = 1920;
const H = 1080;
const area = (rs: Placement[]) => rs.reduce((a, r) => a + Math.max(0, r.w) * Math.max(0, r.h), 0);

describe("bareStrips", () => {
  it.each([
    // name, frame, strips (top, bottom, left, right) that are not empty
    ["in place", { x: 0, y: 0, w: W, h: H }, []],
    [
      "panned left and up",
      { x: -60, y: -30, w: W, h: H },
      [
        { x: 0, y: 1050, w: W, h: 30 },
        { x: 1860, y: 0, w: 60, h: 1050 },
      ],
    ],
    [
      "zoomed out about the middle",
      { x: 720, y: 405, w: 480, h: 270 },
      [
        { x: 0, y: 0, w: W, h: 405 },
        { x: 0, y: 675, w: W, h: 405 },
        { x: 0, y: 405, w: 720, h: 270 },
        { x: 1200, y: 405, w: 720, h: 270 },
      ],
    ],
    ["moved out of view", { x: 2500, y: 0, w: W, h: H }, [{ x: 0, y: 0, w: W, h: H }]],
  ])("%s", (_, frame, want) => {
    const strips = bareStrips(W, H, frame);
    expect(strips).toHaveLength(4);
    expect(strips.filter((r) => r.w > 0 && r.h > 0)).toEqual(want);
  });

  it("counts pixels the frame covers only in part as bare, so no seam shows", () => {
    const strips = bareStrips(W, H, { x: 10.5, y: 0, w: W / 2 - 0.75, h: H });
    expect(strips[2]).toEqual({ x: 0, y: 0, w: 11, h: H });
    expect(strips[3]).toEqual({ x: 969, y: 0, w: W - 969, h: H });
  });

  it("never gives strips that overlap or leave the view", () => {
    for (const frame of [
      { x: -300.25, y: 120.75, w: 2400.5, h: 700 },
      { x: 100, y: -5000, w: 10, h: 10 },
    ]) {
      const strips = bareStrips(W, H, frame);
      for (const r of strips) {
        expect(r.x).toBeGreaterThanOrEqual(0);
        expect(r.y).toBeGreaterThanOrEqual(0);
        expect(r.x + r.w).toBeLessThanOrEqual(W);
        expect(r.y + r.h).toBeLessThanOrEqual(H);
      }
      const x0 = Math.min(W, Math.max(0, Math.ceil(frame.x)));
      const x1 = Math.min(W, Math.max(x0, Math.floor(frame.x + frame.w)));
      const y0 = Math.min(H, Math.max(0, Math.ceil(frame.y)));
      const y1 = Math.min(H, Math.max(y0, Math.floor(frame.y + frame.h)));
      expect(area(strips) + (x1 - x0) * (y1 - y0)).toBe(W * H);
    }
  });
});
