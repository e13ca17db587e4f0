// The board canvas in the real host window: a mouse stroke is drawn, committed and autosaved to
// "boards.json"; the canvas's backing store matches the window in device pixels.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { Session, waitFor } from "./webdriver";

type Stroke = { kind: string; pen: boolean; size: number; points: number[][] };
type Stored = { current: number; pages: { items: Stroke[] }[] };

let session: Session | undefined;
let home = "";

afterEach(async () => {
  await session?.close().catch(() => {});
  session = undefined;
  if (home) rmSync(home, { recursive: true, force: true });
});

function stored(): Stored | undefined {
  try {
    return JSON.parse(
      readFileSync(join(home, "com.brenlow.inkora", "boards.json"), "utf8"),
    ) as Stored;
  } catch {
    return undefined;
  }
}

const isTenth = (v: number) => Math.abs(v * 10 - Math.round(v * 10)) < 1e-9;

describe.skipIf(!process.env.INKORA_BIN)("board canvas in the host window", () => {
  it("a mouse stroke is committed and autosaved", async () => {
    home = mkdtempSync(join(tmpdir(), "inkora-canvas-"));
    session = await Session.launch({ env: { XDG_DATA_HOME: home } });
    const s = session;
    const canvas = (await s.waitFor(() =>
      s.execute<{ w: number; h: number; bw: number; bh: number; dpr: number } | null>(
        `const c = document.querySelector("canvas.board");
         if (!c) return null;
         const r = c.getBoundingClientRect();
         const dpr = devicePixelRatio || 1;
         // Until the first resize report the backing store has the element's default size.
         if (c.width !== Math.round(r.width * dpr)) return null;
         return { w: r.width, h: r.height, bw: c.width, bh: c.height, dpr };`,
      ),
    ))!;
    expect(canvas.bw).toBe(Math.round(canvas.w * canvas.dpr));
    expect(canvas.bh).toBe(Math.round(canvas.h * canvas.dpr));
    await waitFor(() => stored());

    const y = Math.round(canvas.h / 2);
    await s.pointer([
      { type: "pointerMove", x: 200, y },
      { type: "pointerDown", button: 0 },
      ...Array.from({ length: 6 }, (_, i) => ({
        type: "pointerMove" as const,
        x: 200 + (i + 1) * 25,
        y: y + (i % 2) * 10,
        duration: 16,
      })),
      { type: "pointerUp", button: 0 },
    ]);
    const items = await waitFor(() => {
      const found = stored()?.pages[0]?.items ?? [];
      return found.length > 0 ? found : undefined;
    });
    expect(items).toHaveLength(1);
    const stroke = items![0]!;
    expect(stroke).toMatchObject({ kind: "pen", pen: false, size: 6 });
    expect(stroke.points.length).toBeGreaterThanOrEqual(2);
    expect(stroke.points[0]!.slice(0, 2)).toEqual([200, y]);
    expect(stroke.points.every(([x, py, p]) => isTenth(x!) && isTenth(py!) && p === 0.5)).toBe(
      true,
    );
  });

  // Huge strokes get their outline from a helper script the page starts; the host must serve it
  // from the same embedded files as the page's own scripts.
  it("serves the page's outline helper", async () => {
    home = mkdtempSync(join(tmpdir(), "inkora-canvas-"));
    session = await Session.launch({ env: { XDG_DATA_HOME: home } });
    const got = await session.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const page = [...document.scripts].map((x) => x.src).find((src) => /index-/.test(src));
         const text = await (await fetch(page)).text();
         const name = /outline-worker-[\\w-]+\\.js/.exec(text)?.[0];
         if (!name) return "no helper named in " + page;
         const w = new Worker(new URL("assets/" + name, location.href), { type: "module" });
         w.onerror = () => done("the helper did not start");
         w.onmessage = (e) => done("outline of " + e.data.outline.length / 2 + " points");
         w.postMessage({ id: 1, points: new Float64Array([10, 10, 0.5, 40, 20, 0.5]),
           kind: "pen", pen: true, size: 4, color: "ink" });
       })().catch((e) => done(String(e)));`,
    );
    expect(got).toMatch(/^outline of [1-9]\d* points$/);
  });
});
