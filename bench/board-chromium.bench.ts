// The board figures in Chromium: the built page (what the host embeds) from 127.0.0.1, with a
// stand-in for the shell's bridge that loads the benchmark document and takes its saves, so the
// page runs its own load, board and autosave exactly as in the host.
import { bench, describe } from "vitest";
import { launchBrowser } from "../tests/e2e/harness";
import { boardFigures, type BoardPage } from "./board-figures";
import { serveDist } from "./dist-server.mjs";

let docText = "";
const server = await serveDist({ routes: { "/bench-doc.json": () => docText } });
const url = server.url;

// The bridge stand-in: the document comes over loopback, a save is taken in memory.
const BRIDGE = `
window.__INKORA__ = {
  invoke(name, args) {
    if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
    if (name === "save_boards") { window.__benchSaved = args.data.length; return Promise.resolve(null); }
    return Promise.resolve(null);
  },
};`;

async function open(text: string): Promise<BoardPage> {
  docText = text;
  const browser = await launchBrowser({ viewport: { width: 1920, height: 1080 } });
  await browser.context.addInitScript(BRIDGE);
  await browser.page.goto(url);
  return {
    run: <T>(script: string, ...args: unknown[]) =>
      browser.page.evaluate(
        ([body, a]) =>
          new Promise((resolve) => {
            new Function(body as string)(...(a as unknown[]), resolve);
          }),
        [script, args] as const,
      ) as Promise<T>,
    close: () => browser.close(),
  };
}

try {
  console.log(await boardFigures(open, "Chromium (headless, 1920 × 1080)", "board-chromium"));
} finally {
  await server.close();
}

describe("board in Chromium", () => {
  bench("figures above were measured in the page", () => {}, { iterations: 1, time: 0 });
});
