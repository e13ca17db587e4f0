// Theme colours, the resolution of the colour value `ink`, and the width an item is drawn with.
import type { Item, Theme } from "../../document/model";

export interface ThemeColors {
  /** Fill of the board. */
  readonly board: string;
  /** What the colour value `ink` stands for; also the text of measurement labels. */
  readonly ink: string;
  /** Grid and ruled lines; the base of the dot colour. */
  readonly pattern: string;
}

export const themes: Readonly<Record<Theme, ThemeColors>> = Object.freeze({
  light: Object.freeze({ board: "#fbfbf9", ink: "#1c1c1f", pattern: "rgba(24, 24, 27, 0.09)" }),
  chalk: Object.freeze({ board: "#1d2a25", ink: "#f2f1ec", pattern: "rgba(242, 241, 236, 0.08)" }),
});

/** The colours of a theme; a name that is no theme (a hand-edited document) draws as `light`. */
export function themeColors(theme: string): ThemeColors {
  return theme === "chalk" ? themes.chalk : themes.light;
}

/** The theme's ink colour for `ink`; any other colour unchanged. */
export function resolveColor(colour: string, theme: string): string {
  return colour === "ink" ? themeColors(theme).ink : colour;
}

// A highlighter is drawn this many times its chosen size.
const HIGHLIGHTER_WIDTH_FACTOR = 3;

/** The line width an item is drawn with: 0 for pictures, 3 × size for highlighters. */
export function drawnWidth(item: Item): number {
  if (item.kind === "image") return 0;
  // A record without a usable size (a hand-edited document) draws nothing wider than its line.
  const size = Number.isFinite(item.size) ? item.size : 0;
  return item.kind === "highlighter" ? HIGHLIGHTER_WIDTH_FACTOR * size : size;
}
