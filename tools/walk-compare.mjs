// Plays one scripted walk through every tool on a full note in two built pages and compares what
// a teacher sees and what the board file holds after each step:
//   node tools/walk-compare.mjs BEFORE_DIST AFTER_DIST [--out FOLDER] [--steps N] [--keep]
// Each dist is served on loopback (bench/dist-server.mjs) to headless Chromium at a fixed window
// and scale, with the benches' stand-in for the host's bridge: it loads the walk's note and keeps
// the last text a save handed it. Math.random is seeded and the wall clock stands still, so two
// runs of one build match. After each step the walk waits for the board's settled frame
// (tests/e2e/board-marks.ts), flushes the autosave, and takes the screenshot and that text, its
// ids renumbered in order of appearance. Prints step × {board, screen, differing pixels}, writes
// the differing pairs to FOLDER (walk-diff/ by default) and exits 1 on any difference. --steps N
// plays only the first N steps; --keep also writes every step's screenshot (after) to FOLDER/all.
// The functions handed to page.evaluate run in the page, hence its globals.
/* global console, setTimeout, clearTimeout, document, window, PointerEvent */
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { serveDist } from "../bench/dist-server.mjs";
import { diffPng } from "./png.mjs";
import { WINDOW, walkDocument, walkSteps } from "./walk-steps.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const load = async (path) => (await runnerImport(join(ROOT, path))).module;
const { handwriting } = await load("bench/board-strokes.ts");
const { boardFrame, countBoardInputs } = await load("tests/e2e/board-marks.ts");
const { launchBrowser } = await load("tests/e2e/harness.ts");
const { tapAt } = await load("tests/e2e/app-page.ts");
const { shapeGroups } = await load("web/engine/shapes/catalogue.ts");
const { itemBounds } = await load("web/engine/shapes/bounds.ts");

// The seed of the page's Math.random and the wall clock's one moment, the same in every run.
const SEED = 20261218;
const WALL_CLOCK = Date.UTC(2026, 0, 5, 9, 0, 0);
// Mouse wheel notches of a burst, each this many px of deltaY at most.
const WHEEL_NOTCH = 40;
// Longest wait for a step's settled frame: a full redraw of the note takes well under a second.
const FRAME_WAIT_MS = 30_000;
// The selection frame stands this far outside its item's box (web/engine/input/selection.ts).
const FRAME_MARGIN = 10;
// Where the mouse rests after pressing a control: over the brand, neither control nor board.
const REST = { x: 60, y: 22 };
// Samples of a pinch's spread, one touch move each.
const PINCH_MOVES = 12;

// Before any page script: the seeded random, the standing clock, the bridge stand-in and the
// count of board inputs the frame wait reads.
const PRELUDE = `(() => {
  let s = ${SEED} >>> 0;
  Math.random = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const RealDate = Date;
  class WalkDate extends RealDate {
    constructor(...a) { super(...(a.length ? a : [${WALL_CLOCK}])); }
    static now() { return ${WALL_CLOCK}; }
  }
  window.Date = WalkDate;
  const walk = { saves: 0, last: null };
  window.__walk = walk;
  window.__INKORA__ = {
    invoke(name, args) {
      if (name === "load_boards") return fetch("/walk-doc.json").then((r) => r.text());
      if (name === "save_boards") { walk.saves++; walk.last = args.data; }
      return Promise.resolve(null);
    },
  };
  (${countBoardInputs.toString()})();
})();`;

/**
 * A stored stroke's box, half its width around its points: near enough to the board's own for a
 * press on the badge (its tap area is 22 px); the board's bounds take only its packed points.
 */
function strokeBox(item) {
  const xs = item.points.map((p) => p[0]);
  const ys = item.points.map((p) => p[1]);
  const r = item.size / 2;
  return {
    minX: Math.min(...xs) - r,
    minY: Math.min(...ys) - r,
    maxX: Math.max(...xs) + r,
    maxY: Math.max(...ys) + r,
  };
}

