// Time from start to the board visible (its own colour at the screen's centre, and ink there when
// the note has strokes; not the blank window): the host window against Chromium --app opening the
// same built page and the same document, for an empty board, a 20 MB document over 20 notes and a
// note of 5,000 strokes, each with the setup screen skipped. Chromium gets the document through a stand-in for the shell's bridge
// written into the page it is served. Needs INKORA_BIN, STARTUP_PROBE and an X display.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import type { BoardDocument } from "../web/document/model";
import { handwriting } from "./board-strokes";
import { serveDist } from "./dist-server.mjs";

const inkora = process.env.INKORA_BIN;
const probe = process.env.STARTUP_PROBE;
// Alternating launches of each program per document; medians are reported.
const RUNS = 3;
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

// Loads the document from this server and takes saves in memory, before any page script runs.
const BRIDGE = `<script>window.__INKORA__ = { invoke(name, args) {
  if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
  return Promise.resolve(null);
} };</script>`;

let docText = "";

/** Milliseconds to the board visible; NaN when it never showed within the probe's limit. */
function launch(ink: boolean, args: string[], env: Record<string, string>): number {
  const flags = [`--board=${BOARD}`, ...(ink ? ["--ink"] : [])];
  try {
    const out = execFileSync(probe!, ["0", ...flags, ...args], {
      encoding: "utf8",
      env: { ...process.env, ...env },
    });
    const m = /paint_ms=(\d+)/.exec(out);
    return m ? Number(m[1]) : NaN;
  } catch {
    return NaN;
  }
}

// Median of the launches that showed the board.
const median = (a: number[]) => {
  const ok = a.filter((v) => !Number.isNaN(v)).sort((x, y) => x - y);
  return ok.length ? ok[Math.floor(ok.length / 2)]! : NaN;
};
const enabled = !!inkora && !!probe;

if (enabled) {
  const server = await serveDist({ routes: { "/bench-doc.json": () => docText }, head: BRIDGE });
  const url = `${server.url}index.html`;
  const lines: string[] = [];
  try {
    for (const { name, doc, ink } of docs) {
      docText = JSON.stringify(doc);
      const host: number[] = [];
      const chromium: number[] = [];
      for (let i = 0; i < RUNS; i++) {
        const data = mkdtempSync(join(tmpdir(), "inkora-start-"));
        mkdirSync(join(data, "com.brenlow.inkora"), { recursive: true });
        writeFileSync(join(data, "com.brenlow.inkora", "boards.json"), docText);
        host.push(launch(ink, [inkora!], { XDG_DATA_HOME: data }));
        rmSync(data, { recursive: true, force: true });
        const profile = mkdtempSync(join(tmpdir(), "chromium-start-"));
        chromium.push(
          launch(
            ink,
            [
              "chromium",
              "--no-sandbox",
              `--user-data-dir=${profile}`,
              "--no-first-run",
              "--no-default-browser-check",
              "--start-maximized",
              `--app=${url}`,
            ],
            {},
          ),
        );
        rmSync(profile, { recursive: true, force: true });
      }
      const h = median(host);
      const c = median(chromium);
      lines.push(
        `  ${name} (${(docText.length / 1e6).toFixed(1)} MB): host ${h} ms, Chromium --app ${c} ms → ${(h / c).toFixed(2)} × (goal ≤ 1×;` +
          ` runs ${host.join(", ")} / ${chromium.join(", ")})`,
      );
    }
  } finally {
    await server.close();
  }
  console.log(
    ["start-up to the board visible (board colour, and ink when written):", ...lines].join("\n"),
  );
}

describe.skipIf(!enabled)("start-up to the board visible", () => {
  bench("figures above were measured by the probe", () => {}, { iterations: 1, time: 0 });
});
