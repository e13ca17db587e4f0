// Page side of the board benchmarks in the host window: scripts run through WebDriver against the
// mounted board. Input goes in as synthetic pointer events on `canvas.board`, so it takes the
// page's own path (React's handlers, the controller, one draw per animation frame).

/** Mean draw time (middle 80 %) and median frame interval of a run of frames, in ms. */
export interface FrameFigures {
  drawMs: number;
  intervalMs: number;
}

// Shared helpers, prepended to every script.
const PRELUDE = `
const canvas = document.querySelector("canvas.board");
const ctx = canvas.getContext("2d");
const box = canvas.getBoundingClientRect();
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
// The clock may step in whole ms: a mean of the middle 80 % resolves below a step, unlike a median.
const trimmedMean = (xs) => {
  const s = [...xs].sort((a, b) => a - b), cut = Math.floor(s.length / 10);
  const mid = s.slice(cut, s.length - cut);
  return mid.reduce((a, b) => a + b, 0) / mid.length;
};
const pointer = (type, o) => new PointerEvent(type, {
  bubbles: true, cancelable: true, composed: true, pointerType: "mouse", pressure: 0.5,
  isPrimary: true, pointerId: 1, button: -1, buttons: 0, ...o,
  clientX: box.left + o.x, clientY: box.top + o.y,
});
`;

/** The board canvas's size, once its backing store follows the element and the board loaded. */
export const CANVAS_READY = `
const c = document.querySelector("canvas.board");
if (!c || !c.hasAttribute("data-notes")) return null;
const r = c.getBoundingClientRect();
const dpr = devicePixelRatio || 1;
if (c.width !== Math.round(r.width * dpr) || c.height !== Math.round(r.height * dpr)) return null;
return { w: r.width, h: r.height, bw: c.width, bh: c.height, dpr };`;

/** Smallest step of performance.now() seen, in ms: tells how far sync timings can be trusted. */
export const CLOCK_STEP = `
let step = Infinity, last = performance.now();
for (let i = 0; i < 200000 && step > 0.001; i++) {
  const t = performance.now();
  if (t > last) { step = Math.min(step, t - last); last = t; }
}
return step;`;

/** Median interval of animation frames while nothing changes, in ms: the window's own pace. */
export const IDLE_INTERVAL = `
const done = arguments[arguments.length - 1];
const [count] = arguments;
${PRELUDE}
const gap = [];
let last = 0;
const tick = () => {
  const t = performance.now();
  if (last) gap.push(t - last);
  last = t;
  if (gap.length < count) requestAnimationFrame(tick);
  else done(median(gap));
};
requestAnimationFrame(tick);`;

// One frame is timed from a callback queued before the board's own draw to one queued after it;
// the one-pixel read makes the canvas finish its drawing inside that span. The interval between
// frames is the whole frame as the page sees it, compositing included (at least one refresh).
const FRAMES = `
const frames = (eventAt, count, skip) => new Promise((resolve) => {
  const draw = [], gap = [];
  let i = 0, t0 = 0, last = 0;
  const start = () => { t0 = performance.now(); if (last) gap.push(t0 - last); last = t0; };
  const end = () => { ctx.getImageData(0, 0, 1, 1); draw.push(performance.now() - t0); next(); };
  const next = () => {
    if (i === count) {
      resolve({ drawMs: trimmedMean(draw.slice(skip)), intervalMs: median(gap.slice(skip)) });
      return;
    }
    const k = i++;
    requestAnimationFrame(start);
    canvas.dispatchEvent(eventAt(k));
    requestAnimationFrame(end);
  };
  requestAnimationFrame(next);
});
`;

