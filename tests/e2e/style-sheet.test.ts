// The stylesheet in real Chromium, on plain markup with the application's class names: breakpoints,
// theme colours, the dock's wrapping, popover and toast sizing, and what lets touches through.
import { beforeAll, describe, expect, it } from "vitest";
import { setUpBrowserPage } from "./harness";
import { boardMarkup, type FixtureOptions } from "./style-fixture";

const web = setUpBrowserPage();

beforeAll(async () => {
  await web.page.evaluate(async () => {
    await window.__load("/web/style.css");
    await window.__load("/web/engine/BoardCanvas.css");
  });
});

type Box = { x: number; y: number; width: number; height: number; right: number; bottom: number };

async function show(width: number, height: number, opts: FixtureOptions = {}) {
  await web.page.setViewportSize({ width, height });
  await web.page.evaluate(async (html) => {
    document.body.innerHTML = html;
    await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined)));
  }, boardMarkup(opts));
}

function box(selector: string): Promise<Box> {
  return web.page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el) throw new Error(`no ${sel}`);
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
  }, selector);
}

const style = (selector: string, prop: string) =>
  web.page.evaluate(
    ([sel, p]) => getComputedStyle(document.querySelector(sel!)!).getPropertyValue(p!),
    [selector, prop],
  );

describe("breakpoints", () => {
  it.each([
    [1920, 56, true, 104],
    [1801, 56, true, 104],
    [1800, 50, true, 104],
    [1101, 50, true, 104],
    [1100, 46, false, 180],
    [1024, 46, false, 180],
  ])(
    "at %i px a tool button is %i px, mark text %s, toast %i px up",
    async (w, btn, text, toast) => {
      await show(w, 900, { toast: "Saved" });
      const tool = await box(".rail-tools .btn");
      expect([tool.width, tool.height]).toEqual([btn, btn]);
      expect(await style(".brand span", "display")).toBe(text ? "block" : "none");
      expect(900 - (await box(".toast")).bottom).toBe(toast);
      // The dock starts 14 px right of the rail at every width.
      expect((await box(".dock")).x - (await box(".rail")).right).toBe(14);
    },
  );
});

describe("themes", () => {
  it.each([
    [".dock .panel", "background-color", "rgba(255, 255, 255, 0.94)", "rgba(28, 28, 31, 0.92)"],
    [".toast", "background-color", "rgb(24, 24, 27)", "rgb(250, 250, 250)"],
    [".toast", "color", "rgb(250, 250, 250)", "rgb(24, 24, 27)"],
    [".pager", "color", "rgb(39, 39, 42)", "rgb(228, 228, 231)"],
    [".rail .divider", "background-color", "rgba(24, 24, 27, 0.1)", "rgba(255, 255, 255, 0.12)"],
  ])("%s %s follows the theme", async (sel, prop, light, chalk) => {
    await show(1366, 768, { theme: "light", toast: "x" });
    expect(await style(sel, prop)).toBe(light);
    await show(1366, 768, { theme: "chalk", toast: "x" });
    expect(await style(sel, prop)).toBe(chalk);
  });

  it("keeps the setup card light: it is rendered outside the themed root", async () => {
    await show(1366, 768, { setup: true });
    expect(await style(".setup-card", "border-top-color")).toBe("rgba(24, 24, 27, 0.08)");
    expect(await style(".setup-next", "background-color")).toBe("rgb(24, 24, 27)");
  });
});

describe("the dock", () => {
  it("stays on one line, packed to the right, where it fits", async () => {
    await show(1366, 768);
    const panels = await Promise.all([1, 2, 3].map((i) => box(`.dock .panel:nth-child(${i})`)));
    expect(panels.map((p) => p.bottom)).toEqual([768 - 16, 768 - 16, 768 - 16]);
    expect(panels[2]!.right).toBe(1366 - 16);
    expect(panels[1]!.right).toBe(panels[2]!.x - 12);
  });

  it("wraps the panels that do not fit upward, right-aligned, and leaves the rail in place", async () => {
    await show(1024, 768);
    const rail = await box(".rail");
    await show(1024, 768, { extraDockButtons: 4 });
    const [first, second, third] = await Promise.all(
      [1, 2, 3].map((i) => box(`.dock .panel:nth-child(${i})`)),
    );
    expect(third!.bottom).toBe(first!.y - 12);
    expect(second!.bottom).toBe(768 - 16);
    expect([second!.right, third!.right]).toEqual([1024 - 16, 1024 - 16]);
    expect(await box(".rail")).toEqual(rail);
  });

  it("lifts a popover above the wrapped panel over it", async () => {
    await show(1024, 768, { extraDockButtons: 4, popover: "delete" });
    const pop = await box(".delete-menu");
    const third = await box(".dock .panel:nth-child(3)");
    expect(pop.y).toBeLessThan(third.bottom);
    const hit = await web.page.evaluate(
      ([x, y]) => !!document.elementFromPoint(x!, y!)?.closest(".delete-menu"),
      [pop.x + pop.width / 2, Math.max(pop.y + 4, third.bottom - 4)],
    );
    expect(hit).toBe(true);
  });
});

