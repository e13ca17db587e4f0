// The page scripts and documents of the opening benchmarks, shared by the host window's and
// Chromium's.
import type { Item } from "../web/document/model";
import { packPoints } from "../web/document/points";
import { handwriting } from "./board-strokes";

// Points of the one huge stored stroke: a pen held on the board for an hour.
export const HUGE_POINTS = 1_000_000;

export const docText = (items: Item[], background = "grid") =>
  JSON.stringify({
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: "n", background, items }],
  });

// The teacher's note's width in 1,920-unit screens (3,600 units), and how far its lower half
// lies below the upper one's 1,080 (to 1,900).
const NOTE_SCREENS = 3600 / 1920;
const NOTE_LOWER = 820;
const NOTE_STROKES = 5000;

/**
 * A teacher's full note: 5,000 distinct handwritten strokes over about 3,600 × 1,900 world units
 * (with the margin 3,770 × 2,004, a 7,541 × 4,008 px picture), as one document's text.
 */
export function teacherNote(): string {
  const half = NOTE_STROKES / 2;
  return docText([
    ...handwriting(half, { screens: NOTE_SCREENS, seed: 11, prefix: "a" }),
    ...handwriting(half, { screens: NOTE_SCREENS, seed: 12, prefix: "b", top: NOTE_LOWER }),
  ]);
}

/** One stroke scribbled back and forth over the top half of the board, pressure varying. */
export function hugeStroke(): Item {
  const points: [number, number, number][] = [];
  for (let k = 0; k < HUGE_POINTS; k++) {
    const x = 100 + 800 * (1 + Math.sin(k / 900));
    const y = 80 + 160 * (1 + Math.sin(k / 37_000)) + 6 * Math.sin(k / 13);
    points.push([Math.round(x * 10) / 10, Math.round(y * 10) / 10, 0.4 + 0.3 * Math.sin(k / 50)]);
  }
  return { id: "huge", kind: "pen", color: "ink", size: 4, pen: true, points: packPoints(points) };
}

// Polls a small copy of the board every 100 ms until it has not changed for 3 s: answers when it
// last changed (ms since the page's start), the longest frame gap seen and the longest once the
// board first changed (while the strokes fill in).
export const UNTIL_SHOWN = `const done = arguments[arguments.length - 1];
const small = document.createElement("canvas");
small.width = 240; small.height = 135;
const g = small.getContext("2d", { willReadFrequently: true });
let prev = null, first = NaN, last = NaN, heap = 0, longest = 0, fillGap = 0, frameAt = performance.now(), on = true;
const tick = (t) => {
  longest = Math.max(longest, t - frameAt);
  if (!Number.isNaN(first)) fillGap = Math.max(fillGap, t - frameAt);
  frameAt = t;
  if (on) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
const poll = () => {
  heap = Math.max(heap, performance.memory?.usedJSHeapSize ?? 0);
  const c = document.querySelector("canvas.board");
  if (c && c.width > 0) {
    g.clearRect(0, 0, 240, 135);
    g.drawImage(c, 0, 0, 240, 135);
    const d = g.getImageData(0, 0, 240, 135).data;
    let same = prev !== null;
    for (let i = 0; same && i < d.length; i++) if (d[i] !== prev[i]) same = false;
    if (!same) { if (prev !== null && Number.isNaN(first)) first = performance.now(); prev = d; last = performance.now(); }
  }
  if (!Number.isNaN(last) && performance.now() - last > 3000) { on = false; done({ firstMs: first, shownMs: last, gapMs: longest, fillGapMs: fillGap, heapMb: heap / 1048576 }); }
  else setTimeout(poll, 100);
};
poll();`;

// Presses "Save as image" and watches the frames until the toast tells the outcome.
export const SAVE_IMAGE = `const done = arguments[arguments.length - 1];
const button = [...document.querySelectorAll("button")].find((b) => b.title === "Save as image");
let longest = 0, frameAt = performance.now(), on = true;
const tick = (t) => { longest = Math.max(longest, t - frameAt); frameAt = t; if (on) requestAnimationFrame(tick); };
requestAnimationFrame(tick);
const t0 = performance.now();
button.click();
const poll = () => {
  const toast = document.querySelector(".toast")?.textContent ?? "";
  if (/^(Saved to|Export failed)/.test(toast)) {
    on = false;
    done({ ms: performance.now() - t0, gapMs: Math.max(longest, performance.now() - frameAt), toast });
  } else setTimeout(poll, 20);
};
poll();`;

// Draws a short stroke low on the board (below the huge one) with pointer events until it shows;
// answers when it first showed, in ms since the page's start.
export const UNTIL_USABLE = `const done = arguments[arguments.length - 1];
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
(async () => {
  for (let n = 0; ; n++) {
    const c = document.querySelector("canvas.board");
    if (!c || c.width === 0) { await new Promise((r) => setTimeout(r, 50)); continue; }
    const r = c.getBoundingClientRect();
    const y = r.top + r.height * 0.8 + (n % 10) * 4;
    const at = (type, x, buttons) => c.dispatchEvent(new PointerEvent(type, { bubbles: true,
      clientX: x, clientY: y, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0, buttons }));
    at("pointerdown", r.left + 600, 1);
    for (let x = 610; x <= 900; x += 10) at("pointermove", r.left + x, 1);
    at("pointerup", r.left + 900, 0);
    await frame(); await frame();
    const k = c.width / r.width;
    const px = c.getContext("2d").getImageData(Math.round(750 * k), Math.round((y - r.top) * k), 1, 1).data;
    if (px[0] < 128) {
      // Then the longest frame gap over the next 5 s of the board at rest.
      const usableMs = performance.now();
      let longest = 0, at = performance.now();
      while (performance.now() - usableMs < 5000) { await frame(); longest = Math.max(longest, performance.now() - at); at = performance.now(); }
      done({ usableMs, gapMs: longest, tries: n + 1 });
      return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
})();`;
