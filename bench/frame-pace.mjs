// Where the host window's frames lose time against Chromium --app: the same page and the same
// frame loops in both, under the same X display, with what the display itself costs per frame.
// Each loop runs on a full-window canvas laid over the built page: nothing drawn (the pace alone),
// a small spot changed per frame, the whole canvas filled per frame (full damage, cheap to draw),
// and a pan-like frame (a window-sized picture of strokes drawn at a moving offset). Needs
// INKORA_BIN, DISPLAY_BLIT (bench/display_blit.cpp built) and an X display with a window manager.
/* global process, console */
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { runInHost, sleep } from "./host-script.mjs";
import { chromium } from "playwright-core";
import { serveDist } from "./dist-server.mjs";

const BIN = process.env.INKORA_BIN ?? "build/src/inkora";
const BLIT = process.env.DISPLAY_BLIT;
// Frames timed per loop, after a few that let the loop settle.
const FRAMES = 120;
const WARM_FRAMES = 10;
// Runs per program, alternating; medians over them are reported.
const RUNS = Number(process.env.RUNS ?? 3);
// Strokes in the pan loop's picture: a busy note.
const STROKES = 2000;

// The loops, as a function body taking its callback last (WebDriver's asynchronous scripts).
// Per loop: median and p95 frame interval, and the median in-frame work (raster flushed by a
// one-pixel read).
const PACE = `
const done = arguments[arguments.length - 1];
const c = document.createElement("canvas");
const dpr = devicePixelRatio || 1;
c.width = Math.round(innerWidth * dpr); c.height = Math.round(innerHeight * dpr);
c.style.cssText = "position:fixed;inset:0;width:100vw;height:100vh;z-index:99999";
document.body.append(c);
const g = c.getContext("2d");
const picture = new OffscreenCanvas(c.width, c.height);
const pg = picture.getContext("2d");
pg.fillStyle = "#fbfbf9"; pg.fillRect(0, 0, c.width, c.height);
pg.lineWidth = 3; pg.lineCap = "round"; pg.strokeStyle = "#27272a";
for (let i = 0; i < ${STROKES}; i++) {
  let x = (i * 97) % c.width, y = (i * 61) % c.height;
  pg.beginPath(); pg.moveTo(x, y);
  for (let k = 0; k < 40; k++) { x += Math.cos(k / 3 + i) * 4; y += Math.sin(k / 5 + i) * 4; pg.lineTo(x, y); }
  pg.stroke();
}
const pct = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * q))]; };
const loop = (draw) => new Promise((resolve) => {
  const gaps = [], work = [];
  let n = 0, last = 0;
  const frame = (now) => {
    if (n > ${WARM_FRAMES} && last) gaps.push(now - last);
    last = now;
    const t0 = performance.now();
    draw(n);
    g.getImageData(0, 0, 1, 1);
    if (n > ${WARM_FRAMES}) work.push(performance.now() - t0);
    if (++n < ${FRAMES + WARM_FRAMES + 1}) requestAnimationFrame(frame);
    else resolve({ medianMs: pct(gaps, 0.5), p95Ms: pct(gaps, 0.95), workMs: pct(work, 0.5) });
  };
  requestAnimationFrame(frame);
});
(async () => {
  g.fillStyle = "#fbfbf9"; g.fillRect(0, 0, c.width, c.height);
  const idle = await loop(() => {});
  const spot = await loop((n) => { g.fillStyle = n % 2 ? "#2563eb" : "#e5484d"; g.fillRect(40 + (n % 50) * 8, 40, 8, 8); });
  const full = await loop((n) => { g.fillStyle = n % 2 ? "#fbfbf9" : "#f4f4f0"; g.fillRect(0, 0, c.width, c.height); });
  const pan = await loop((n) => { g.fillStyle = "#fbfbf9"; g.fillRect(0, 0, c.width, c.height); g.drawImage(picture, -(n % 200) * 3, -(n % 200)); });
  c.remove();
  done({ size: [c.width, c.height], idle, spot, full, pan });
})();`;

// "the page has loaded and its first save is done" before the loops start
const host = (gpu) => runInHost({ bin: BIN, gpu, settleMs: 1500, script: PACE, closeWindow: true });

// An empty board, through a stand-in for the shell's bridge.
const BRIDGE = `<script>window.__INKORA__ = { invoke(name) {
  if (name === "load_boards") return Promise.resolve(${JSON.stringify(
    JSON.stringify({
      version: 1,
      theme: "light",
      current: 0,
      setupSkipped: true,
      pages: [{ id: "p", background: "grid", items: [] }],
    }),
  )});
  return Promise.resolve(null);
} };</script>`;

async function chromiumApp(url) {
  const profile = mkdtempSync(join(tmpdir(), "inkora-pace-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN ?? "/usr/bin/chromium",
    headless: false,
    viewport: null,
    args: ["--no-sandbox", "--no-first-run", "--start-maximized", `--app=${url}`],
  });
  try {
    let page;
    for (let i = 0; i < 200 && !page; i++) {
      page = context.pages().find((p) => p.url().startsWith(url));
      if (!page) await sleep(50);
    }
    await page.waitForLoadState("load");
    await sleep(1500);
    return await page.evaluate(
      (body) => new Promise((resolve) => new Function(body)(resolve)),
      PACE,
    );
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const server = await serveDist({ head: BRIDGE });
const runs = { host: [], hostGpu: [], chromium: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    runs.host.push(await host(false));
    runs.hostGpu.push(await host(true));
    runs.chromium.push(await chromiumApp(server.url));
  }
} finally {
  await server.close();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pick = (rs, loop, key) => median(rs.map((r) => r[loop][key]));
const f = (v) => v.toFixed(2);
const [w, h] = runs.host[0].size;
const [cw, ch] = runs.chromium[0].size;
console.log(
  `frame pace, host window ${w} × ${h} against Chromium --app ${cw} × ${ch}, same display; medians of ${RUNS} runs:`,
);
const loops = {
  idle: "nothing drawn (the pace alone)",
  spot: "an 8 × 8 spot changed per frame",
  full: "the whole canvas filled per frame",
  pan: "pan-like: a window of strokes drawn at a moving offset",
};
const figures = {};
for (const [loop, label] of Object.entries(loops)) {
  const hm = pick(runs.host, loop, "medianMs");
  const gm = pick(runs.hostGpu, loop, "medianMs");
  const cm = pick(runs.chromium, loop, "medianMs");
  figures[loop] = { host: hm, hostGpu: gm, chromium: cm };
  console.log(
    `  ${label}: frame interval median host ${f(hm)} ms (acceleration on ${f(gm)}), Chromium ${f(cm)} ms → ${(hm / cm).toFixed(2)} × (on: ${(gm / cm).toFixed(2)} ×);` +
      ` p95 ${f(pick(runs.host, loop, "p95Ms"))} (${f(pick(runs.hostGpu, loop, "p95Ms"))}) / ${f(pick(runs.chromium, loop, "p95Ms"))} ms;` +
      ` work in the frame ${f(pick(runs.host, loop, "workMs"))} (${f(pick(runs.hostGpu, loop, "workMs"))}) / ${f(pick(runs.chromium, loop, "workMs"))} ms`,
  );
}
if (BLIT)
  console.log("  " + execFileSync(BLIT, [String(w), String(h)], { encoding: "utf8" }).trim());
console.log(`figures ${JSON.stringify({ "frame-pace": figures })}`);
