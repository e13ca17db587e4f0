// The dock's "Save as image": the current note's picture named at the press, handed to the
// shell's `save_png` or offered as a browser download, and the outcome told in a toast.
import { drawTheme, measureSettings, pageItems, type BoardDocument } from "../document/model";
import { currentIndex, shownPage } from "../document/ops";
import { exportPng } from "../engine/render/export";
import type { ViewportSource } from "../engine/base/noteViews";
import { failureText } from "../document/failure";
import { inShell, invoke } from "../host/bridge";

/** Where a browser puts a download, as the toast names it. */
const DOWNLOADS_LOCATION = "your Downloads folder";

/** Offers the picture as a browser download named `stem` + ".png". */
export function downloadPng(dataUrl: string, stem: string): string {
  const link = document.createElement("a");
  link.href = dataUrl;
  link.download = stem + ".png";
  link.click();
  return DOWNLOADS_LOCATION;
}

/**
 * Saves the picture: through the shell's `save_png` (answering the file's full path), or as a
 * browser download (answering where downloads go). Fails with the save's error.
 */
async function savePng(dataUrl: string, stem: string): Promise<string> {
  if (!inShell) return downloadPng(dataUrl, stem);
  const path: unknown = await invoke("save_png", {
    fileName: stem,
    dataBase64: dataUrl.slice(dataUrl.indexOf(",") + 1),
  });
  return String(path);
}

/** "inkora-" + the UTC date and time to the minute + "-p" + the note's number from 1. */
function exportStem(now: Date, noteNumber: number): string {
  const stamp = now.toISOString().slice(0, 16).replace(/[:T]/g, "-");
  return `inkora-${stamp}-p${noteNumber}`;
}

export interface SaveAsImageInput {
  /** The document as it is now; nothing happens while none is loaded. */
  doc: BoardDocument | null;
  /** The view and visible size the board shows each note at. */
  views: ViewportSource;
  /** Shows a toast text. */
  toast: (text: string) => void;
  /** The clock of the file name. */
  now?: () => Date;
  /** The hand-over; `savePng` unless given. */
  save?: (dataUrl: string, stem: string) => Promise<string>;
  /** Whether the picture goes to the shell (a saved file) or the browser (a download). */
  shell?: boolean;
}

// A picture being made: a second press meanwhile does nothing.
let exporting = false;

/**
 * The dock's "Save as image": renders the current note as it is at the press, then awaits the
 * save and tells the outcome in a toast; a press while one runs does nothing. The document's
 * other keys (the board link with its key among them) never reach the picture, the file name, a
 * toast or the console.
 */
export async function saveAsImage(input: SaveAsImageInput): Promise<void> {
  const { doc, views, toast } = input;
  if (!doc || exporting) return;
  exporting = true;
  // A stored note the board cannot read exports as the empty note the board shows for it.
  const page = shownPage(doc);
  const shell = input.shell ?? inShell;
  // The file is named at the press, however long the picture takes.
  const stem = exportStem((input.now ?? (() => new Date()))(), currentIndex(doc) + 1);
  try {
    const data = await exportPng(
      pageItems(page),
      drawTheme(doc),
      page.background,
      views.viewport(page.id),
      measureSettings(doc),
    );
    const location = await (input.save ?? savePng)(data, stem);
    toast((shell ? "Saved to " : "Downloaded to ") + location);
  } catch (err) {
    toast("Export failed: " + failureText(err));
  } finally {
    exporting = false;
  }
}