describe("popovers and the toast", () => {
  it("keeps the shapes popover within the window height and scrolls it inside", async () => {
    await show(1024, 500, { popover: "shapes" });
    const menu = await box(".shapes-menu");
    expect(menu.height).toBeLessThanOrEqual(500 - 32);
    // Placed against the rail's padding box: inside its 1 px border.
    const rail = await box(".rail");
    expect(rail.bottom - menu.bottom).toBe(1);
    expect(menu.x - rail.right).toBe(13);
    const scrolls = await web.page.evaluate(() => {
      const el = document.querySelector(".shapes-menu")!;
      return el.scrollHeight > el.clientHeight;
    });
    expect(scrolls).toBe(true);
  });

  it("sizes a dock popover by its content, not by its button", async () => {
    await show(1366, 768, { popover: "background" });
    const items = await web.page.evaluate(() =>
      [...document.querySelectorAll(".pop-item")].map((b) => b.scrollWidth <= b.clientWidth),
    );
    expect(items).toEqual([true, true]);
    expect((await box(".pop-item")).height).toBe(52);
  });

  const longPath = `Saved to /home/teacher/Pictures/Inkora/${"a-very-long-folder-name-".repeat(12)}inkora-2026-01-01-0900-p1.png`;
  it.each([
    [1024, 640],
    [500, 468],
  ])("breaks a long path inside words at %i px, at most %i wide", async (w, max) => {
    await show(w, 700, { toast: longPath });
    const toast = await box(".toast");
    expect(toast.width).toBeLessThanOrEqual(max);
    expect(toast.width).toBeGreaterThan(max - 2);
    expect(toast.x + toast.width / 2).toBeCloseTo(w / 2, 0);
    const fits = await web.page.evaluate(() => {
      const el = document.querySelector(".toast")!;
      return el.scrollWidth <= el.clientWidth;
    });
    expect(fits).toBe(true);
  });

  it("keeps a short message on one line at the narrowest width", async () => {
    await show(1024, 768, { toast: "Saved to /home/teacher/Pictures/Inkora/inkora-p1.png" });
    const height = (await box(".toast")).height;
    await show(1024, 768, { toast: "Saved" });
    expect((await box(".toast")).height).toBe(height);
  });

  it.each(["toast", "hint-chip"])(
    "a %s rises into place from 6 px lower, still centred",
    async (cls) => {
      await show(1366, 768);
      const [start, end] = await web.page.evaluate((c) => {
        const t = document.createElement("div");
        t.className = c;
        t.textContent = "Note 1 deleted";
        document.querySelector(".app")!.append(t);
        const [anim] = t.getAnimations();
        anim!.pause();
        const at = (time: number) => {
          anim!.currentTime = time;
          const r = t.getBoundingClientRect();
          return { x: r.x, y: r.y, centre: r.x + r.width / 2 };
        };
        return [at(0), at(10_000)];
      }, cls);
      expect(end!.centre).toBeCloseTo(1366 / 2, 0);
      expect(start).toEqual({ ...end, y: end!.y + 6 });
    },
  );
});

describe("input", () => {
  it.each([
    [{}, ".pager", "none"],
    [{}, ".toast", "none"],
    [{ setup: true }, ".setup-card h1", "none"],
    [{ setup: true }, ".setup-input", "text"],
  ] as const)("with %o, %s has text selection %s", async (opts, sel, value) => {
    await show(1366, 768, { ...opts, toast: "Saved" });
    expect(await style(sel, "user-select")).toBe(value);
  });

  it("never scrolls the page, even when something reaches past the window", async () => {
    await show(1024, 768);
    const scrolled = await web.page.evaluate(() => {
      const tall = document.createElement("div");
      tall.style.height = "3000px";
      document.body.append(tall);
      window.scrollTo(0, 500);
      return [window.scrollY, document.scrollingElement!.scrollTop];
    });
    expect(scrolled).toEqual([0, 0]);
  });

  it("lets presses on the mark, the toast and the dock's empty space reach the board", async () => {
    await show(1920, 1080, { toast: "Saved" });
    const points = await Promise.all([".brand", ".toast"].map(box));
    const dock = await box(".dock");
    const targets = await web.page.evaluate(
      (ps) => ps.map(([x, y]) => document.elementFromPoint(x!, y!)?.className),
      [
        ...points.map((p) => [p.x + p.width / 2, p.y + p.height / 2]),
        [dock.x + 10, dock.y + dock.height / 2],
      ],
    );
    expect(targets).toEqual(["board", "board", "board"]);
  });

  it.each([
    [".rail .btn", "rgba(0, 0, 0, 0)"],
    [".update-btn", "rgba(24, 24, 27, 0.06)"],
  ])("a disabled %s shows at 30 per cent, hovered background %s", async (sel, hovered) => {
    await show(1366, 768, { update: true });
    await web.page.evaluate((s) => {
      document.querySelector<HTMLButtonElement>(s)!.disabled = true;
    }, sel);
    const b = await box(sel);
    await web.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    // Hovered, and its look no longer changing: read where it stands, not on its way.
    await web.page.waitForFunction((s) => document.querySelector(s)!.matches(":hover"), sel);
    await web.page.evaluate(() =>
      Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))),
    );
    expect(await style(sel, "opacity")).toBe("0.3");
    expect(await style(sel, "background-color")).toBe(hovered);
    await web.page.mouse.move(0, 0);
  });
});
