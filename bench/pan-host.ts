// A right-button pan with the real X pointer (xdotool), timed by the page itself: a frame
// recorder put in through the driver (or the page's evaluate), so it works on any build, with no
// hook of its own. Shared by the host-window pan bench and the screen tests of a pan.
import { spawnSync } from "node:child_process";

/** One pan's frames, in ms. */
export interface PanFrames {
  /** Median and 95th percentile of the intervals between frames while the button was held. */
  medianMs: number;
  p95Ms: number;
  /** Frames shown while it was held, per second. */
  fps: number;
  frames: number;
}

/**
 * Waits until the note's whole picture is drawn, in a build that marks it (or `most` ms): a
 * gesture then starts on a full, settled note in every build.
 */
export const PICTURE = `
const [most, done] = arguments;
const t0 = performance.now();
const tick = () => {
  const c = document.querySelector("canvas.board");
  if (!c || !("picture" in c.dataset) || c.dataset.picture === "true" || performance.now() - t0 > most) done(true);
  else setTimeout(tick, 100);
};
tick();`;

/** Pointer steps of the pan, and their spacing: 6 px left and 3 up each 16 ms, 360 px/s. */
export const PAN_STEPS = 90;
export const PAN_STEP_MS = 16;
export const PAN_DX = -6;
export const PAN_DY = -3;

/**
 * Starts the recorder: every animation frame's time, and the first and last pointer event of the
 * pan as the page received them. Its callback says when it is in place.
 */
export const RECORD = `
const done = arguments[arguments.length - 1];
const w = window;
const rec = (w.__panRec = { frames: [], down: 0, up: 0, on: true });
addEventListener("pointerdown", (e) => { if (!rec.down) rec.down = e.timeStamp; }, true);
addEventListener("pointerup", (e) => { rec.up = e.timeStamp; }, true);
const tick = (now) => { rec.frames.push(now); if (rec.on) requestAnimationFrame(tick); };
requestAnimationFrame(tick);
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

/**
 * Stops the recorder once the release has been seen (or `mostMs` passed) and gives the frames'
 * figures between the press and the release.
 */
export const RESULT = `
const [mostMs, done] = arguments;
const rec = window.__panRec;
const t0 = performance.now();
const finish = () => {
  rec.on = false;
  const held = rec.frames.filter((t) => t > rec.down && t <= rec.up);
  const gaps = held.slice(1).map((t, i) => t - held[i]);
  const s = [...gaps].sort((a, b) => a - b);
  const pct = (q) => s.length ? s[Math.min(s.length - 1, Math.floor(s.length * q))] : null;
  const span = held.length > 1 ? held[held.length - 1] - held[0] : 0;
  done({ medianMs: pct(0.5), p95Ms: pct(0.95), fps: span > 0 ? (gaps.length * 1000) / span : null, frames: gaps.length });
};
const wait = () => (rec.up || performance.now() - t0 > mostMs ? requestAnimationFrame(() => finish()) : setTimeout(wait, 20));
wait();`;

/**
 * The pan's X input in one xdotool run: press the right button at (x, y) of the window, move by
 * whole pixels a step at a time, release.
 */
export function xdoPan(win: string, x: number, y: number): void {
  const args = ["mousemove", "--window", win, String(Math.round(x)), String(Math.round(y))];
  args.push("sleep", "0.1", "mousedown", "3");
  for (let i = 0; i < PAN_STEPS; i++) {
    args.push(
      "sleep",
      String(PAN_STEP_MS / 1000),
      "mousemove_relative",
      "--",
      String(PAN_DX),
      String(PAN_DY),
    );
  }
  args.push("sleep", "0.05", "mouseup", "3");
  const r = spawnSync("xdotool", args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`xdotool: ${r.stderr}`);
}
