// @vitest-environment jsdom
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTOSAVE_DELAY_MS, useAutosave } from "../../web/document/autosave";
import { newDocument, type BoardDocument } from "../../web/document/model";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Flush = { __inkoraFlush?: () => Promise<void> };

function Host(props: { doc: BoardDocument | null; save: (d: BoardDocument) => Promise<void> }) {
  useAutosave(props.doc, props.save);
  return null;
}

let root: Root;
const save = vi.fn(async (_: BoardDocument) => {});
const render = (doc: BoardDocument | null) =>
  act(() => root.render(createElement(Host, { doc, save })));

beforeEach(() => {
  vi.useFakeTimers();
  save.mockClear();
  root = createRoot(document.createElement("div"));
});
afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
});

describe("useAutosave", () => {
  it("saves nothing while loading, then the loaded document after the wait", async () => {
    render(null);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(save).not.toHaveBeenCalled();
    const doc = newDocument();
    render(doc);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(save).toHaveBeenCalledExactlyOnceWith(doc);
  });

  it.each([
    ["the shell's flush request", () => (window as Flush).__inkoraFlush!()],
    ["pagehide", () => void window.dispatchEvent(new Event("pagehide"))],
  ])("%s writes the pending document at once", async (_, trigger) => {
    const doc = newDocument();
    render(doc);
    await trigger();
    expect(save).toHaveBeenCalledExactlyOnceWith(doc);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("unmounting removes the flush request and drops the pending save", async () => {
    render(newDocument());
    act(() => root.unmount());
    root = createRoot(document.createElement("div"));
    expect((window as Flush).__inkoraFlush).toBeUndefined();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(save).not.toHaveBeenCalled();
  });
});
