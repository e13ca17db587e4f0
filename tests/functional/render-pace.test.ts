// The web view's acceleration chosen on the machine itself, with no switch set. Under Xvfb the
// web view's GL renderer is a software one: the first start runs with acceleration off at once and
// keeps that choice, measuring nothing. Where a hardware renderer is named (here by the test's
// stand-in name), the first start times its paints with acceleration on and keeps the pace after
// its first few, so a short session counts; the next start measures off; a third measures nothing.
import {
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { Session, waitFor } from "./webdriver";

let session: Session | undefined;
let home = "";

afterEach(async () => {
  await session?.close().catch(() => {});
  session = undefined;
  if (home) rmSync(home, { recursive: true, force: true });
});

// Changes the whole page every frame for a while, as a pan or a stroke does.
const ANIMATE = `
const el = document.createElement("div");
el.style.cssText = "position:fixed;inset:0;z-index:99999;pointer-events:none";
document.body.append(el);
const end = performance.now() + arguments[0];
let n = 0;
const frame = () => {
  el.style.background = n++ % 2 ? "#fbfbf9" : "#f4f4f0";
  if (performance.now() < end) requestAnimationFrame(frame); else el.remove();
};
requestAnimationFrame(frame);`;

// Long enough for both modes' paints on a slow, loaded machine.
const MEASURE_MS = 90_000;
// A measurement takes the intervals between this many paints; twice as many frames of change
// would have given a window that measures its pace, whatever the machine's speed.
const PACE_INTERVALS = 240;
const FRAMES_PAST_A_MEASURE = 2 * (PACE_INTERVALS + 1);

// Changes the whole page for `arguments[0]` frames, then answers.
const ANIMATE_FRAMES = `
const done = arguments[arguments.length - 1];
const el = document.createElement("div");
el.style.cssText = "position:fixed;inset:0;z-index:99999;pointer-events:none";
document.body.append(el);
let n = 0;
const frame = () => {
  el.style.background = n % 2 ? "#fbfbf9" : "#f4f4f0";
  if (++n < arguments[0]) requestAnimationFrame(frame);
  else { el.remove(); done(); }
};
requestAnimationFrame(frame);`;

/** Animates the page for more frames than a measurement needs. */
async function animatePastAMeasure(s: Session): Promise<void> {
  await s.setScriptTimeout(MEASURE_MS);
  await s.executeAsync(ANIMATE_FRAMES, FRAMES_PAST_A_MEASURE);
}

const paceOf = (text: string, key: string) =>
  Number(new RegExp(`^${key}=(.*)$`, "m").exec(text)?.[1]);

// Stands in for a GPU's renderer on a machine without one.
const GPU = "Test GPU 1000 (stand-in)";

const readOr = (file: string) => () => {
  try {
    return readFileSync(file, "utf8");
  } catch {
    return "";
  }
};

const webkitVersion = () =>
  execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();

describe.skipIf(!process.env.INKORA_BIN)("acceleration chosen on the machine", () => {
  it("starts with acceleration off under software GL, keeps that at once and measures nothing", async () => {
    home = mkdtempSync(join(tmpdir(), "inkora-pace-"));
    const file = join(home, "com.brenlow.inkora", "render-pace");
    const read = readOr(file);
    const start = () => Session.launch({ env: { XDG_DATA_HOME: home, INKORA_GPU: "" } });
    session = await start();
    // Kept by the time the page is up: the choice waits for no paint.
    const first = read();
    expect(first).toMatch(
      new RegExp(
        `^webkit=${webkitVersion().replace(/\./g, "\\.")}\nrenderer=.*llvmpipe.*\nchosen=off\n$`,
      ),
    );
    // A stretch of use measures nothing: no trial of the slow mode.
    await animatePastAMeasure(session);
    expect(read()).toBe(first);
    await session.close();
    const written = statSync(file).mtimeMs;
    session = await start();
    expect(read()).toBe(first);
    expect(statSync(file).mtimeMs).toBe(written);
  }, 120_000);

  it("on a GPU: measures on first, kept after a short stretch, off at the next start, then no more", async () => {
    home = mkdtempSync(join(tmpdir(), "inkora-pace-"));
    const file = join(home, "com.brenlow.inkora", "render-pace");
    const read = readOr(file);
    const start = () =>
      Session.launch({
        env: { XDG_DATA_HOME: home, INKORA_GPU: "", INKORA_AUTOMATION_GL_RENDERER: GPU },
      });
    const measuredBy = async (s: Session, key: string) => {
      await s.execute(ANIMATE, MEASURE_MS);
      const pattern = new RegExp(`^${key}=`, "m");
      return waitFor(() => (pattern.test(read()) ? read() : ""), MEASURE_MS).catch((e: unknown) => {
        throw new Error(`${String(e)}; kept so far: ${JSON.stringify(read())}`);
      });
    };

    session = await start();
    expect(read()).toBe(`webkit=${webkitVersion()}\nrenderer=${GPU}\nchosen=on\n`);
    const first = await measuredBy(session, "on");
    expect(first).toBe(
      `webkit=${webkitVersion()}\nrenderer=${GPU}\non=${paceOf(first, "on")}\nchosen=on\n`,
    );
    expect(paceOf(first, "on")).toBeGreaterThan(0);
    // Closed straight after the first stretch kept: that pace counts, the next start measures off.
    await session.close();
    const kept = paceOf(read(), "on");

    session = await start();
    expect(read()).toMatch(/^chosen=off$/m);
    const second = await measuredBy(session, "off");
    expect(paceOf(second, "on")).toBe(kept);
    expect(paceOf(second, "off")).toBeGreaterThan(0);
    await session.close();

    const third = read();
    session = await start();
    await animatePastAMeasure(session);
    // Both measured: nothing more is, and the mode chosen from them is what the file records.
    const after = read();
    expect(paceOf(after, "on")).toBe(paceOf(third, "on"));
    expect(paceOf(after, "off")).toBe(paceOf(third, "off"));
    const on = paceOf(after, "on") <= paceOf(after, "off") * 1.15;
    expect(after).toMatch(new RegExp(`^chosen=${on ? "on" : "off"}$`, "m"));
  }, 400_000);

  it("writes its pace afresh, never through a link planted at the file's names", async () => {
    home = mkdtempSync(join(tmpdir(), "inkora-pace-"));
    const folder = join(home, "com.brenlow.inkora");
    mkdirSync(folder, { mode: 0o700 });
    const victim = join(home, "victim");
    writeFileSync(victim, "kept\n");
    symlinkSync(victim, join(folder, "render-pace.part"));
    const file = join(folder, "render-pace");
    const read = () => {
      try {
        return readFileSync(file, "utf8");
      } catch {
        return "";
      }
    };
    session = await Session.launch({
      env: { XDG_DATA_HOME: home, INKORA_GPU: "", INKORA_AUTOMATION_GL_RENDERER: GPU },
    });
    await session.execute(ANIMATE, MEASURE_MS);
    await waitFor(() => /^on=/m.test(read()), MEASURE_MS);
    expect(readFileSync(victim, "utf8")).toBe("kept\n");
    expect(lstatSync(file).isFile()).toBe(true);
  }, 240_000);
});
