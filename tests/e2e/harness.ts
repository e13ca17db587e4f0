// Real Chromium (Debian's) over a Vite dev server on loopback, so tests can import the TypeScript
// sources directly in the page: `await import("/web/engine/render/draw.ts")`.
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";
import { webDefines } from "../../build-settings.ts";
import { afterAll, beforeAll } from "vitest";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const CHROMIUM = process.env.CHROMIUM_BIN ?? "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

export interface Browser {
  context: BrowserContext;
  page: Page;
  /** The browser's user-data folder, which names its processes (bench/process-memory.ts). */
  profile: string;
  close(): Promise<void>;
}

export interface LaunchOptions {
  viewport?: { width: number; height: number };
  deviceScaleFactor?: number;
  /** More Chromium switches for this profile (a test proxy, a test certificate rule). */
  args?: readonly string[];
}

export async function launchBrowser(opts: LaunchOptions = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "inkora-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...(opts.args ?? [])],
    viewport: opts.viewport ?? { width: 1280, height: 800 },
    deviceScaleFactor: opts.deviceScaleFactor ?? 1,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    profile,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface DevServerOptions {
  // Dependencies to pre-bundle, for pages that mount real components (React and the like);
  // they go to a private cache folder so parallel servers never share one.
  preBundle?: readonly string[];
}

export interface DevServer {
  url: string;
  close(): Promise<void>;
}

// Serves the repository root; "/__blank.html" is an empty page whose `window.__load(path)` imports a
// source module (a plain dynamic import inside page.evaluate would be rewritten by the test runner).
export async function startDevServer(opts: DevServerOptions = {}): Promise<DevServer> {
  const preBundle = opts.preBundle ?? [];
  const cacheDir = preBundle.length > 0 ? mkdtempSync(join(tmpdir(), "inkora-vite-")) : undefined;
  const server: ViteDevServer = await createServer({
    configFile: false,
    root: process.cwd(),
    ...(cacheDir ? { cacheDir } : {}),
    logLevel: "error",
    define: webDefines(),
    server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
    optimizeDeps: { noDiscovery: true, include: [...preBundle] },
    plugins: [
      {
        name: "blank-page",
        configureServer(s) {
          s.middlewares.use("/__blank.html", (_req, res) => {
            res.setHeader("content-type", "text/html");
            res.end(
              "<!doctype html><html><head><script type='module'>import '/@vite/env'; window.__load = (p) => import(p);" +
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
      if (cacheDir) rmSync(cacheDir, { recursive: true, force: true });
    },
  };
}

export async function openBlank(page: Page, url: string): Promise<void> {
  await page.goto(`${url}/__blank.html`);
  await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
}

export interface BrowserPage {
  readonly page: Page;
  readonly url: string;
}

// One browser and one dev server for the whole file: registers the hooks that start and stop them
// and returns their handles, readable from the first beforeAll on. `blank` opens the empty page.
export function setUpBrowserPage(
  opts: { server?: DevServerOptions; launch?: LaunchOptions; blank?: boolean } = {},
): BrowserPage {
  let server: DevServer | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    server = await startDevServer(opts.server);
    browser = await launchBrowser(opts.launch);
    if (opts.blank ?? true) await openBlank(browser.page, server.url);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  const started = () => {
    if (!browser || !server) throw new Error("the browser page is used before beforeAll ran");
    return { browser, server };
  };
  return {
    get page() {
      return started().browser.page;
    },
    get url() {
      return started().server.url;
    },
  };
}

declare global {
  interface Window {
    __load(path: string): Promise<Record<string, unknown>>;
  }
}
