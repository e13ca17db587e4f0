// The tool rail, bottom left: tools, colours, sizes, undo and redo.
import type { Theme } from "../document/model";
import { isCatalogueKind, shapeLabel } from "../engine/shapes/catalogue";
import { themeColors } from "../engine/base/themes";
import type { Tool } from "../engine/input/tool";
import { Anchor, Controls, type Control } from "./controls";
import { Icon, ShapeIcon } from "./icons";
import { colorOptions, sizeDotPx, sizeOptions } from "./options";
import { ShapesMenu } from "./popovers";
import type { Choices } from "./useChoices";

export interface RailProps {
  readonly choices: Choices;
  readonly theme: Theme;
  readonly canClear: boolean;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  clear(): void;
  undoRedo(which: "undo" | "redo"): void;
}

interface ToolRow {
  readonly tool: Tool;
  readonly title: string;
}

const toolsBeforeShapes: readonly ToolRow[] = [
  { tool: "select", title: "Select — tap a shape to move or delete it (A)" },
  { tool: "pen", title: "Pen (P)" },
  { tool: "magic", title: "Magic pen — shapes snap perfect (M)" },
  { tool: "highlighter", title: "Highlighter (H)" },
];
const toolsAfterShapes: readonly ToolRow[] = [
  { tool: "eraser", title: "Eraser (E)" },
  { tool: "hand", title: "Move & zoom (V)" },
];

function toolButtons(rows: readonly ToolRow[], c: Choices): Control[] {
  return rows.map((r) => ({
    key: r.tool,
    className: "btn",
    title: r.title,
    label: r.title,
    active: c.activeTool === r.tool,
    content: <Icon name={r.tool} />,
    onPress: () => c.pickTool(r.tool),
  }));
}

export function Rail(p: RailProps) {
  const c = p.choices;
  const shapes: Control = {
    key: "shapes",
    className: "btn",
    title: `Shapes — ${shapeLabel(c.lastShapeKind)} (S)`,
    label: "Shapes",
    active: isCatalogueKind(c.activeTool),
    content: (
      <>
        <ShapeIcon kind={c.lastShapeKind} />
        <span className="caret" />
      </>
    ),
    onPress: c.pressShapes,
  };
  const clear: Control = {
    key: "clear",
    className: "btn",
    title: "Clear this note (undoable)",
    label: "Clear this note",
    disabled: !p.canClear,
    content: <Icon name="clear" />,
    onPress: p.clear,
  };
  const ink = themeColors(p.theme).ink;
  const swatches: Control[] = colorOptions.map((colour) => ({
    key: colour,
    className: "swatch",
    label: `Colour ${colour}`,
    active: c.activeColor === colour,
    content: <span style={{ background: colour === "ink" ? ink : colour }} />,
    onPress: () => c.chooseColor(colour),
  }));
  const sizes: Control[] = sizeOptions.map((size) => ({
    key: String(size),
    className: "size",
    label: `Size ${size}`,
    active: c.activeSize === size,
    content: <span style={{ width: sizeDotPx(size), height: sizeDotPx(size) }} />,
    onPress: () => c.setActiveSize(size),
  }));
  const history: Control[] = (["undo", "redo"] as const).map((which) => ({
    key: which,
    className: "btn",
    title: which === "undo" ? "Undo" : "Redo",
    label: which === "undo" ? "Undo" : "Redo",
    disabled: which === "undo" ? !p.canUndo : !p.canRedo,
    content: <Icon name={which} />,
    onPress: () => p.undoRedo(which),
  }));

  return (
    <div className="panel rail">
      <div className="rail-tools">
        <Controls list={toolButtons(toolsBeforeShapes, c)} />
        <Anchor control={shapes} open={c.openPopover === "shapes"}>
          <ShapesMenu activeTool={c.activeTool} choose={c.chooseShape} />
        </Anchor>
        <Controls list={[...toolButtons(toolsAfterShapes, c), clear]} />
      </div>
      <div className="divider" />
      <div className="rail-picks">
        <Controls list={swatches} />
      </div>
      <div className="divider" />
      <div className="rail-picks">
        <Controls list={sizes} />
      </div>
      <div className="divider" />
      <div className="rail-tools">
        <Controls list={history} />
      </div>
    </div>
  );
}
