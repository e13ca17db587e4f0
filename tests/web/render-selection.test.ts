// Picking, moving and deleting with the select tool; picture handles of the hand tool; view maths.
import { describe, expect, test } from "vitest";
import type { ImageItem, Item } from "../../web/document/model";
import { packPoints } from "../../web/document/points";
import { itemBounds, translateItem } from "../../web/engine/shapes/bounds";
import { roundTenth } from "../../web/engine/base/view";
import { frameOf, imageHandleAt, pickItem, selectPress } from "../../web/engine/input/selection";
import { dragMove, dragRelease } from "../../web/engine/input/tools/select";
import { imageMove, imageRelease } from "../../web/engine/input/tools/hand";
import { drawEraserCircle } from "../../web/engine/input/tools/eraser";
import type { PointerAction } from "../../web/engine/input/pointerActions";
import {
  cssMove,
  makeAnchor,
  panPinchView,
  toScreen,
  roundCoord,
  showsZoomChip,
  viewportOf,
  wheelView,
  zoomChipText,
} from "../../web/engine/base/view";

const one = { x: 0, y: 0, zoom: 1 };
const pen = (id: string, pts: [number, number][]): Item => ({
  id,
  kind: "pen",
  color: "ink",
  size: 6,
  pen: false,
  points: packPoints(pts.map(([x, y]) => [x, y, 0.5])),
});
const rect = (id: string, a: [number, number], b: [number, number]): Item => ({
  id,
  kind: "rect",
  color: "ink",
  size: 3,
  a,
  b,
});
const erase = (pts: [number, number][]): Item => ({
  id: "er",
  kind: "erase",
  size: 36,
  points: pts,
});
const picture = (id: string, x: number, y: number, w = 200, h = 100): ImageItem => ({
  id,
  kind: "image",
  src: "data:,",
  x,
  y,
  w,
  h,
});

describe("pickItem", () => {
  const big = rect("big", [0, 0], [400, 400]);
  const small = rect("small", [100, 100], [200, 200]);
  const stroke = pen("stroke", [
    [0, 300],
    [400, 300],
  ]);
  test.each([
    { what: "a stroke crossing a rectangle", items: [big, stroke], at: [200, 300], id: "stroke" },
    { what: "inside a rectangle, away from lines", items: [big, stroke], at: [200, 50], id: "big" },
    { what: "overlapping boxes: the smaller", items: [small, big], at: [150, 160], id: "small" },
    {
      what: "a picture loses to a box",
      items: [big, picture("pic", 50, 50)],
      at: [100, 80],
      id: "big",
    },
    {
      what: "a picture where nothing else is",
      items: [small, picture("pic", 250, 250)],
      at: [300, 300],
      id: "pic",
    },
    { what: "empty board", items: [small], at: [700, 700], id: null },
    {
      what: "the erased part of a stroke",
      items: [stroke, erase([[200, 300]])],
      at: [200, 300],
      id: null,
    },
    {
      what: "a rectangle whose outline is erased there, by its box",
      items: [small, erase([[100, 150]])],
      at: [100, 150],
      id: "small",
    },
    {
      what: "a picture under an eraser stroke",
      items: [picture("pic", 0, 0), erase([[50, 50]])],
      at: [50, 50],
      id: "pic",
    },
  ])("$what", ({ items, at, id }) => {
    expect(pickItem(items, at[0]!, at[1]!, 28)?.id ?? null).toBe(id);
  });
});

describe("select press", () => {
  const small = rect("small", [100, 100], [200, 200]);
  const big = rect("big", [50, 50], [400, 400]);
  const frame = frameOf(small, one);
  const corner = { x: frame.maxX, y: frame.minY };

  test.each([
    { dist: 21, kind: "delete" },
    { dist: 22, kind: "pan" },
  ])("a press $dist px from the badge: $kind", ({ dist, kind }) => {
    const p = { x: corner.x + dist, y: corner.y };
    expect(selectPress(p, [p.x, p.y], one, [small], "small", frame).kind).toBe(kind);
  });

  test("inside the frame the selection stays unless a strictly smaller item is hit", () => {
    // The larger rectangle's top edge runs through the press: a direct hit on a bigger box.
    const crossing = rect("cross", [95, 150], [420, 420]);
    const p = { x: 150, y: 150 };
    const res = selectPress(p, [150, 150], one, [small, crossing, big], "small", frame);
    expect(res).toMatchObject({ kind: "drag", item: { id: "small" } });
    const tiny = rect("tiny", [140, 140], [160, 160]);
    const res2 = selectPress(p, [150, 150], one, [small, tiny], "small", frame);
    expect(res2).toMatchObject({ kind: "drag", item: { id: "tiny" } });
  });

  test("the frame stands 10 px outside the box, in screen px at every zoom", () => {
    const b = itemBounds(small);
    expect(frameOf(small, { x: 50, y: 0, zoom: 2 })).toEqual({
      minX: (b.minX - 50) * 2 - 10,
      minY: b.minY * 2 - 10,
      maxX: (b.maxX - 50) * 2 + 10,
      maxY: b.maxY * 2 + 10,
    });
  });
});

