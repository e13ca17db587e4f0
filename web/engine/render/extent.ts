// What an item's drawing covers on the ink layer and on the label layer, in world units. An edit
// redraws only that part of the kept layers, so the box must hold every pixel the item touches:
// shapes (ruler ticks, axis numbers) and labels (pills, marks) reach beyond the item's box, so
// they are drawn once onto a context that keeps nothing but the box of what it was asked to draw.
import { isDrawableItem, type Item } from "../../document/model";
import { itemBounds, type Bounds } from "../shapes/bounds";
import { drawMeasurements, type LabelStyle } from "../shapes/measure";
import { drawItem, makeCanvas, type Ctx2D } from "./draw";

/** Nothing drawn: meets no region. */
export const noExtent: Bounds = Object.freeze({
  minX: Infinity,
  minY: Infinity,
  maxX: -Infinity,
  maxY: -Infinity,
});

/** Drawing the extent context does not know how to bound: it may cover anything. */
const everywhere: Bounds = Object.freeze({
  minX: -Infinity,
  minY: -Infinity,
  maxX: Infinity,
  maxY: Infinity,
});

/** Canvas's own miter limit: a miter join reaches at most this many half widths from its point. */
const defaultMiterLimit = 10;
/**
 * Text is bounded by its advance width and this many font sizes around its anchor on every side,
 * whatever its alignment and baseline: glyphs overhang their advance and the em box by far less.
 */
const textReach = 2;
/** Font size assumed when the font text names none. */
const fallbackFontPx = 10;

let measurer: Ctx2D | null = null;
function measuring(): Ctx2D {
  measurer ??= makeCanvas(1, 1).getContext("2d") as Ctx2D;
  return measurer;
}

interface State {
  lineWidth: number;
  lineJoin: string;
  miterLimit: number;
  font: string;
}

// A stand-in for a 2D context that grows a box by what it is asked to draw. Any call it does not
// know (a transform, a clip, an image) makes the box unbounded, which only costs a larger redraw.
class ExtentContext {
  box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  unbounded = false;
  globalAlpha = 1;
  globalCompositeOperation = "source-over";
  fillStyle: unknown = "#000";
  strokeStyle: unknown = "#000";
  lineCap = "butt";
  textAlign = "start";
  textBaseline = "alphabetic";
  private state: State = {
    lineWidth: 1,
    lineJoin: "miter",
    miterLimit: defaultMiterLimit,
    font: `${fallbackFontPx}px sans-serif`,
  };
  private stack: State[] = [];
  private path = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };

  // The canvas ignores widths and limits that are not positive numbers; so does the box.
  get lineWidth(): number {
    return this.state.lineWidth;
  }
  set lineWidth(v: number) {
    if (Number.isFinite(v) && v > 0) this.state.lineWidth = v;
  }
  get miterLimit(): number {
    return this.state.miterLimit;
  }
  set miterLimit(v: number) {
    if (Number.isFinite(v) && v > 0) this.state.miterLimit = v;
  }
  get lineJoin(): string {
    return this.state.lineJoin;
  }
  set lineJoin(v: string) {
    this.state.lineJoin = v;
  }
  get font(): string {
    return this.state.font;
  }
  set font(v: string) {
    this.state.font = v;
  }

  save(): void {
    this.stack.push({ ...this.state });
  }
  restore(): void {
    const s = this.stack.pop();
    if (s) this.state = s;
  }
  setLineDash(): void {}
  beginPath(): void {
    this.path = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  }
  closePath(): void {}
  private add(x: number, y: number, r = 0): void {
    const p = this.path;
    if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(r)) {
      // The canvas skips such points; a box cannot say so, so it covers everything.
      this.unbounded = true;
      return;
    }
    if (x - r < p.minX) p.minX = x - r;
    if (y - r < p.minY) p.minY = y - r;
    if (x + r > p.maxX) p.maxX = x + r;
    if (y + r > p.maxY) p.maxY = y + r;
  }
  moveTo(x: number, y: number): void {
    this.add(x, y);
  }
  lineTo(x: number, y: number): void {
    this.add(x, y);
  }
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void {
    this.add(cx, cy);
    this.add(x, y);
  }
  bezierCurveTo(c1x: number, c1y: number, c2x: number, c2y: number, x: number, y: number): void {
    this.add(c1x, c1y);
    this.add(c2x, c2y);
    this.add(x, y);
  }
  arc(x: number, y: number, r: number): void {
    this.add(x, y, Math.abs(r));
  }
  ellipse(x: number, y: number, rx: number, ry: number): void {
    this.add(x, y, Math.max(Math.abs(rx), Math.abs(ry)));
  }
  rect(x: number, y: number, w: number, h: number): void {
    this.add(x, y);
    this.add(x + w, y + h);
  }
  roundRect(x: number, y: number, w: number, h: number): void {
    this.rect(x, y, w, h);
  }
  private paint(grow: number): void {
    const p = this.path;
    if (p.minX > p.maxX) return;
    const b = this.box;
    b.minX = Math.min(b.minX, p.minX - grow);
    b.minY = Math.min(b.minY, p.minY - grow);
    b.maxX = Math.max(b.maxX, p.maxX + grow);
    b.maxY = Math.max(b.maxY, p.maxY + grow);
  }
  fill(path?: unknown): void {
    // A prepared path's points are not seen here.
    if (path !== undefined && typeof path !== "string") this.unbounded = true;
    else this.paint(0);
  }
  stroke(): void {
    const half = this.state.lineWidth / 2;
    this.paint(this.state.lineJoin === "miter" ? half * Math.max(1, this.state.miterLimit) : half);
  }
  measureText(text: string): TextMetrics {
    const m = measuring();
    m.font = this.state.font;
    return m.measureText(text);
  }
  fillText(text: string, x: number, y: number): void {
    const width = this.measureText(text).width;
    const px = /(\d+(?:\.\d+)?)px/.exec(this.state.font);
    const size = px ? Number(px[1]) : fallbackFontPx;
    const saved = this.path;
    this.path = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
    this.add(x - width - textReach * size, y - textReach * size);
    this.add(x + width + textReach * size, y + textReach * size);
    this.paint(0);
    this.path = saved;
  }
  strokeText(text: string, x: number, y: number): void {
    this.fillText(text, x, y);
  }

  result(): Bounds {
    if (this.unbounded) return everywhere;
    const b = this.box;
    return b.minX > b.maxX ? noExtent : { ...b };
  }
}

