// Page side of the board benchmarks, the same scripts for Chromium and the host window: they run
// against the real page (the loaded document, the board canvas, the autosave), so a frame is the
// page's own, composite included. Input goes in as pointer events dispatched on `canvas.board`,
// one frame at a time, through React's handlers and the board's controller. Every script takes
// its arguments and a completion callback last, as WebDriver's asynchronous scripts do.

/** Frame intervals and in-frame work of a run of frames, in ms. */
export interface FrameRun {
  /** Median and 95th percentile of the intervals between frames, and the longest. */
  medianMs: number;
  p95Ms: number;
  maxMs: number;
  /** Median time from a frame's first callback to the end of the board's draw, raster flushed. */
  workMs: number;
  frames: number;
}

const PRELUDE = `
const done = arguments[arguments.length - 1];
const args = Array.prototype.slice.call(arguments, 0, arguments.length - 1);
const canvas = document.querySelector("canvas.board");
const ctx = canvas.getContext("2d");
const box = canvas.getBoundingClientRect();
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const pct = (xs, q) => { const s = sorted(xs); return s[Math.min(s.length - 1, Math.floor(s.length * q))]; };
const pointer = (type, o) => new PointerEvent(type, {
  bubbles: true, cancelable: true, composed: true, pointerType: "mouse", pressure: 0.5,
  isPrimary: true, pointerId: 1, button: -1, buttons: 0, ...o,
  clientX: box.left + o.x, clientY: box.top + o.y,
});
// A pen's path across the screen: cursive loops, pressure rising and falling.
const penAt = (k, y0) => ({
  x: 80 + k * 1.6 + Math.cos(k / 4) * 6,
  y: y0 + Math.sin(k / 4) * 14,
  pressure: 0.35 + 0.4 * Math.abs(Math.sin(k / 23)),
  pointerType: "pen",
});
// Runs one frame per step. Events dispatched in a frame callback are drawn in the next frame, as
// input that arrives between frames is: its draw is timed from a callback asked for before the
// dispatch (so it runs before the board's draw) to one asked for after it; a one-pixel read makes
// the canvas finish its drawing inside that span. Intervals are those between frame callbacks.
// A run that has not ended within 12 s stops early (the driver allows a script 30 s, and a
// gesture script holds two runs): its
// figures then cover fewer frames, as \`frames\` says. A run that follows another at once starts
// from that one's last frame (\`since\`), so the frame between them, which draws the first
// frame after a release, is counted too.
const run = (steps, eventsAt, settle, since = 0) => new Promise((resolve) => {
  const gaps = [], work = [];
  const began = performance.now();
  let k = 0, t0 = 0, last = since;
  const start = () => { t0 = performance.now(); };
  const end = () => { ctx.getImageData(0, 0, 1, 1); work.push(performance.now() - t0); };
  const frame = (now) => {
    if (last) gaps.push(now - last);
    last = now;
    if (k === steps + settle || now - began > 12000) {
      if (k < steps) for (const e of eventsAt(steps - 1)) if (e.type === "pointerup") canvas.dispatchEvent(e);
      resolve({
        medianMs: pct(gaps, 0.5), p95Ms: pct(gaps, 0.95), maxMs: Math.max(...gaps),
        workMs: work.length ? pct(work, 0.5) : 0, frames: gaps.length, lastFrame: now,
      });
      return;
    }
    if (k < steps) {
      requestAnimationFrame(start);
      for (const e of eventsAt(k)) canvas.dispatchEvent(e);
      requestAnimationFrame(end);
    }
    k++;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
});
`;

/** The board's size once its backing store follows the element and the document has loaded. */
export const READY = `
const done = arguments[arguments.length - 1];
const c = document.querySelector("canvas.board");
if (!c || !document.querySelector(".pager")) return done(null);
const r = c.getBoundingClientRect();
const dpr = devicePixelRatio || 1;
if (r.width === 0 || c.width !== Math.round(r.width * dpr)) return done(null);
// Two frames, so the first draw of the loaded note has run.
requestAnimationFrame(() => requestAnimationFrame(() => done({ w: r.width, h: r.height, dpr })));`;

/**
 * Waits until frames come at the window's own pace (the loaded note filled in, its save done):
 * args: quiet frames in a row, longest quiet interval in ms, longest wait in ms (well inside a
 * driver's script limit). Gives the frames seen.
 */
