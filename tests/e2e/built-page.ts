// The page as it ships: built with Vite into a private folder and served on loopback, so tests
// see the same files the host embeds.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { build } from "vite";

const types: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};

export interface BuiltPage {
  /** The page's address, ending in "/". */
  url: string;
  close(): Promise<void>;
}

/** Extra texts the server answers by path, for a test's own fixtures. */
export type Routes = Readonly<Record<string, () => string>>;

export async function serveBuiltPage(routes: Routes = {}): Promise<BuiltPage> {
  const outDir = mkdtempSync(join(tmpdir(), "inkora-dist-"));
  await build({
    configFile: "vite.config.ts",
    logLevel: "error",
    build: { outDir, emptyOutDir: true },
  });
  const server: Server = createServer((req, res) => {
    const route = routes[req.url ?? ""];
    if (route) {
      res.setHeader("content-type", "application/json");
      res.end(route());
      return;
    }
    if (req.url === "/__blank.html") {
      // A page of the same origin without the application, to set up storage before it starts.
      res.setHeader("content-type", "text/html");
      res.end("<!doctype html><title>blank</title>");
      return;
    }
    const path = normalize(decodeURIComponent((req.url ?? "/").split("?")[0]!));
    let file = join(outDir, path);
    if (!file.startsWith(outDir) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(outDir, "index.html");
    }
    res.setHeader("content-type", types[extname(file)] ?? "application/octet-stream");
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const addr = server.address();
  if (!addr || typeof addr === "string") throw new Error("no address");
  return {
    url: `http://127.0.0.1:${addr.port}/`,
    async close() {
      await new Promise((resolve) => server.close(resolve));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
