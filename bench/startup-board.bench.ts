// Time from start to the board visible (its own colour at the screen's centre, and ink there when
// the note has strokes; not the blank window): the host window against Chromium --app opening the
// same built page and the same document, for an empty board, a 20 MB document over 20 notes and a
// note of 5,000 strokes, each with the setup screen skipped, cold and warm. Chromium gets the
// document through a stand-in for the shell's bridge written into the page it is served. Needs
// INKORA_BIN, STARTUP_PROBE and an X display.
import { execFile, execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { bench, describe } from "vitest";
import type { BoardDocument } from "../web/document/model";
import { handwriting } from "./board-strokes";
import { chromiumApp, serveDist } from "./dist-server.mjs";

const DIST = process.env.INKORA_WEB_DIST ?? join(process.cwd(), "dist");
const inkora = process.env.INKORA_BIN;
const probe = process.env.STARTUP_PROBE;
// Rounds per document, each a cold and a warm start of each program; medians are reported.
const RUNS = Number(process.env.STARTUP_RUNS ?? 3);
// The light board colour, as the probe reads it from the screen.
const BOARD = "fbfbf9";

const note = (id: string, items: BoardDocument["pages"][number]["items"]) => ({
  id,
  background: "grid" as const,
  items,
});
const docs: { name: string; doc: BoardDocument; ink: boolean }[] = [
  {
    name: "empty board",
    doc: { version: 1, theme: "light", current: 0, setupSkipped: true, pages: [note("e", [])] },
    ink: false,
  },
  {
    name: "20 MB over 20 notes",
    doc: {
      version: 1,
      theme: "light",
      current: 0,
      setupSkipped: true,
      pages: Array.from({ length: 20 }, (_, n) =>
        note(`n${n}`, handwriting(260, { screens: 2, seed: 100 + n, prefix: `n${n}s` })),
      ),
    },
    ink: true,
  },
  {
    name: "5,000 strokes on the note",
    doc: {
      version: 1,
      theme: "light",
      current: 0,
      setupSkipped: true,
      pages: [note("f", handwriting(5000, { screens: 1, seed: 11, prefix: "v" }))],
    },
    ink: true,
  },
];

// Loads the document from this server, before any page script runs.
const BRIDGE = `<script>window.__INKORA__ = { invoke(name, args) {
  if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
  return Promise.resolve(null);
} };</script>`;

// The file the server answers the page's load with; read at each request, as the host reads its own.
let docFile = "";

const run = promisify(execFile);

/** Milliseconds to the board visible; NaN when it never showed within the probe's limit. */
async function launch(
  ink: boolean,
  evictList: string | null,
  args: string[],
  env: Record<string, string>,
): Promise<number> {
  const flags = [
    `--board=${BOARD}`,
    ...(ink ? ["--ink"] : []),
    ...(evictList ? [`--evict-list=${evictList}`] : []),
  ];
  try {
    // Asynchronous, so this process's server answers the page while the probe waits.
    const { stdout } = await run(probe!, ["0", ...flags, ...args], {
      encoding: "utf8",
      env: { ...process.env, ...env },
    });
    const m = /paint_ms=(\d+)/.exec(stdout);
    return m ? Number(m[1]) : NaN;
  } catch {
    return NaN;
  }
}

/** Every file under `dir`. */
const walk = (dir: string): string[] =>
  readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath, e.name));

/** The shared libraries a program loads. */
const libraries = (program: string): string[] =>
  [...execFileSync("ldd", [program], { encoding: "utf8" }).matchAll(/=> (\/\S+)/g)].map(
    (m) => m[1]!,
  );

// What each program reads from disk to start: for a cold start these leave the page cache.
const WEBKIT_HELPERS = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1";
const CHROMIUM_DIR = "/usr/lib/chromium";
const hostFiles = () => [
  realpathSync(inkora!),
  ...libraries(inkora!),
  ...(existsSync(WEBKIT_HELPERS) ? walk(WEBKIT_HELPERS) : []),
];
const chromiumFiles = () => [
  ...walk(CHROMIUM_DIR),
  ...libraries(join(CHROMIUM_DIR, "chromium")),
  // The host embeds the page; Chromium reads it from here.
  ...walk(DIST),
];

