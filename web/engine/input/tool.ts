// The board's tools: what the rail, the keys and the board agree a tool may be.
import type { ShapeKind } from "../shapes/catalogue";

/** A tool of the rail, or a shape kind of the catalogue (its shape tool). */
export type Tool = "select" | "pen" | "magic" | "highlighter" | "eraser" | "hand" | ShapeKind;

/** The inking tools draw no overlays of their own over the frame. */
export const isInkTool = (tool: Tool): boolean => tool === "pen" || tool === "highlighter";