/** The driver a step plays its input through, on one page. */
function driver(page, cdp) {
  const box = (selector) => page.locator(selector).first().boundingBox();
  const pen = (type, p, buttons) =>
    cdp.send("Input.dispatchMouseEvent", {
      type,
      x: p.x,
      y: p.y,
      force: buttons ? p.force : 0,
      button: type === "mouseMoved" && !buttons ? "none" : "left",
      buttons,
      clickCount: 1,
      pointerType: "pen",
    });
  const touch = (type, points) =>
    cdp.send("Input.dispatchTouchEvent", {
      type,
      touchPoints: points.map((p, id) => ({
        x: p.x,
        y: p.y,
        id,
        radiusX: 4,
        radiusY: 4,
        force: p.force ?? 1,
      })),
    });
  const d = {
    async press(selector, how = "mouse") {
      // A control below a scrolling popover's fold (the shapes menu in a low window) is scrolled
      // to, as a teacher would.
      await page.locator(selector).first().scrollIntoViewIfNeeded();
      const b = await box(selector);
      if (!b) throw new Error(`${selector} is not shown`);
      const x = b.x + b.width / 2;
      const y = b.y + b.height / 2;
      if (how === "mouse") {
        await page.mouse.click(x, y);
        // Off the controls, so no hover depends on when Chromium looks under a still pointer.
        await page.mouse.move(REST.x, REST.y);
      } else {
        await tapAt(page, cdp, x, y);
      }
      // A popover a press closed leaves a shield in its place for a moment (a double tap's
      // second tap lands on it): the next input is the board's only once it is gone.
      await page.waitForFunction(() => document.querySelector(".tap-shield") === null);
    },
    async stroke(how, path) {
      const [first, ...rest] = path;
      const last = path[path.length - 1];
      if (how === "mouse") {
        await page.mouse.move(first.x, first.y);
        await page.mouse.down();
        for (const p of rest) await page.mouse.move(p.x, p.y);
        await page.mouse.up();
      } else if (how === "pen") {
        await pen("mouseMoved", first, 0);
        await pen("mousePressed", first, 1);
        for (const p of rest) await pen("mouseMoved", p, 1);
        await pen("mouseReleased", last, 0);
        // The stylus leaves the screen's range: no hover stays behind.
        await pen("mouseMoved", { x: 1, y: 1 }, 0);
      } else {
        await touch("touchStart", [first]);
        for (const p of rest) await touch("touchMove", [p]);
        await touch("touchEnd", []);
      }
    },
    tap: (how, x, y) => d.stroke(how, [{ x, y, force: 0.5 }]),
    // A stylus's eraser end (button 5) has no DevTools input: pointer events on the board.
    eraserEnd: (path) =>
      page.evaluate((pts) => {
        const canvas = document.querySelector("canvas.board");
        const ev = (type, p, buttons) =>
          new PointerEvent(type, {
            bubbles: true,
            cancelable: true,
            composed: true,
            pointerType: "pen",
            pointerId: 7,
            isPrimary: true,
            button: type === "pointermove" ? -1 : 5,
            buttons,
            pressure: buttons ? p.force : 0,
            clientX: p.x,
            clientY: p.y,
          });
        canvas.dispatchEvent(ev("pointerdown", pts[0], 32));
        for (const p of pts.slice(1)) canvas.dispatchEvent(ev("pointermove", p, 32));
        canvas.dispatchEvent(ev("pointerup", pts[pts.length - 1], 0));
      }, path),
    async pinch(cx, cy, from, to) {
      const at = (k) => {
        const half = (from + ((to - from) * k) / PINCH_MOVES) / 2;
        return [
          { x: cx - half, y: cy - half / 4 },
          { x: cx + half, y: cy + half / 4 },
        ];
      };
      await touch("touchStart", at(0));
      for (let k = 1; k <= PINCH_MOVES; k++) await touch("touchMove", at(k));
      await touch("touchEnd", []);
    },
    async buttonPan(button, x0, y0, x1, y1) {
      await page.mouse.move(x0, y0);
      await page.mouse.down({ button });
      for (let k = 1; k <= 10; k++) {
        await page.mouse.move(x0 + ((x1 - x0) * k) / 10, y0 + ((y1 - y0) * k) / 10);
      }
      await page.mouse.up({ button });
    },
    async wheel(x, y, dy, ctrl) {
      await page.mouse.move(x, y);
      if (ctrl) await page.keyboard.down("Control");
      for (let left = dy; left !== 0;) {
        const notch = Math.sign(left) * Math.min(WHEEL_NOTCH, Math.abs(left));
        await page.mouse.wheel(0, notch);
        left -= notch;
      }
      if (ctrl) await page.keyboard.up("Control");
    },
    key: (k) => page.keyboard.press(k),
    /**
     * Where the selection's delete badge is: the top right of the frame around the item the
     * last step changed (a select drag's), at the view a walk has before it pans.
     */
    async badge() {
      const item = d.changed;
      if (!item) throw new Error("no item was changed by the step before");
      const b = item.points ? strokeBox(item) : itemBounds(item);
      const r = await box("canvas.board");
      return [r.x + b.maxX + FRAME_MARGIN, r.y + b.minY - FRAME_MARGIN];
    },
    /** The item of the shown note that the last step changed or added, kept by the walk. */
    changed: null,
  };
  return d;
}