// Median of the launches that showed the board.
const median = (a: number[]) => {
  const ok = a.filter((v) => !Number.isNaN(v)).sort((x, y) => x - y);
  return ok.length ? ok[Math.floor(ok.length / 2)]! : NaN;
};
const enabled = !!inkora && !!probe;

interface Starts {
  cold: number[];
  warm: number[];
}

if (enabled) {
  const server = await serveDist({
    routes: { "/bench-doc.json": () => readFileSync(docFile, "utf8") },
    head: BRIDGE,
  });
  const url = `${server.url}index.html`;
  const hostList = hostFiles();
  const chromiumList = chromiumFiles();
  const lines: string[] = [];
  const raw: Record<
    string,
    { ratio: Record<keyof Starts, number>; host: Starts; chromium: Starts }
  > = {};
  try {
    for (const { name, doc, ink } of docs) {
      const text = JSON.stringify(doc);
      const host: Starts = { cold: [], warm: [] };
      const chromium: Starts = { cold: [], warm: [] };
      for (let i = 0; i < RUNS; i++) {
        const dir = mkdtempSync(join(tmpdir(), "inkora-start-"));
        const data = join(dir, "data");
        const stored = join(data, "com.brenlow.inkora", "boards.json");
        mkdirSync(join(data, "com.brenlow.inkora"), { recursive: true });
        writeFileSync(stored, text);
        docFile = join(dir, "doc.json");
        writeFileSync(docFile, text);
        const hostEvict = join(dir, "host-files");
        writeFileSync(hostEvict, [...hostList, stored].join("\n"));
        const chromiumEvict = join(dir, "chromium-files");
        writeFileSync(chromiumEvict, [...chromiumList, docFile].join("\n"));
        const env = { XDG_DATA_HOME: data, XDG_CACHE_HOME: join(dir, "cache") };
        const args = chromiumApp(url, join(dir, "profile"));
        // Cold: files just written, then dropped from the cache with the program's own; warm: the
        // next start with the same data or profile.
        const starts = async (
          into: Starts,
          evict: string,
          a: string[],
          e: Record<string, string>,
        ) => {
          into.cold.push(await launch(ink, evict, a, e));
          into.warm.push(await launch(ink, null, a, e));
        };
        // Alternating which program starts first, so neither always finds the other's pages.
        const hostRun = () => starts(host, hostEvict, [inkora!], env);
        const chromiumRun = () => starts(chromium, chromiumEvict, args, {});
        if (i % 2 === 0) {
          await hostRun();
          await chromiumRun();
        } else {
          await chromiumRun();
          await hostRun();
        }
        rmSync(dir, { recursive: true, force: true });
      }
      const ratio = (kind: keyof Starts) =>
        Math.round((median(host[kind]) / median(chromium[kind])) * 100) / 100;
      raw[name] = { ratio: { cold: ratio("cold"), warm: ratio("warm") }, host, chromium };
      const row = (kind: keyof Starts) => {
        const h = median(host[kind]);
        const c = median(chromium[kind]);
        return (
          `    ${kind}: host ${h} ms, Chromium --app ${c} ms → ${(h / c).toFixed(2)} × (goal ≤ 1×;` +
          ` runs ${host[kind].join(", ")} / ${chromium[kind].join(", ")})`
        );
      };
      lines.push(`  ${name} (${(text.length / 1e6).toFixed(1)} MB):`, row("cold"), row("warm"));
    }
  } finally {
    await server.close();
  }
  console.log(
    [
      "start-up to the board visible (board colour, and ink when written); cold: the document just" +
        " written and it and the program's files (executable, libraries, helpers, Chromium's page files)" +
        " dropped from the page cache, fresh data or profile; warm: the next start right after:",
      ...lines,
    ].join("\n"),
  );
  console.log(`figures ${JSON.stringify({ startup: raw })}`);
}

describe.skipIf(!enabled)("start-up to the board visible", () => {
  bench("figures above were measured by the probe", () => {}, { iterations: 1, time: 0 });
});