export const QUIET = `${PRELUDE}
const [need, quietMs, mostMs] = args;
const t0 = performance.now();
let last = 0, quiet = 0, seen = 0;
const tick = (now) => {
  if (last) { quiet = now - last <= quietMs ? quiet + 1 : 0; seen++; }
  last = now;
  if (quiet >= need || performance.now() - t0 >= mostMs) done(seen);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);`;

/**
 * A middle-button pan, 6 px right and 3 px down a frame (360 px/s at 60 Hz), then the frames after
 * the release while the exact layers fill in. Args: frames moving, frames after.
 */
export const PAN = `${PRELUDE}
const [steps, settle] = args;
const x0 = box.width * 0.75, y0 = box.height * 0.6;
const at = (k) => ({ x: x0 - 6 * k, y: y0 - 3 * k });
canvas.dispatchEvent(pointer("pointerdown", { ...at(0), button: 1, buttons: 4 }));
run(steps, (k) => {
  const evs = [pointer("pointermove", { ...at(k + 1), buttons: 4 })];
  if (k === steps - 1) evs.push(pointer("pointerup", { ...at(k + 1), button: 1 }));
  return evs;
}, 0).then((moving) => run(0, () => [], settle, moving.lastFrame).then((after) => done({ moving, after })));`;

/**
 * Two pointers spreading apart (a pinch zooming in), then the frames after they lift. Middle
 * buttons make them panning pointers with any tool. Args: frames moving, frames after.
 */
export const PINCH = `${PRELUDE}
const [steps, settle] = args;
const cx = box.width / 2, cy = box.height / 2;
const at = (k, side) => ({ x: cx + side * (150 + 4 * k), y: cy + side * (40 + k), pointerId: side > 0 ? 3 : 2, isPrimary: false });
canvas.dispatchEvent(pointer("pointerdown", { ...at(0, -1), button: 1, buttons: 4 }));
canvas.dispatchEvent(pointer("pointerdown", { ...at(0, 1), button: 1, buttons: 4 }));
run(steps, (k) => {
  const evs = [-1, 1].map((s) => pointer("pointermove", { ...at(k + 1, s), buttons: 4 }));
  if (k === steps - 1) for (const s of [-1, 1]) evs.push(pointer("pointerup", { ...at(k + 1, s), button: 1 }));
  return evs;
}, 0).then((moving) => run(0, () => [], settle, moving.lastFrame).then((after) => done({ moving, after })));`;

/**
 * Pen strokes one after another, each `length` frames long with one point a frame, for `steps`
 * frames in all; the autosave of each commit falls inside the next stroke. Counts the saves
 * handed to the shell and the longest of them. Args: frames, stroke length in frames.
 */
export const WRITING = `${PRELUDE}
const [steps, length] = args;
const saves = [];
const timed = (p, t) => Promise.resolve(p).finally(() => saves.push(performance.now() - t));
// The host's bridge is frozen and the page holds it, so there the saves are seen where the bridge
// hands them to the shell: a short one posted to its message handler (its text starts with the
// key and the command's name), a long one as POST bodies whose header names the command (timed
// from its first body to the answer of its last). A plain browser's stand-in bridge is wrapped
// itself.
const bridge = window.__INKORA__;
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.inkora;
// The key is JSON text, so the first quote that ends a string ends it.
const NAME = '","name":"';
const isSave = (text) => typeof text === "string" && text.startsWith(NAME + 'save_boards"', text.indexOf(NAME));
let restore = () => {};
const started = new Map();
if (handler) {
  const post = handler.postMessage;
  handler.postMessage = function (text) {
    const t = performance.now();
    const p = post.call(this, text);
    if (isSave(text)) timed(p, t);
    return p;
  };
  const plainFetch = window.fetch;
  window.fetch = function (url, init) {
    const t = performance.now();
    const p = plainFetch.call(this, url, init);
    const sent = init && init.method === "POST" && init.headers && init.headers["X-Inkora-Invoke"];
    if (sent) {
      const h = JSON.parse(decodeURIComponent(sent));
      if (h.seq === 0 && h.name === "save_boards") started.set(h.id, t);
      if (h.end && started.has(h.id)) timed(p, started.get(h.id));
    }
    return p;
  };
  restore = () => {
    delete handler.postMessage;
    window.fetch = plainFetch;
  };
} else if (bridge && bridge.invoke) {
  const invoke = bridge.invoke;
  bridge.invoke = function (name, a) {
    const t = performance.now();
    const p = invoke.call(this, name, a);
    if (name === "save_boards") timed(p, t);
    return p;
  };
  restore = () => { bridge.invoke = invoke; };
}
const strokeAt = (k) => {
  const s = Math.floor(k / length), i = k % length;
  return { s, i, p: penAt(i * 4, 200 + (s % 8) * 90) };
};
run(steps, (k) => {
  const { i, p } = strokeAt(k);
  const evs = [];
  if (i === 0) evs.push(pointer("pointerdown", { ...p, button: 0, buttons: 1 }));
  evs.push(pointer("pointermove", { ...p, buttons: 1 }));
  if (i === length - 1 || k === steps - 1) evs.push(pointer("pointerup", { ...p, button: 0 }));
  return evs;
}, 0).then((r) => {
  restore();
  done({ ...r, saves: saves.length, longestSaveMs: saves.length ? Math.max(...saves) : 0 });
});`;