describe("drag", () => {
  const drag = (orig: Item): PointerAction & { type: "drag" } => ({
    type: "drag",
    orig,
    item: orig,
    start: [10, 10],
  });

  test("nothing moves before 8 screen px; once started it follows even back to the start", () => {
    const a = drag(rect("r", [0, 0], [50, 50]));
    dragMove(a, [17, 10], 1);
    expect(dragRelease(a)).toBeUndefined();
    dragMove(a, [19, 10], 1);
    dragMove(a, [10, 10], 1);
    const edit = dragRelease(a)!;
    expect(edit([a.orig])).toEqual([{ ...a.orig, a: [0, 0], b: [50, 50] }]);
    expect(edit([a.orig])[0]).not.toBe(a.orig);
  });

  test("items move by the distance rounded to 0.1, pictures exactly", () => {
    const r = drag(rect("r", [0, 0], [50, 50]));
    dragMove(r, [20.04, 10.06], 1);
    expect(r.item).toMatchObject({ a: [10, 0.1], b: [60, 50.1] });
    const p = drag(picture("p", 0, 0));
    dragMove(p, [20.04, 10.06], 1);
    expect(p.item).toMatchObject({ x: 20.04 - 10, y: 10.06 - 10 });
  });
});

describe("picture handles", () => {
  const pic = picture("pic", 0, 0); // 200 × 100

  test("the upper picture's body wins over a lower picture's badge", () => {
    const lower = picture("lower", -100, 50, 100, 100); // top-right corner at (0, 50)
    const upper = picture("upper", -50, 30, 100, 100);
    expect(imageHandleAt([lower, upper], one, 0, 50)).toMatchObject({ mode: "move", orig: upper });
    expect(imageHandleAt([lower], one, 0, 50)).toMatchObject({ mode: "delete", orig: lower });
  });

  test.each([
    { at: [200, 21], mode: "delete" },
    { at: [200, 22], mode: "move" },
    { at: [219, 100], mode: "resize" },
    { at: [220, 100], mode: null },
    { at: [100, 50], mode: "move" },
  ])("a press at $at hits $mode", ({ at, mode }) => {
    expect(imageHandleAt([pic], one, at[0]!, at[1]!)?.mode ?? null).toBe(mode);
  });

  const act = (mode: "move" | "resize" | "delete") =>
    ({ type: "image", mode, orig: pic, item: { ...pic }, start: [0, 0] }) as PointerAction & {
      type: "image";
    };

  test.each([
    { mode: "resize", to: [-100, 0], size: [100, 50] },
    { mode: "resize", to: [-150, 0], size: [80, 40] },
    { mode: "resize", to: [0, 70], size: null },
    { mode: "move", to: [0.04, 0], size: null },
  ] as const)("$mode by $to gives $size", ({ mode, to, size }) => {
    const a = act(mode);
    imageMove(a, [to[0], to[1]]);
    const edit = imageRelease(a, [to[0], to[1]], 1);
    if (size === null) expect(edit).toBeUndefined();
    else expect(edit!([pic])).toEqual([{ ...pic, w: size[0], h: size[1] }]);
  });

  test.each([
    { release: [230, 0], deleted: false },
    { release: [201, 2], deleted: true },
  ])("a delete press released at $release deletes: $deleted", ({ release, deleted }) => {
    const a = act("delete");
    imageMove(a, [release[0]!, release[1]!]);
    const edit = imageRelease(a, [release[0]!, release[1]!], 1);
    expect(edit ? edit([pic]) : [pic]).toEqual(deleted ? [] : [pic]);
  });
});

test.each([
  { theme: "light", fill: "rgba(24,24,27,0.06)" },
  { theme: "chalk", fill: "rgba(255,255,255,0.08)" },
  // A hand-edited theme draws the board light, so the circle takes the light board's colours.
  { theme: "blue", fill: "rgba(24,24,27,0.06)" },
])("the eraser circle on the $theme theme is filled $fill", ({ theme, fill }) => {
  const seen: { fill?: unknown; radius?: number } = {};
  const ctx = {
    save() {},
    restore() {},
    beginPath() {},
    stroke() {},
    arc(_x: number, _y: number, r: number) {
      seen.radius = r;
    },
    fill() {
      seen.fill = ctx.fillStyle;
    },
    fillStyle: "" as unknown,
    strokeStyle: "" as unknown,
    lineWidth: 0,
  };
  drawEraserCircle(ctx as unknown as CanvasRenderingContext2D, [5, 5], 36, 0.25, theme);
  expect(seen).toEqual({ fill, radius: 6 });
});

