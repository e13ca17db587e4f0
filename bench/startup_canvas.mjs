// Canvas speed of the host window with hardware acceleration off and on (INKORA_GPU), measured
// with a board-like draw loop in the real web view through WebKitWebDriver.
/* global process, console */
import { runInHost } from "./host-script.mjs";

const BIN = process.env.INKORA_BIN ?? "build/src/inkora";
// Frames drawn per measurement: long enough to smooth out scheduling noise.
const FRAMES = 120;
// Strokes redrawn every frame: a busy note.
const STROKES = Number(process.env.STROKES ?? 400);
// Alternating runs per setting; the median is reported.
const RUNS = Number(process.env.RUNS ?? 3);

// Three figures, in ms: a full redraw per animation frame; a frame as the board draws while
// a stroke is under way (cached ink layer, live stroke, eraser pass, composite); the drawing
// alone, forced to finish by a one-pixel read.
const DRAW = `
const done = arguments[arguments.length - 1];
const c = document.createElement("canvas");
c.width = innerWidth * devicePixelRatio; c.height = innerHeight * devicePixelRatio;
c.style.cssText = "position:fixed;inset:0;width:100vw;height:100vh;z-index:99999";
document.body.append(c);
const g = c.getContext("2d");
const paths = [];
for (let i = 0; i < ${STROKES}; i++) {
  const p = new Path2D(); let x = Math.random() * c.width, y = Math.random() * c.height;
  p.moveTo(x, y);
  for (let k = 0; k < 30; k++) { x += Math.random() * 20 - 10; y += Math.random() * 20 - 10; p.lineTo(x, y); }
  paths.push(p);
}
const strokeAll = (ctx) => {
  ctx.lineWidth = 6; ctx.lineCap = "round"; ctx.strokeStyle = "#2563eb";
  for (const p of paths) ctx.stroke(p);
};
const cached = new OffscreenCanvas(c.width, c.height);
strokeAll(cached.getContext("2d"));
const ink = new OffscreenCanvas(c.width, c.height).getContext("2d");
const frames = (draw) => new Promise((resolve) => {
  let n = 0; const t0 = performance.now();
  const frame = () => {
    draw(n);
    if (++n < ${FRAMES}) requestAnimationFrame(frame);
    else resolve((performance.now() - t0) / ${FRAMES});
  };
  requestAnimationFrame(frame);
});
(async () => {
  const full = await frames(() => { g.clearRect(0, 0, c.width, c.height); strokeAll(g); });
  const live = new Path2D(); let lx = c.width / 2, ly = c.height / 2; live.moveTo(lx, ly);
  const layered = await frames((n) => {
    lx += Math.cos(n / 5) * 8; ly += Math.sin(n / 7) * 8; live.lineTo(lx, ly);
    ink.clearRect(0, 0, c.width, c.height);
    ink.drawImage(cached, 0, 0);
    ink.lineWidth = 6; ink.strokeStyle = "#e5484d"; ink.stroke(live);
    ink.globalCompositeOperation = "destination-out"; ink.stroke(paths[n % paths.length]);
    ink.globalCompositeOperation = "source-over";
    g.clearRect(0, 0, c.width, c.height); g.drawImage(ink.canvas, 0, 0);
  });
  const s0 = performance.now();
  for (let i = 0; i < 20; i++) { g.clearRect(0, 0, c.width, c.height); strokeAll(g); g.getImageData(0, 0, 1, 1); }
  done([full, layered, (performance.now() - s0) / 20]);
})();`;

const measure = (gpu) => runInHost({ bin: BIN, gpu, settleMs: 1000, script: DRAW });

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const off = [];
const on = [];
for (let i = 0; i < RUNS; i++) {
  off.push(await measure(false));
  on.push(await measure(true));
}
for (const [k, label] of [
  [0, "full redraw per frame"],
  [1, "frame while drawing a stroke"],
  [2, "drawing alone"],
]) {
  const mOff = median(off.map((r) => r[k]));
  const mOn = median(on.map((r) => r[k]));
  console.log(
    `${label}, ${STROKES} strokes: acceleration off ${mOff.toFixed(1)} ms, on ${mOn.toFixed(1)} ms;` +
      ` ratio on/off ${(mOn / mOff).toFixed(2)} (above 1: off is faster)`,
  );
}