/** Waits for the settled frame that took in every input; says what the board shows if none comes. */
async function settledFrame(page) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(async () => {
      const marks = await page
        .evaluate(() => ({ ...document.querySelector("canvas.board")?.dataset }))
        .catch(() => ({}));
      reject(new Error(`no settled frame in ${FRAME_WAIT_MS} ms: ${JSON.stringify(marks)}`));
    }, FRAME_WAIT_MS);
  });
  try {
    await Promise.race([page.evaluate(boardFrame, { settled: true }), late]);
  } finally {
    clearTimeout(timer);
  }
}

/** One build's walk: its page, brought to each step in turn. */
async function openWalk(dist, docText) {
  const server = await serveDist({ dist, routes: { "/walk-doc.json": () => docText } });
  const browser = await launchBrowser(WINDOW);
  await browser.context.addInitScript(PRELUDE);
  const { page } = browser;
  const cdp = await browser.context.newCDPSession(page);
  await page.goto(server.url);
  await page.waitForSelector(".app .pager", { timeout: 120_000 });
  return {
    drive: driver(page, cdp),
    /** The step's settled frame: its screenshot and the board text last handed to the host. */
    async capture() {
      await settledFrame(page);
      await page.evaluate(() =>
        Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))),
      );
      await page.evaluate(() => window.__inkoraFlush?.());
      // The flush's own turn may have asked for a frame: the one shown is settled again.
      await settledFrame(page);
      const screen = await page.screenshot({ animations: "disabled", caret: "hide" });
      const board = await page.evaluate(() => window.__walk.last);
      const canvas = process.env.WALK_CANVAS
        ? await page.evaluate(() => document.querySelector("canvas.board").toDataURL())
        : "";
      return { screen, board, canvas };
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * The saved text with what legitimately differs between runs taken out: every id renumbered in
 * order of appearance (references to it follow), and the ink log's times.
 */
function normalBoard(text) {
  if (text === null)
    return { text: "(nothing saved yet)", summary: "nothing saved yet", doc: null };
  const ids = new Map();
  const idOf = (v) => {
    if (!ids.has(v)) ids.set(v, `#${ids.size}`);
    return ids.get(v);
  };
  const walk = (v, key) => {
    if (Array.isArray(v)) return v.map((x) => walk(x, key === "del" ? "id" : undefined));
    if (typeof v === "string" && key === "id") return idOf(v);
    if (typeof v !== "object" || v === null) return v;
    const out = {};
    for (const [k, x] of Object.entries(v)) out[k] = walk(x, k);
    return out;
  };
  const doc = JSON.parse(text);
  for (const page of doc.pages ?? []) for (const e of page.log ?? []) e.t = 0;
  return { text: JSON.stringify(walk(doc)), summary: summary(doc), doc };
}

/** What the board holds after a step, in a few words: the shown note's items and the last. */
function summary(doc) {
  const page = doc.pages?.[doc.current ?? 0];
  const items = page?.items ?? [];
  const last = items[items.length - 1];
  const view = last ? `${last.kind}${last.kind === "pen" && last.pen ? " (stylus)" : ""}` : "none";
  return `note ${(doc.current ?? 0) + 1}/${doc.pages?.length}, ${page?.background}, ${items.length} items, last ${view}`;
}

/** The board after a step and the item it changed. */
const done = (held, item) => (item ? `${held}; changed ${item.kind}` : held);

/** The last item of the shown note that is not in the note as it was before, if any. */
function changedItem(was, now) {
  const items = (doc) => doc?.pages?.[doc.current ?? 0]?.items ?? [];
  const old = new Set(items(was).map((i) => JSON.stringify(i)));
  const fresh = items(now).filter((i) => !old.has(JSON.stringify(i)));
  const item = fresh[fresh.length - 1];
  if (!item) return null;
  return item;
}

/** Where two texts first differ, with a little of each around it. */
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const around = (s) => JSON.stringify(s.slice(Math.max(0, i - 40), i + 40));
  return `at char ${i}: ${around(a)} vs ${around(b)}`;
}