function tracked(draw: (ctx: Ctx2D) => void): Bounds {
  const target = new ExtentContext();
  const ctx = new Proxy(target, {
    get(t, key, receiver) {
      if (key in t) {
        const v = Reflect.get(t, key, receiver) as unknown;
        return typeof v === "function" ? (v as (...a: unknown[]) => unknown).bind(t) : v;
      }
      return () => {
        t.unbounded = true;
      };
    },
  });
  draw(ctx as unknown as Ctx2D);
  return target.result();
}

function union(a: Bounds, b: Bounds): Bounds {
  return {
    minX: Math.min(a.minX, b.minX),
    minY: Math.min(a.minY, b.minY),
    maxX: Math.max(a.maxX, b.maxX),
    maxY: Math.max(a.maxY, b.maxY),
  };
}

const inkCache = new WeakMap<object, Bounds>();

/**
 * What a committed item draws on the ink layer. Strokes, eraser strokes and polygons stay within
 * their box (it is grown by the whole drawn width); shapes are drawn once to find their reach.
 */
export function inkExtent(item: Item): Bounds {
  if (!isDrawableItem(item)) return noExtent;
  const box = itemBounds(item);
  switch (item.kind) {
    case "pen":
    case "highlighter":
    case "erase":
    case "polygon":
      return box;
    case "image":
      // Pictures are drawn beneath the ink layer, never on it.
      return noExtent;
  }
  let b = inkCache.get(item);
  if (!b) {
    b = union(
      box,
      tracked((ctx) => drawItem(ctx, item, "light")),
    );
    inkCache.set(item, b);
  }
  return b;
}

const labelCache = new WeakMap<object, { unit: string; box: Bounds }>();

/**
 * What an item draws on the label layer with the style's unit (the text's width depends on it),
 * whether or not it is labelled in the scene; an eraser stroke cuts the labels within its box.
 */
export function labelExtent(item: Item, style: LabelStyle): Bounds {
  if (!isDrawableItem(item)) return noExtent;
  switch (item.kind) {
    case "pen":
    case "highlighter":
    case "image":
      return noExtent;
    case "erase":
      return itemBounds(item);
  }
  const hit = labelCache.get(item);
  if (hit && hit.unit === style.unit) return hit.box;
  const box = tracked((ctx) => drawMeasurements(ctx, item, "#000", style));
  labelCache.set(item, { unit: style.unit, box });
  return box;
}
