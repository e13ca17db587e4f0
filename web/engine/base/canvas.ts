// The canvases and 2D contexts the board draws on: the page's own and the offscreen ones.

export type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
export type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;

/**
 * Where an image is drawn on a canvas, by its corner and size in device pixels: a picture or a
 * layer placed, a strip to draw. Board rectangles are `Bounds`.
 */
export interface Placement {
  x: number;
  y: number;
  w: number;
  h: number;
}