function parseArgs(argv) {
  const args = { dists: [], out: "walk-diff", steps: Infinity, keep: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--out") args.out = argv[++i];
    else if (argv[i] === "--steps") args.steps = Number(argv[++i]);
    else if (argv[i] === "--keep") args.keep = true;
    else args.dists.push(resolve(argv[i]));
  }
  if (args.dists.length !== 2) {
    console.error(
      "usage: node tools/walk-compare.mjs BEFORE_DIST AFTER_DIST [--out FOLDER] [--steps N] [--keep]",
    );
    process.exit(2);
  }
  return args;
}

const pad = (s, n) => String(s).padEnd(n);

async function main() {
  const { dists, out, steps: most, keep } = parseArgs(process.argv.slice(2));
  const docText = JSON.stringify(walkDocument(handwriting));
  const steps = walkSteps(shapeGroups).slice(0, most);
  rmSync(out, { recursive: true, force: true });
  const [before, after] = await Promise.all(dists.map((d) => openWalk(d, docText)));
  const rows = [];
  let lastDoc = null;
  let lastDocB = null;
  try {
    for (const [n, s] of steps.entries()) {
      const tag = `${String(n).padStart(2, "0")}-${s.name.replace(/[^a-z0-9]+/gi, "-")}`;
      const got = await Promise.all(
        [before, after].map(async (w) => {
          try {
            await s.run(w.drive);
            return await w.capture();
          } catch (e) {
            return { error: String(e?.message ?? e).split("\n")[0] };
          }
        }),
      );
      const [a, b] = got;
      if (a.error || b.error) {
        const note = a.error ?? b.error;
        rows.push({ n, name: s.name, board: "error", screen: "error", pixels: "", note });
        console.error(`${pad(n, 3)} ${pad(s.name, 40)} error: ${note}`);
        continue;
      }
      const { text: boardA, summary: held, doc } = normalBoard(a.board);
      const { text: boardB, doc: docB } = normalBoard(b.board);
      before.drive.changed = changedItem(lastDoc, doc);
      after.drive.changed = changedItem(lastDocB, docB);
      lastDoc = doc;
      lastDocB = docB;
      const sameBoard = boardA === boardB;
      const diff = diffPng(a.screen, b.screen);
      if (process.env.WALK_CANVAS) console.error("canvas same:", a.canvas === b.canvas);
      const row = {
        n,
        name: s.name,
        board: sameBoard ? "same" : "DIFFERS",
        screen: diff.pixels ? "DIFFERS" : "same",
        pixels: diff.pixels,
        held: done(held, before.drive.changed),
        note: "",
      };
      if (!sameBoard || diff.pixels) {
        mkdirSync(out, { recursive: true });
        if (!sameBoard) {
          writeFileSync(join(out, `${tag}.before.json`), boardA);
          writeFileSync(join(out, `${tag}.after.json`), boardB);
          row.note = firstDifference(boardA, boardB);
        }
        if (diff.pixels) {
          writeFileSync(join(out, `${tag}.before.png`), a.screen);
          writeFileSync(join(out, `${tag}.after.png`), b.screen);
          if (diff.picture) writeFileSync(join(out, `${tag}.diff.png`), diff.picture);
          const bx = diff.box;
          const where = bx ? ` in ${bx.minX},${bx.minY}–${bx.maxX},${bx.maxY}` : "";
          row.note = `${row.note} channel Δ ≤ ${diff.most}${where}`.trim();
        }
      }
      if (keep) {
        mkdirSync(join(out, "all"), { recursive: true });
        writeFileSync(join(out, "all", `${tag}.png`), b.screen);
      }
      rows.push(row);
      console.error(
        `${pad(n, 3)} ${pad(s.name, 40)} board ${pad(row.board, 8)} screen ${pad(row.screen, 8)} ${pad(row.pixels, 6)} ${row.held}`,
      );
    }
  } finally {
    await Promise.all([before.close(), after.close()]);
  }
  console.log(`\nbefore: ${dists[0]}\nafter:  ${dists[1]}\n`);
  console.log(
    "| # | step | board same? | screen same? | differing pixels | board after it | where |",
  );
  console.log("| --- | --- | --- | --- | --- | --- | --- |");
  for (const r of rows) {
    const cells = [r.n, r.name, r.board, r.screen, r.pixels, r.held ?? "", r.note];
    console.log(`| ${cells.join(" | ")} |`);
  }
  const bad = rows.filter((r) => r.board !== "same" || r.screen !== "same");
  console.log(`\n${rows.length - bad.length} of ${rows.length} steps the same.`);
  process.exit(bad.length ? 1 : 0);
}

await main();
