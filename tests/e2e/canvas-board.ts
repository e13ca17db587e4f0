// Shared set-up of the board-canvas browser tests: a page with the canvas mounted over it.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { createServer } from "vite";
import type { Item } from "../../web/document/model";
import { openBlank } from "./harness";

// Like the harness's server, with React pre-bundled: the test page mounts real components.
export async function startBoardServer(): Promise<{ url: string; close(): Promise<void> }> {
  const cacheDir = mkdtempSync(join(tmpdir(), "inkora-vite-"));
  const server = await createServer({
    configFile: false,
    root: process.cwd(),
    cacheDir,
    logLevel: "error",
    server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
    optimizeDeps: {
      noDiscovery: true,
      include: [
        "react",
        "react-dom",
        "react-dom/client",
        "react/jsx-dev-runtime",
        "perfect-freehand",
      ],
    },
    plugins: [
      {
        name: "blank-page",
        configureServer(s) {
          s.middlewares.use("/__blank.html", (_req, res) => {
            res.setHeader("content-type", "text/html");
            res.end(
              "<!doctype html><html><head><script type='module'>window.__load = (p) => import(p);" +
                "window.__ready = true;</script></head><body style='margin:0'></body></html>",
            );
          });
        },
      },
    ],
  });
  await server.listen();
  const addr = server.httpServer?.address();
  if (!addr || typeof addr === "string") throw new Error("dev server has no address");
  return {
    url: `http://127.0.0.1:${addr.port}`,
    async close() {
      await server.close();
      rmSync(cacheDir, { recursive: true, force: true });
    },
  };
}

export async function mountBoard(
  page: Page,
  url: string,
  settings: Record<string, unknown> = {},
  items: Item[] = [],
): Promise<void> {
  await openBlank(page, url);
  await page.evaluate(
    async ([s, its]) => {
      const m = await window.__load("/tests/e2e/canvas-page.tsx");
      (m.mount as (s: unknown, i: unknown) => void)(s, its);
    },
    [settings, items] as const,
  );
  await page.waitForFunction(() => {
    const w = window as unknown as { __board?: { viewport: { current: { width: number } } } };
    return w.__board !== undefined && document.querySelector("canvas.board") !== null;
  });
  // Two frames: the first resize report draws, a second frame settles effects.
  await frames(page, 2);
}

export async function frames(page: Page, n = 1): Promise<void> {
  await page.evaluate(async (count) => {
    for (let i = 0; i < count; i++) await new Promise((r) => requestAnimationFrame(() => r(null)));
  }, n);
}

export async function boardItems(page: Page): Promise<Item[]> {
  return page.evaluate(
    () => (window as unknown as { __board: { page: { items: Item[] } } }).__board.page.items,
  );
}

export async function setBoard(page: Page, change: Record<string, unknown>): Promise<void> {
  await page.evaluate((c) => {
    (window as unknown as { __board: { set(c: unknown): void } }).__board.set(c);
  }, change);
  await frames(page, 2);
}
