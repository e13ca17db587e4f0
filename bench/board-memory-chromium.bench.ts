// What the page itself holds while a teacher draws on a 30 MB board with autosaves, in Chromium
// beside the host window's figures: the script heap after a full collection every few hundred
// strokes (what is really kept) against the heap before it (what waits for a collection), and the
// largest kinds of object the kept growth is made of. The bridge stand-in takes each save's
// parts as the host's bridge does, regrouped into bodies and let go once handed over. With
// INKORA_BASE_DIST naming today's built page, that page is measured after this one in the run.
import { bench, describe } from "vitest";
import { launchBrowser } from "../tests/e2e/harness";
import { serveDist } from "./dist-server.mjs";
import { DRAW_HANDWRITING as DRAW } from "./board-scripts";
import { handwrittenBoard } from "./first-save-doc";

const MB = 1024 * 1024;
const BOARD_MB = 30;
const STROKES = Number(process.env.BOARD_MEMORY_STROKES ?? 1000);
const SAMPLE_EVERY = 250;
const STROKES_PER_GROUP = 25;
const PAUSE_MS = 900;
// Object kinds listed from the snapshots' difference.
const TOP_KINDS = 8;

let docText = "";
// Today's built page, measured after this one in the same run when named.
const baseDist = process.env.INKORA_BASE_DIST;

const BRIDGE = `
window.__benchSaves = 0;
window.__INKORA__ = {
  invoke(name, args) {
    if (name === "load_boards") return fetch("/bench-doc.json").then((r) => r.text());
    if (name === "save_boards") { window.__benchSaves++; return Promise.resolve(null); }
    return Promise.resolve(null);
  },
  invokeText(name, args, key, parts) {
    const bodies = [];
    let held = [];
    let size = 0;
    for (let i = 0; i < parts.length; i++) {
      held.push(parts[i]);
      parts[i] = "";
      size += held[held.length - 1].length;
      if (size > 2 * 1024 * 1024) { bodies.push(held.join("").length); held = []; size = 0; }
    }
    bodies.push(held.join("").length);
    window.__benchSaves++;
    return new Promise((r) => setTimeout(() => r(null), 50));
  },
};`;

interface Snapshot {
  snapshot: { meta: { node_fields: string[]; node_types: [string[]] } };
  nodes: number[];
  strings: string[];
}

/** Self sizes by object kind (constructor or type) of a heap snapshot. */
function kinds(snap: Snapshot): Map<string, number> {
  const f = snap.snapshot.meta.node_fields;
  const types = snap.snapshot.meta.node_types[0];
  const [ti, ni, si] = [f.indexOf("type"), f.indexOf("name"), f.indexOf("self_size")];
  const out = new Map<string, number>();
  for (let i = 0; i < snap.nodes.length; i += f.length) {
    const type = types[snap.nodes[i + ti]!]!;
    const kind =
      type === "object" || type === "native"
        ? `${type} ${snap.strings[snap.nodes[i + ni]!]}`
        : type;
    out.set(kind, (out.get(kind) ?? 0) + snap.nodes[i + si]!);
  }
  return out;
}

async function measure(label: string, dist?: string): Promise<string> {
  const board = handwrittenBoard(BOARD_MB * MB);
  docText = board.text;
  const server = await serveDist({ routes: { "/bench-doc.json": () => docText }, dist });
  const browser = await launchBrowser({ viewport: { width: 1920, height: 1080 } });
  try {
    await browser.context.addInitScript(BRIDGE);
    const cdp = await browser.context.newCDPSession(browser.page);
    await cdp.send("HeapProfiler.enable");
    await browser.page.goto(server.url);
    await browser.page.waitForFunction(() => !!document.querySelector(".pager"), undefined, {
      timeout: 240_000,
    });
    await browser.page.waitForFunction(
      () => (window as unknown as { __benchSaves: number }).__benchSaves > 0,
      undefined,
      { timeout: 120_000 },
    );
    const heap = () =>
      browser.page.evaluate(
        () =>
          (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize,
      );
    const snapshot = async (): Promise<Map<string, number>> => {
      const chunks: string[] = [];
      const take = (e: { chunk: string }) => chunks.push(e.chunk);
      cdp.on("HeapProfiler.addHeapSnapshotChunk", take);
      await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
      cdp.off("HeapProfiler.addHeapSnapshotChunk", take);
      return kinds(JSON.parse(chunks.join("")) as Snapshot);
    };
    const lines: string[] = [];
    const sample = async (drawn: number) => {
      const before = await heap();
      await cdp.send("HeapProfiler.collectGarbage");
      const after = await heap();
      lines.push(
        `  after ${drawn} strokes: script heap ${(before / MB).toFixed(0)} MB, ${(after / MB).toFixed(0)} MB after a full collection (${(after / board.text.length).toFixed(1)}× the file)`,
      );
      return after;
    };
    await sample(0);
    const first = await snapshot();
    for (let drawn = 0; drawn < STROKES; drawn += STROKES_PER_GROUP) {
      await browser.page.evaluate(
        ([body, a]) =>
          new Promise((resolve) =>
            new Function(body as string)(...(a as readonly unknown[]), resolve),
          ),
        [DRAW, [STROKES_PER_GROUP, drawn]] as const,
      );
      await new Promise((r) => setTimeout(r, PAUSE_MS));
      if ((drawn + STROKES_PER_GROUP) % SAMPLE_EVERY === 0) await sample(drawn + STROKES_PER_GROUP);
    }
    const last = await snapshot();
    const grown = [...last]
      .map(([k, v]) => [k, v - (first.get(k) ?? 0)] as const)
      .sort((a, b) => b[1] - a[1])
      .slice(0, TOP_KINDS);
    lines.push(
      `  kept growth by kind over ${STROKES} strokes: ` +
        grown.map(([k, v]) => `${k} ${(v / MB).toFixed(1)} MB`).join(", "),
    );
    return [
      `${label}, Chromium, ${STROKES} strokes on the ${(board.text.length / MB).toFixed(0)} MB board (a save every ${STROKES_PER_GROUP}):`,
      ...lines,
    ].join("\n");
  } finally {
    await browser.close();
    await server.close();
  }
}

console.log(await measure("this page"));
if (baseDist) console.log(await measure(`today's page (${baseDist})`, baseDist));

describe("memory of the page in Chromium while drawing", () => {
  bench("figures above were measured in one run", () => {}, { iterations: 1, time: 0 });
});
