// The board's background: its colour and the lines, squares or dots of its pattern, spaced to the zoom.
import { BOARD_UNIT } from "../shapes/geometry";
import type { Ctx2D } from "../base/canvas";
import { themeColors } from "../base/themes";
import type { PageView } from "../base/view";

/** The pattern's smallest spacing in CSS pixels; below it the spacing doubles. */
const minPatternSpacing = 16;
/** Opacity of the dots relative to the grid's line colour. */
const dotAlpha = "0.22";

export function patternSpacing(zoom: number): number {
  let s = BOARD_UNIT * zoom;
  if (!(s > 0)) return minPatternSpacing;
  while (s < minPatternSpacing) s *= 2;
  return s;
}

/**
 * The pattern's spacing in CSS pixels for a target of `dpr` device pixels per CSS pixel: doubled,
 * as at a small zoom, until it is at least `minPatternSpacing` device pixels. The board's screen
 * never needs it; a picture of a huge note does, and its pattern then costs at most one line or
 * dot per that many pixels, however wide the note is in world units.
 */
function deviceSpacing(zoom: number, dpr: number): number {
  let s = patternSpacing(zoom);
  while (s * dpr < minPatternSpacing && s < Number.MAX_VALUE) s *= 2;
  return s;
}

export function dotRadius(zoom: number): number {
  return Math.max(1.2, 1.6 * Math.min(zoom, 1.5));
}

function patternOffset(origin: number, zoom: number, s: number): number {
  return (((-origin * zoom) % s) + s) % s;
}

/** The pattern colour with its alpha replaced: the dots' fill. */
export function dotColor(pattern: string): string {
  return pattern.replace(/[-\d.]+(\s*\)\s*)$/, `${dotAlpha}$1`);
}

const roundHalfUp = (v: number): number => Math.floor(v + 0.5);

export function drawBackground(
  ctx: Ctx2D,
  background: string,
  theme: string,
  view: PageView,
  width: number,
  height: number,
  dpr = 1,
): void {
  const colors = themeColors(theme);
  ctx.save();
  ctx.fillStyle = colors.board;
  ctx.fillRect(0, 0, width, height);
  const s = deviceSpacing(view.zoom, dpr);
  const ox = patternOffset(view.x, view.zoom, s);
  const oy = patternOffset(view.y, view.zoom, s);
  if (background === "plain" || ![width, height, s, ox, oy].every(Number.isFinite)) {
    ctx.restore();
    return;
  }
  // Bounds each walk even where adding the spacing no longer moves a huge coordinate.
  const columns = Math.ceil(width / s) + 1;
  const rows = Math.ceil(height / s) + 1;
  ctx.lineWidth = 1;
  ctx.strokeStyle = colors.pattern;
  ctx.fillStyle = dotColor(colors.pattern);
  ctx.beginPath();
  if (background === "dots") {
    const r = dotRadius(view.zoom);
    for (let x = ox, i = 0; x < width && i < columns; x += s, i++) {
      for (let y = oy, j = 0; y < height && j < rows; y += s, j++) {
        ctx.moveTo(x + r, y);
        ctx.arc(x, y, r, 0, Math.PI * 2);
      }
    }
    ctx.fill();
  } else {
    for (let y = oy, j = 0; y < height && j < rows; y += s, j++) {
      const ly = roundHalfUp(y) + 0.5;
      ctx.moveTo(0, ly);
      ctx.lineTo(width, ly);
    }
    if (background === "grid") {
      for (let x = ox, i = 0; x < width && i < columns; x += s, i++) {
        const lx = roundHalfUp(x) + 0.5;
        ctx.moveTo(lx, 0);
        ctx.lineTo(lx, height);
      }
    }
    ctx.stroke();
  }
  ctx.restore();
}
