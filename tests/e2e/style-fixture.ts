// A board view of plain markup with the class names the application renders, for testing the
// stylesheet on its own: every rule that matters can be put on the page without a document.
export interface FixtureOptions {
  readonly theme?: "light" | "chalk";
  readonly toast?: string;
  readonly popover?: string;
  readonly extraDockButtons?: number;
  readonly setup?: boolean;
  readonly update?: boolean;
}

const btn = (label: string, extra = "") =>
  `<button class="btn ${extra}" title="${label}" aria-label="${label}"><svg width="24" height="24"></svg></button>`;

export function boardMarkup(o: FixtureOptions = {}): string {
  const tools = ["Select", "Pen", "Magic", "Highlighter"].map((t) => btn(t)).join("");
  const shapes = `<div class="anchor">${btn("Shapes", "shapes")}${o.popover === "shapes" ? shapesMenu() : ""}</div>`;
  const swatches = ["#27272a", "#2563eb", "#e5484d", "#16a34a", "#f59e0b", "#8b5cf6"]
    .map(
      (c) =>
        `<button class="swatch" aria-label="Colour ${c}"><span style="background:${c}"></span></button>`,
    )
    .join("");
  const sizes = [3, 6, 12]
    .map(
      (s) =>
        `<button class="size" aria-label="Size ${s}"><span style="width:${4 + 1.3 * s}px;height:${4 + 1.3 * s}px"></span></button>`,
    )
    .join("");
  const extra = Array.from({ length: o.extraDockButtons ?? 0 }, (_, i) => btn(`Extra ${i}`)).join(
    "",
  );
  const deleteMenu =
    o.popover === "delete"
      ? `<div class="popover delete-menu"><strong>Delete note 1?</strong><small>This can't be undone.</small><div class="confirm-row"><button class="text-btn">Cancel</button><button class="text-btn danger">Delete</button></div></div>`
      : "";
  const background =
    o.popover === "background"
      ? `<div class="popover"><button class="pop-item active"><svg width="24" height="24"></svg> <span>Plain</span></button><button class="pop-item"><svg width="24" height="24"></svg> <span>Ruled</span></button></div>`
      : "";
  const board = `
    <div class="app" data-theme="${o.theme ?? "light"}" style="background:${o.theme === "chalk" ? "#1d2a25" : "#fbfbf9"}">
      <canvas class="board"></canvas>
      <div class="brand"><img src="/web/public/inkora.svg" alt=""><span>inkora</span></div>
      <div class="panel rail">
        <div class="rail-tools">${tools}${shapes}${btn("Eraser")}${btn("Hand")}${btn("Clear", "")}</div>
        <div class="divider"></div><div class="rail-picks">${swatches}</div>
        <div class="divider"></div><div class="rail-picks">${sizes}</div>
        <div class="divider"></div><div class="rail-tools">${btn("Undo")}${btn("Redo")}</div>
      </div>
      <div class="dock">
        <div class="panel"><div class="anchor">${btn("Background")}${background}</div>${btn("Measurements")}${btn("Theme")}</div>
        <div class="panel">${btn("Previous note")}<span class="pager">Note 1 of 1</span>${btn("Next note")}<div class="divider"></div><button class="text-btn"><svg width="24" height="24"></svg> New note</button><div class="anchor">${btn("Delete this note")}${deleteMenu}</div></div>
        <div class="panel">${o.update ? `<div class="anchor"><button class="text-btn update-btn"><span class="update-dot"></span> Update</button></div>` : ""}<button class="text-btn">Set up board</button>${extra}${btn("Save as image")}${btn("Fullscreen")}</div>
      </div>
      ${o.toast ? `<div class="toast">${o.toast}</div>` : ""}
    </div>`;
  const setup = `<div class="setup"><div class="setup-card"><h1>Link this board</h1><p>Paste the key.</p><label>Board key<input class="setup-input"></label><button class="setup-next">Next</button><button class="setup-skip">Skip for now</button></div></div>`;
  return o.setup ? setup : board;
}

function shapesMenu(): string {
  const groups = Array.from(
    { length: 6 },
    (_, g) =>
      `<div class="shape-group"><div class="section-label">Group ${g}</div><div class="shape-grid">${Array.from(
        { length: 6 },
        (_, i) =>
          `<button class="shape-btn"><svg width="24" height="24"></svg><span>Shape ${g}.${i}</span></button>`,
      ).join("")}</div></div>`,
  ).join("");
  return `<div class="popover shapes-menu">${groups}</div>`;
}
