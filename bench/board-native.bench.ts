// The board figures in the host window (WebKit): the stored document is the benchmark's, and the
// page loads, draws and autosaves it through the real shell. Needs INKORA_BIN and an X display.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { Session } from "../tests/functional/webdriver";
import { boardFigures, type BoardPage } from "./board-figures";

async function open(text: string): Promise<BoardPage> {
  const home = mkdtempSync(join(tmpdir(), "inkora-board-"));
  const folder = join(home, "com.brenlow.inkora");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "boards.json"), text);
  const session = await Session.launch({ env: { XDG_DATA_HOME: home } });
  return {
    run: <T>(script: string, ...args: unknown[]) => session.executeAsync<T>(script, ...args),
    async close() {
      await session.close().catch(() => {});
      rmSync(home, { recursive: true, force: true });
    },
  };
}

const enabled = !!process.env.INKORA_BIN;
if (enabled)
  console.log(await boardFigures(open, "the host window (WebKit, maximized)", "board-host"));

describe.skipIf(!enabled)("board in the host window", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
