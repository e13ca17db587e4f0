// The user's drawing choices and the one open popover. None of it is stored.
import { useState } from "react";
import type { CatalogueKind } from "../document/model";
import { isCatalogueKind } from "../engine/shapes/catalogue";
import type { Tool } from "../engine/input/tool";
import { sizeOptions, type PopoverName } from "./options";

// Tools that draw nothing with a colour: choosing a colour there switches to the pen.
const colourlessTools: ReadonlySet<Tool> = new Set(["eraser", "hand"]);

export interface Choices {
  readonly activeTool: Tool;
  readonly lastShapeKind: CatalogueKind;
  readonly activeColor: string;
  readonly activeSize: number;
  readonly openPopover: PopoverName | null;
  setActiveTool(tool: Tool): void;
  setActiveSize(size: number): void;
  /** A tool button: the tool, and the popover closes. */
  pickTool(tool: Tool): void;
  /** A shape of the menu or a measuring link: it becomes the shapes button's kind, and closes. */
  chooseShape(kind: CatalogueKind): void;
  /** The shapes button. */
  pressShapes(): void;
  chooseColor(colour: string): void;
  togglePopover(name: PopoverName): void;
  closePopover(): void;
}

interface ChoiceState {
  activeTool: Tool;
  lastShapeKind: CatalogueKind;
  activeColor: string;
  activeSize: number;
  openPopover: PopoverName | null;
}

const initial: ChoiceState = {
  activeTool: "pen",
  lastShapeKind: "rect",
  activeColor: "ink",
  activeSize: sizeOptions[1]!,
  openPopover: null,
};

export function useChoices(): Choices {
  const [s, setS] = useState(initial);
  // Functional updates only, so the operations never need the render's values and stay put.
  const [ops] = useState(() => {
    const patch = (f: (old: ChoiceState) => Partial<ChoiceState> | null) =>
      setS((old) => {
        const change = f(old);
        return change ? { ...old, ...change } : old;
      });
    return {
      setActiveTool: (tool: Tool) => patch(() => ({ activeTool: tool })),
      setActiveSize: (size: number) => patch(() => ({ activeSize: size })),
      pickTool: (tool: Tool) => patch(() => ({ activeTool: tool, openPopover: null })),
      chooseShape: (kind: CatalogueKind) =>
        patch(() => ({ activeTool: kind, lastShapeKind: kind, openPopover: null })),
      pressShapes: () =>
        patch((old) => ({
          activeTool: isCatalogueKind(old.activeTool) ? old.activeTool : old.lastShapeKind,
          openPopover: old.openPopover === "shapes" ? null : "shapes",
        })),
      chooseColor: (colour: string) =>
        patch((old) => ({
          activeColor: colour,
          activeTool: colourlessTools.has(old.activeTool) ? "pen" : old.activeTool,
        })),
      togglePopover: (name: PopoverName) =>
        patch((old) => ({ openPopover: old.openPopover === name ? null : name })),
      closePopover: () => patch((old) => (old.openPopover === null ? null : { openPopover: null })),
    };
  });
  return { ...s, ...ops };
}