/** Frames while a pen stroke grows by one point per frame; args: frames, frames skipped. */
export const LIVE_STROKE = `
const done = arguments[arguments.length - 1];
const [count, skip] = arguments;
${PRELUDE}${FRAMES}
canvas.dispatchEvent(pointer("pointerdown", { x: 400, y: 400, button: 0, buttons: 1 }));
frames((k) => pointer("pointermove", { x: 400 + k * 3, y: 400 + Math.sin(k / 5) * 40, buttons: 1 }), count, skip)
  .then((figures) => {
    canvas.dispatchEvent(pointer("pointerup", { x: 400 + count * 3, y: 400, button: 0 }));
    done(figures);
  });`;

/** Frames while a middle-button drag moves the view one pixel per frame; same args. */
export const PAN = `
const done = arguments[arguments.length - 1];
const [count, skip] = arguments;
${PRELUDE}${FRAMES}
const x0 = box.width / 2, y0 = box.height / 2;
canvas.dispatchEvent(pointer("pointerdown", { x: x0, y: y0, button: 1, buttons: 4 }));
frames((k) => pointer("pointermove", { x: x0 - k, y: y0 - k / 2, buttons: 4 }), count, skip)
  .then((figures) => {
    canvas.dispatchEvent(pointer("pointerup", { x: x0 - count, y: y0, button: 1 }));
    done(figures);
  });`;

// Pointer moves: two groups of strokes (one pointer each), a short and a long one, live at once.
// The state stays in the page between scripts, so growing the long strokes can take several
// scripts, each well inside the driver's script limit.
const MOVES = `
const state = window.__moveBench;
const at = (g, id, k) => ({ pointerId: g.first + id, isPrimary: false, x: 20 + (k % 1500), y: 20 + (id % 900) });
const move = (g, id) => pointer("pointermove", { ...at(g, id, g.length++), buttons: 1 });
`;

/** Presses every stroke of both groups. Args: short length, long length, strokes per group. */
export const MOVE_START = `
const [shortLength, longLength, strokes] = arguments;
${PRELUDE}
window.__moveBench = { strokes, groups: [
  { first: 100, target: shortLength, length: 1 },
  { first: 100 + strokes, target: longLength, length: 1 },
] };
${MOVES}
for (const g of state.groups)
  for (let id = 0; id < strokes; id++)
    canvas.dispatchEvent(pointer("pointerdown", { ...at(g, id, 0), button: 0, buttons: 1 }));`;

/** Grows the strokes towards their lengths, at most `budget` moves per script; gives moves left. */
export const MOVE_GROW = `
const [budget] = arguments;
${PRELUDE}${MOVES}
let left = budget;
for (const g of state.groups) {
  while (g.length < g.target && left >= state.strokes) {
    const k = g.length;
    for (let id = 0; id < state.strokes; id++) {
      g.length = k;
      canvas.dispatchEvent(move(g, id));
    }
    left -= state.strokes;
  }
}
return state.groups.reduce((n, g) => n + Math.max(0, g.target - g.length) * state.strokes, 0);`;

/**
 * One timed round: `steps` moves on every stroke of each group, as one span per group; the
 * group that goes first swaps every round. Gives [short ms, long ms] and the lengths reached.
 */
export const MOVE_ROUND = `
const [steps, round] = arguments;
${PRELUDE}${MOVES}
const ms = [0, 0];
const order = round % 2 === 0 ? [0, 1] : [1, 0];
for (const gi of order) {
  const g = state.groups[gi];
  const k0 = g.length;
  const row = [];
  for (let s = 0; s < steps; s++)
    for (let id = 0; id < state.strokes; id++) { g.length = k0 + s; row.push(move(g, id)); }
  const t0 = performance.now();
  for (const e of row) canvas.dispatchEvent(e);
  ms[gi] = performance.now() - t0;
}
return { ms, lengths: state.groups.map((g) => g.length) };`;

/** Ends every stroke of both groups. */
export const MOVE_END = `
${PRELUDE}${MOVES}
for (const g of state.groups)
  for (let id = 0; id < state.strokes; id++)
    canvas.dispatchEvent(pointer("pointerup", { ...at(g, id, g.length), button: 0 }));
delete window.__moveBench;`;
