// One Chromium page per benchmark file: the page-side module runs once for the figures and stays
// loaded as `window[name]` for the bench entries; browser and server close with the file.
import type { Page } from "playwright-core";
import { afterAll } from "vitest";
import {
  launchBrowser,
  openBlank,
  startDevServer,
  type DevServerOptions,
  type LaunchOptions,
} from "../tests/e2e/harness";

export async function openBenchPage<Figures>(opts: {
  module: string;
  name: string;
  server?: DevServerOptions;
  launch?: LaunchOptions;
}): Promise<{ page: Page; figures: Figures }> {
  const server = await startDevServer(opts.server);
  const browser = await launchBrowser(opts.launch);
  afterAll(async () => {
    await browser.close();
    await server.close();
  });
  await openBlank(browser.page, server.url);
  const figures = await browser.page.evaluate(
    async ([path, name]) => {
      const m = await window.__load(path);
      (window as unknown as Record<string, unknown>)[name] = m;
      return (m.run as () => unknown)();
    },
    [opts.module, opts.name] as const,
  );
  return { page: browser.page, figures: figures as Figures };
}
