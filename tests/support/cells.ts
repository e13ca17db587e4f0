// Screen pictures compared cell by cell: a grid of cells over a picture, each cell's mean
// difference per channel from the same cell of another picture.

export interface RgbPicture {
  width: number;
  height: number;
  /** Bytes per pixel: 3 for RGB, 4 for RGBA (the alpha is not compared). */
  stride: number;
  data: Uint8Array | Uint8ClampedArray;
}

/** The cells the measurements use: 16 across, 8 down. */
export const CELLS_X = 16;
export const CELLS_Y = 8;

/** Mean absolute difference per colour channel of each cell, row by row. */
export function cellDifferences(
  a: RgbPicture,
  b: RgbPicture,
  nx = CELLS_X,
  ny = CELLS_Y,
): number[] {
  if (a.width !== b.width || a.height !== b.height) throw new Error("pictures of different sizes");
  const out: number[] = [];
  for (let cy = 0; cy < ny; cy++) {
    for (let cx = 0; cx < nx; cx++) {
      const x0 = Math.floor((cx * a.width) / nx);
      const x1 = Math.floor(((cx + 1) * a.width) / nx);
      const y0 = Math.floor((cy * a.height) / ny);
      const y1 = Math.floor(((cy + 1) * a.height) / ny);
      let sum = 0;
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const i = (y * a.width + x) * a.stride;
          const j = (y * b.width + x) * b.stride;
          for (let ch = 0; ch < 3; ch++) sum += Math.abs(a.data[i + ch]! - b.data[j + ch]!);
        }
      }
      out.push(sum / ((x1 - x0) * (y1 - y0) * 3));
    }
  }
  return out;
}

/** Each cell's mean difference per channel from a picture of one colour (the bare board). */
export function cellContent(a: RgbPicture, rgb: readonly number[], nx = CELLS_X, ny = CELLS_Y) {
  const flat = new Uint8Array(a.width * a.height * 3);
  for (let i = 0; i < flat.length; i += 3) flat.set(rgb.slice(0, 3), i);
  return cellDifferences(a, { width: a.width, height: a.height, stride: 3, data: flat }, nx, ny);
}

/**
 * A cell shows what the settled picture shows when it differs from it by at most `share` of what
 * the settled cell holds over the bare board (its ink, its grid lines), or by no more than `floor`
 * levels: a picture at reduced resolution differs along the ink's edges, a cell missing its ink
 * or its pattern differs by all it holds.
 */
export const CELL_SHARE = 0.5;
export const CELL_FLOOR = 0.25;

/** For each cell, whether `shown` shows what `settled` does, `board` being the bare board's colour. */
export function cellsRight(
  shown: RgbPicture,
  settled: RgbPicture,
  board: readonly number[],
): boolean[] {
  const content = cellContent(settled, board);
  return cellDifferences(shown, settled).map(
    (d, i) => d <= CELL_FLOOR || d <= CELL_SHARE * content[i]!,
  );
}
