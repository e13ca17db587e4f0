// Picture items: one image element per source for the page's life, a placeholder until loaded.
import type { ImageItem } from "../../document/model";

const placeholderFill = "rgba(127,127,127,0.12)";

/** The board canvas points `onLoad` at its redraw while mounted. */
export const imageLoadListener: { onLoad: () => void } = { onLoad: () => {} };

const imageCache = new Map<string, HTMLImageElement>();

export function loadImage(source: string): HTMLImageElement {
  let img = imageCache.get(source);
  if (!img) {
    img = new Image();
    img.onload = () => imageLoadListener.onLoad();
    img.src = source;
    imageCache.set(source, img);
  }
  return img;
}

export function drawImageItem(
  ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D,
  item: ImageItem,
): void {
  const img = loadImage(item.src);
  if (img.complete && img.naturalWidth !== 0) {
    ctx.drawImage(img, item.x, item.y, item.w, item.h);
  } else {
    ctx.save();
    ctx.fillStyle = placeholderFill;
    ctx.fillRect(item.x, item.y, item.w, item.h);
    ctx.restore();
  }
}
