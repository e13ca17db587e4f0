// @vitest-environment jsdom
// A render that fails takes only its own part down: the setup screen or the note's canvas shows
// what failed, the rest of the application stays, and the notes stay within reach.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

const KEY = "GUAR-DKEY-0000-0021";
const broken = vi.hoisted(() => ({ setup: true, rail: false, notes: new Set<string>() }));

vi.mock("../../web/services/SetupScreen", () => ({
  SetupScreen: () => {
    if (broken.setup) throw new Error("setup screen broke");
    return <div className="setup">the setup screen</div>;
  },
}));
vi.mock("../../web/engine/BoardCanvas", () => ({
  BoardCanvas: ({ page }: { page: { id: string } }) => {
    if (broken.notes.has(page.id)) throw new Error(`note ${page.id} broke`);
    return <canvas data-note={page.id} />;
  },
}));

vi.mock("../../web/app/Rail", async (original) => {
  const real = await original<typeof import("../../web/app/Rail")>();
  return {
    Rail: (props: Parameters<typeof real.Rail>[0]) => {
      if (broken.rail) throw new Error(`rail broke for key ${KEY.toLowerCase()}`);
      return real.Rail(props);
    },
  };
});

const { App } = await import("../../web/app/App");
const { createPageSaver } = await import("../../web/app/pageStore");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom lays nothing out; the dock's watcher only needs to be there.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
let root: Root;
let el: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  broken.setup = true;
  broken.rail = false;
  broken.notes.clear();
  // React reports each caught failure to the console; that is not what these tests look at.
  vi.spyOn(console, "error").mockImplementation(() => {});
  el = document.createElement("div");
  document.body.appendChild(el);
});
afterEach(() => {
  act(() => root.unmount());
  el.remove();
  vi.restoreAllMocks();
});

const note = (id: string) => ({ id, background: "plain", items: [] });

async function mount(doc?: unknown) {
  if (doc !== undefined) localStorage.setItem("inkora.doc", JSON.stringify(doc));
  root = createRoot(el);
  await act(async () => root.render(<App saver={createPageSaver()} />));
  await vi.waitFor(() => expect(el.querySelector(".loading")).toBeNull());
}

const button = (text: string) =>
  [...el.querySelectorAll("button")].find(
    (b) => b.textContent === text || b.getAttribute("aria-label") === text,
  )!;
const press = (text: string) => act(async () => button(text).click());

it("a setup screen that fails shows what failed; Skip for now to the notes, or another try", async () => {
  await mount();
  expect(el.querySelector(".setup-error")?.textContent).toBe("setup screen broke");
  await press("Skip for now");
  expect(el.querySelector("canvas")).not.toBeNull();
  expect(el.querySelector(".pager")).not.toBeNull();

  await press("Set up board");
  expect(el.querySelector(".setup-error")?.textContent).toBe("setup screen broke");
  broken.setup = false;
  await press("Try again");
  expect(el.textContent).toContain("the setup screen");
});

const linked = {
  version: 1,
  theme: "light",
  current: 0,
  pages: [note("bad"), note("good")],
  board: { key: KEY, classId: 1, label: "Standard 5 A", schoolName: "Hill School" },
};

it("a note that fails to draw keeps rail and dock; the next note draws", async () => {
  broken.notes.add("bad");
  await mount(linked);
  const failed = el.querySelector(".render-failed");
  expect(failed?.textContent).toContain("This note could not be drawn.");
  expect(failed?.textContent).toContain("note bad broke");
  expect(el.querySelector(".rail-tools")).not.toBeNull();
  await press("Next note");
  expect(el.querySelector(".render-failed")).toBeNull();
  expect(el.querySelector("canvas")?.dataset.note).toBe("good");
  // Back on the failed note it gets a new try, and fails as before.
  await press("Previous note");
  expect(el.querySelector(".render-failed")).not.toBeNull();
  broken.notes.clear();
  await press("Try again");
  expect(el.querySelector("canvas")?.dataset.note).toBe("bad");
});

it("a board view that fails shows what failed without the key, and comes back on another try", async () => {
  broken.rail = true;
  await mount(linked);
  const failed = el.querySelector(".render-failed");
  expect(failed?.textContent).toContain("The board could not be shown.");
  expect(failed?.textContent).toContain("rail broke for key [board key]");
  expect(el.innerHTML.toLowerCase()).not.toContain(KEY.toLowerCase());
  broken.rail = false;
  await press("Try again");
  expect(el.querySelector(".rail-tools")).not.toBeNull();
  expect(el.querySelector("canvas")?.dataset.note).toBe("bad");
});
