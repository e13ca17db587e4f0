// The application in the real host window: the dock's "Save as image" writes the note's picture
// under the Pictures folder's "Inkora" and names the file in the toast; the dock's Fullscreen
// button and Ctrl+Shift+F11 switch the real window, as the window manager sees it.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { Session, waitFor } from "./webdriver";
import { x } from "./support";
const wmFullscreen = (id: string) =>
  x("xprop", "-id", id, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN");

// One dot at (100, 100): its picture is the dot with the export's margin, 216 × 216 px.
const board = {
  version: 1,
  theme: "light",
  current: 1,
  setupSkipped: true,
  pages: [
    { id: "first", background: "plain", items: [] },
    {
      id: "second",
      background: "grid",
      items: [
        { id: "d", kind: "pen", color: "ink", size: 6, pen: false, points: [[100, 100, 0.5]] },
      ],
    },
  ],
};

describe.skipIf(!process.env.INKORA_BIN)("the application in the host window", () => {
  const root = mkdtempSync(join(tmpdir(), "inkora-app-window-"));
  const pictures = join(root, "Pictures");
  let s: Session;
  let win: string;

  beforeAll(async () => {
    mkdirSync(pictures);
    mkdirSync(join(root, "config"));
    writeFileSync(join(root, "config", "user-dirs.dirs"), `XDG_PICTURES_DIR="${pictures}"\n`);
    mkdirSync(join(root, "data", "com.brenlow.inkora"), { recursive: true });
    writeFileSync(join(root, "data", "com.brenlow.inkora", "boards.json"), JSON.stringify(board));
    s = await Session.launch({
      env: { XDG_DATA_HOME: join(root, "data"), XDG_CONFIG_HOME: join(root, "config"), HOME: root },
    });
    await s.waitFor(() => s.execute<boolean>("return document.querySelector('.pager') !== null"));
    const ids = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").trim().split("\n");
    expect(ids).toHaveLength(1);
    win = ids[0]!;
  });
  afterAll(async () => {
    await s?.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("Save as image writes the note's PNG under Pictures/Inkora and the toast names it", async () => {
    await s.click(await s.find('button[aria-label="Save as image"]'));
    const text = await s.waitFor(() =>
      s.execute<string>("return document.querySelector('.toast')?.textContent ?? ''"),
    );
    const m = /^Saved to (.*\/inkora-\d{4}-\d\d-\d\d-\d\d-\d\d-p2\.png)$/.exec(text);
    expect(m, text).not.toBeNull();
    const path = m![1]!;
    expect(path.startsWith(join(pictures, "Inkora") + "/")).toBe(true);
    const bytes = readFileSync(path);
    expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
    expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)]).toEqual([216, 216]);
  });

  test("the dock's Fullscreen button and Ctrl+Shift+F11 switch the real window", async () => {
    expect(wmFullscreen(win)).toBe(false);
    const button = await s.find('button[aria-label="Fullscreen"]');
    await s.click(button);
    await waitFor(() => wmFullscreen(win));
    await s.click(button);
    await waitFor(() => !wmFullscreen(win));

    // Real key presses to the focused window.
    x("xdotool", "windowactivate", "--sync", win);
    x("xdotool", "key", "ctrl+shift+F11");
    await waitFor(() => wmFullscreen(win));
    x("xdotool", "key", "ctrl+shift+F11");
    await waitFor(() => !wmFullscreen(win));
  });
});
