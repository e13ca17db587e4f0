// The built page (what the host embeds) served on 127.0.0.1 for benchmarks in Chromium, with a
// few extra texts by path and, where a page must not depend on an init script, HTML written at
// the start of its <head>; and Chromium's command line to open it as an app window.
/* global process, URL */
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";

// The same built files the host embeds (the build setting of that name, else dist/).
const DIST = process.env.INKORA_WEB_DIST ?? join(process.cwd(), "dist");
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};

/** The command line of Chromium opening `url` as an app window, maximized, on its own profile. */
export const chromiumApp = (url, profile) => [
  "chromium",
  "--no-sandbox",
  `--user-data-dir=${profile}`,
  "--no-first-run",
  "--no-default-browser-check",
  "--start-maximized",
  `--app=${url}`,
];

export async function serveDist({ routes = {}, head = "", dist = DIST } = {}) {
  const server = createServer((req, res) => {
    const path = normalize(new URL(req.url ?? "/", "http://x").pathname).replace(
      /^(\.\.[/\\])+/,
      "",
    );
    const route = routes[path];
    if (route) {
      res.writeHead(200, { "content-type": "application/json" }).end(route());
      return;
    }
    const file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    let body = readFileSync(file);
    if (head && extname(file) === ".html") {
      body = body.toString("utf8").replace("<head>", `<head>${head}`);
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () =>
      new Promise((r) => {
        server.close(r);
        server.closeAllConnections();
      }),
  };
}