/**
 * A stroke grown to `length` points at once, then `steps` frames with one more point each; done
 * `rounds` times, a fresh stroke each time. Args: length, frames per round, rounds.
 */
export const LONG_STROKE = `${PRELUDE}
const [length, steps, rounds] = args;
const all = { gaps: [], work: [] };
let r = 0;
const round = () => {
  const y0 = 150 + (r % 6) * 140;
  canvas.dispatchEvent(pointer("pointerdown", { ...penAt(0, y0), button: 0, buttons: 1 }));
  for (let k = 1; k < length; k++) canvas.dispatchEvent(pointer("pointermove", { ...penAt(k % 1000, y0), buttons: 1 }));
  // One frame draws the grown stroke; the timed frames follow it.
  requestAnimationFrame(() => run(steps, (k) => [pointer("pointermove", { ...penAt((length + k) % 1000, y0 + 3), buttons: 1 })], 0).then((f) => {
    canvas.dispatchEvent(pointer("pointerup", { ...penAt(length, y0), button: 0 }));
    all.gaps.push(f.medianMs); all.work.push(f.workMs);
    if (++r < rounds) requestAnimationFrame(round);
    else done({ medianMs: pct(all.gaps, 0.5), workMs: pct(all.work, 0.5), rounds });
  }));
};
round();`;

/**
 * Input to paint: pointer moves of a stroke dispatched at scattered moments between frames, each
 * timed from its timeStamp to the end of the frame callback after the board's draw that shows
 * it. Args: samples. Gives the median and 95th percentile in ms.
 */
export const LATENCY = `${PRELUDE}
const [samples] = args;
const lat = [];
const began = performance.now();
let k = 0;
canvas.dispatchEvent(pointer("pointerdown", { ...penAt(0, 500), button: 0, buttons: 1 }));
const next = () => {
  // Fewer samples when frames are slow, inside the driver's script limit.
  if (k === samples || performance.now() - began > 12000) {
    canvas.dispatchEvent(pointer("pointerup", { ...penAt(k, 500), button: 0 }));
    done({ medianMs: pct(lat, 0.5), p95Ms: pct(lat, 0.95), samples: lat.length });
    return;
  }
  const e = pointer("pointermove", { ...penAt(++k, 500), buttons: 1 });
  canvas.dispatchEvent(e);
  const stamp = e.timeStamp;
  requestAnimationFrame(() => {
    lat.push(performance.now() - stamp);
    // The next move lands somewhere else in the frame: 0–15 ms after this one.
    setTimeout(next, (k * 7) % 16);
  });
};
setTimeout(next, 0);`;

/**
 * One round of the select tool's tap on a large note: edits the note (moves an item with the
 * select tool, or commits a pen stroke), lets its frames pass, then taps an item (the first tap
 * after the edit, when every list-keyed index is stale) and taps another with nothing changed
 * (warm). A tap is timed from its pointerdown to the end of the frame whose draw shows the
 * selection. One round a call keeps a slow window inside the driver's script limit. Args: points
 * on items (css px in the canvas) [drag, first tap, warm tap], "move" or "stroke", frames left
 * after an edit or a tap. `missed` counts taps whose frame showed no selection.
 */
