// A note's picture made by the export in Chromium, saved through the real window's bridge: the
// file lands in the Pictures folder's "Inkora" under the stem, and decodes to the picture's size.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { StoredItem } from "../../web/document/model";
import { setUpBrowserPage } from "../e2e/harness";
import { Session } from "./webdriver";

const web = setUpBrowserPage();

function exportInChromium(items: StoredItem[]): Promise<string> {
  return web.page.evaluate(async (its) => {
    const m = await window.__load("/tests/e2e/export-page.ts");
    return (m.runExport as (c: unknown) => string)({ items: its });
  }, items);
}

const dot = (id: string, x: number, y: number): StoredItem => ({
  id,
  kind: "pen",
  color: "ink",
  size: 6,
  pen: false,
  points: [[x, y, 0.5]],
});

describe.skipIf(!process.env.INKORA_BIN)("save_png of the real window", () => {
  const root = mkdtempSync(join(tmpdir(), "inkora-export-"));
  const pictures = join(root, "Pictures");
  let session: Session;

  beforeAll(async () => {
    mkdirSync(pictures);
    mkdirSync(join(root, "config"));
    writeFileSync(join(root, "config", "user-dirs.dirs"), `XDG_PICTURES_DIR="${pictures}"\n`);
    session = await Session.launch({
      env: { XDG_DATA_HOME: join(root, "data"), XDG_CONFIG_HOME: join(root, "config"), HOME: root },
    });
  });
  afterAll(async () => {
    await session?.close();
    rmSync(root, { recursive: true, force: true });
  });

  test.each([
    { name: "one dot", items: [dot("d", 100, 100)], size: [216, 216] },
    {
      name: "a note at the 8,000 px cap",
      items: [dot("a", 0, 0), dot("b", 9892, 2892)],
      size: [8000, 2400],
    },
  ])("$name is written under Pictures/Inkora and decodes to its size", async ({ items, size }) => {
    const data = await exportInChromium(items);
    const stem = "inkora-2024-05-01-09-30-p3";
    const r = await session.invoke("save_png", {
      fileName: stem,
      dataBase64: data.slice(data.indexOf(",") + 1),
    });
    expect(r).toEqual({ ok: true, value: join(pictures, "Inkora", stem + ".png") });
    const bytes = readFileSync(join(pictures, "Inkora", stem + ".png"));
    expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
    expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)]).toEqual(size);
  });
});