describe("view", () => {
  test("ctrl-wheel zooms about the pointer, a plain wheel pans in screen px", () => {
    const v = wheelView(
      one,
      { deltaX: 0, deltaY: -100, ctrlKey: true, metaKey: false },
      { x: 200, y: 100 },
    );
    expect(v.zoom).toBeCloseTo(Math.E, 6);
    expect(200 / v.zoom + v.x).toBeCloseTo(200, 9);
    expect(100 / v.zoom + v.y).toBeCloseTo(100, 9);
    const pan = wheelView(
      { x: 0, y: 0, zoom: 2 },
      { deltaX: 30, deltaY: 0, ctrlKey: false, metaKey: false },
      { x: 0, y: 0 },
    );
    expect(pan).toEqual({ x: 15, y: 0, zoom: 2 });
  });

  test("a pinch keeps the world point under the fingers and holds the zoom at its limits", () => {
    const anchor = makeAnchor(
      [
        { x: 300, y: 300 },
        { x: 500, y: 300 },
      ],
      one,
    )!;
    expect(
      panPinchView(anchor, [
        { x: 200, y: 300 },
        { x: 600, y: 300 },
      ]),
    ).toEqual({ x: 200, y: 150, zoom: 2 });
    const far = panPinchView(anchor, [
      { x: -2000, y: 300 },
      { x: 2800, y: 300 },
    ])!;
    expect(far.zoom).toBe(4);
    expect((400 - 0) / far.zoom + far.x).toBeCloseTo(400, 9);
    // One finger left: it pans from its own anchor.
    const single = makeAnchor([{ x: 600, y: 300 }], { x: 200, y: 150, zoom: 2 })!;
    expect(panPinchView(single, [{ x: 620, y: 280 }])).toEqual({ x: 190, y: 160, zoom: 2 });
    expect(
      panPinchView(single, [
        { x: 1, y: 1 },
        { x: 2, y: 2 },
      ]),
    ).toBeNull();
  });

  // A frame drawn at `from`, moved by the transform, puts world points where `to` does (to the
  // device pixel the shift is rounded to).
  test.each([
    { name: "pan", from: { x: 10, y: -4, zoom: 1 }, to: { x: 37.3, y: 20.1, zoom: 1 }, dpr: 1 },
    { name: "pinch", from: { x: 10, y: 5, zoom: 1 }, to: { x: 60, y: 40, zoom: 2.5 }, dpr: 2 },
    {
      name: "zoom out",
      from: { x: 0, y: 0, zoom: 2 },
      to: { x: -80, y: -40, zoom: 0.5 },
      dpr: 1.5,
    },
  ])("css move: $name", ({ from, to, dpr }) => {
    const m = cssMove(from, to, dpr);
    expect(m.tx * dpr).toBe(Math.round(m.tx * dpr));
    for (const [wx, wy] of [
      [0, 0],
      [123.4, -56.7],
      [900, 700],
    ] as const) {
      const [fx, fy] = toScreen(from, wx, wy);
      const [ex, ey] = toScreen(to, wx, wy);
      expect(Math.abs(fx * m.scale + m.tx - ex)).toBeLessThanOrEqual(0.5 / dpr + 1e-9);
      expect(Math.abs(fy * m.scale + m.ty - ey)).toBeLessThanOrEqual(0.5 / dpr + 1e-9);
    }
  });

  test.each([
    { zoom: 1.02, shown: true, text: "102%" },
    { zoom: 1.005, shown: false, text: "100%" },
    { zoom: 1.5, shown: true, text: "150%" },
    { zoom: 0.25, shown: true, text: "25%" },
  ])("zoom chip at $zoom", ({ zoom, shown, text }) => {
    expect(showsZoomChip(zoom)).toBe(shown);
    expect(zoomChipText(zoom)).toBe(text);
  });

  test("viewport and rounding", () => {
    expect(viewportOf({ x: 3, y: 4, zoom: 2 }, 1600, 900)).toEqual({
      view: { x: 3, y: 4, zoom: 2 },
      width: 800,
      height: 450,
    });
    expect([0.25, -0.05, -0.15, 2.449, 10.05].map(roundCoord)).toEqual([0.3, 0, -0.1, 2.4, 10.1]);
  });

  // Times ten these overflow to infinity, which a save would write as null.
  test.each([1.7976931348623157e308, -9e307, 2e307, 2 ** 53 + 2])(
    "a coordinate of magnitude %d stays as it is",
    (v) => {
      expect(roundCoord(v)).toBe(v);
      expect(roundTenth(v)).toBe(v);
      const moved = translateItem(
        { id: "a", kind: "line", color: "ink", size: 6, a: [v, 0], b: [0, v] },
        0.04,
        0.04,
      );
      expect(JSON.parse(JSON.stringify(moved))).toEqual(moved);
    },
  );
});