export const TAP = `${PRELUDE}
const button = (prefix) => document.querySelector('button[aria-label^="' + prefix + '"]');
const frames = (n) => new Promise((r) => { const f = () => (n-- <= 0 ? r() : requestAnimationFrame(f)); f(); });
const tap = (p) => new Promise((resolve) => {
  const down = pointer("pointerdown", { ...p, button: 0, buttons: 1 });
  canvas.dispatchEvent(down);
  canvas.dispatchEvent(pointer("pointerup", { ...p, button: 0 }));
  // Asked for after the press's draw request, so it runs once that draw is done.
  requestAnimationFrame(() => {
    ctx.getImageData(0, 0, 1, 1);
    const ms = performance.now() - down.timeStamp;
    if (!framed()) missed++;
    resolve(ms);
  });
});
// The selection frame's blue is on the canvas (read after the timing): the tap showed it.
let missed = 0;
const framed = () => {
  const d = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) {
    if (Math.abs(d[i] - 0x3b) < 12 && Math.abs(d[i + 1] - 0x82) < 12 && Math.abs(d[i + 2] - 0xf6) < 12) n++;
  }
  return n >= 20;
};
const moveItem = async (p) => {
  canvas.dispatchEvent(pointer("pointerdown", { ...p, button: 0, buttons: 1 }));
  for (let k = 1; k <= 6; k++) {
    canvas.dispatchEvent(pointer("pointermove", { x: p.x + 6 * k, y: p.y + 4 * k, buttons: 1 }));
    await frames(1);
  }
  canvas.dispatchEvent(pointer("pointerup", { x: p.x + 36, y: p.y + 24, button: 0 }));
};
const writeStroke = async (p) => {
  button("Pen").click();
  await frames(1);
  canvas.dispatchEvent(pointer("pointerdown", { ...penAt(0, p.y), button: 0, buttons: 1 }));
  for (let k = 1; k <= 120; k++) {
    canvas.dispatchEvent(pointer("pointermove", { ...penAt(k, p.y), buttons: 1 }));
    if (k % 8 === 0) await frames(1);
  }
  canvas.dispatchEvent(pointer("pointerup", { ...penAt(120, p.y), button: 0 }));
  await frames(1);
  button("Select").click();
};
(async () => {
  const [[drag, cold, again], kind, gap] = args;
  button("Select").click();
  await frames(1);
  if (kind === "move") await moveItem(drag); else await writeStroke(drag);
  await frames(gap);
  const firstMs = await tap(cold);
  await frames(gap);
  const warmMs = await tap(again);
  done({ firstMs, warmMs, missed });
})();`;

// Draws `n` handwritten pen strokes of 100–300 points on the board canvas, a few frames a stroke,
// resolves when they are all drawn.
export const DRAW_HANDWRITING = `
const [n, first] = arguments;
const done = arguments[arguments.length - 1];
const canvas = document.querySelector("canvas.board");
const box = canvas.getBoundingClientRect();
const frame = () => new Promise((r) => requestAnimationFrame(r));
const ev = (type, x, y, pressure) => new PointerEvent(type, {
  bubbles: true, cancelable: true, composed: true, pointerType: "pen", isPrimary: true,
  pointerId: 1, button: type === "pointermove" ? -1 : 0, buttons: type === "pointerup" ? 0 : 1,
  pressure, clientX: box.left + x, clientY: box.top + y,
});
(async () => {
  for (let s = first; s < first + n; s++) {
    const count = 100 + ((s * 37) % 201);
    const y0 = 60 + ((s * 53) % Math.max(1, box.height - 120));
    const x0 = 40 + ((s * 97) % Math.max(1, box.width - 400));
    const at = (k) => [x0 + k * 1.2, y0 + Math.sin(k / 5 + s) * 12, 0.35 + 0.4 * Math.abs(Math.sin(k / 23))];
    canvas.dispatchEvent(ev("pointerdown", ...at(0)));
    const perFrame = Math.ceil(count / 3);
    for (let k = 1; k < count; k++) {
      canvas.dispatchEvent(ev("pointermove", ...at(k)));
      if (k % perFrame === 0) await frame();
    }
    canvas.dispatchEvent(ev("pointerup", ...at(count - 1)));
    await frame();
  }
  done(true);
})();`;
