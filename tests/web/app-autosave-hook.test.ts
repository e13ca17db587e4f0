// @vitest-environment jsdom
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAutosave } from "../../web/app/useAutosave";
import { AUTOSAVE_DELAY_MS } from "../../web/document/autosave";
import { newDocument, type BoardDocument } from "../../web/document/model";
import { installHostHooks } from "../../web/host/bridge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Flush = { __inkoraFlush?: () => Promise<string | null>; __inkoraRewrite?: () => void };

type HostProps = {
  doc: BoardDocument | null;
  save: (d: BoardDocument, atOnce: () => boolean) => Promise<string | null | void>;
  onSaveError?: (message: string, reason: string) => void;
};

function Host(props: HostProps) {
  useAutosave(props.doc, {
    save: props.save,
    onSaveError: props.onSaveError,
    offerHooks: installHostHooks,
  });
  return null;
}

let root: Root;
const save = vi.fn(async (_: BoardDocument, _atOnce: () => boolean) => {});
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
    expect(save).toHaveBeenCalledExactlyOnceWith(doc, expect.any(Function));
    // A timer's save may take its turns.
    expect(save.mock.calls[0]![1]()).toBe(false);
  });

  it.each([
    ["the shell's flush request", () => (window as Flush).__inkoraFlush!()],
    ["pagehide", () => void window.dispatchEvent(new Event("pagehide"))],
  ])("%s writes the pending document at once", async (_, trigger) => {
    const doc = newDocument();
    render(doc);
    let atOnce = false;
    save.mockImplementationOnce(async (_, hurry) => void (atOnce = hurry()));
    await trigger();
    expect(save).toHaveBeenCalledExactlyOnceWith(doc, expect.any(Function));
    // The page is going: the text is made in one go.
    expect(atOnce).toBe(true);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("the shell's rewrite request writes the stored document again at once", async () => {
    const doc = newDocument();
    render(doc);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    (window as Flush).__inkoraRewrite!();
    expect(save).toHaveBeenCalledTimes(2);
    expect(save.mock.calls[1]![0]).toEqual(doc);
  });

  it("unmounting removes the shell's requests and drops the pending save", async () => {
    render(newDocument());
    act(() => root.unmount());
    root = createRoot(document.createElement("div"));
    expect((window as Flush).__inkoraFlush).toBeUndefined();
    expect((window as Flush).__inkoraRewrite).toBeUndefined();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(save).not.toHaveBeenCalled();
  });

  it("tells the failure callback and the console the message once per run", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = vi.fn(async () => "Read-only file system");
    const shown: string[] = [];
    const onSaveError = (message: string) => shown.push(message);
    for (const doc of [newDocument(), newDocument()]) {
      act(() => root.render(createElement(Host, { doc, save: failing, onSaveError })));
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    }
    expect(failing).toHaveBeenCalledTimes(2);
    const message = "Couldn't save your notes: Read-only file system";
    expect(shown).toEqual([message]);
    expect(error.mock.calls).toEqual([[message]]);
    error.mockRestore();
  });

  it("a failed save is tried again at once when the window is focused again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const outcomes: (string | null)[] = ["No space left on device", null];
    const flaky = vi.fn(async () => outcomes.shift() ?? null);
    const doc = newDocument();
    act(() => root.render(createElement(Host, { doc, save: flaky })));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(flaky).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(flaky).toHaveBeenCalledTimes(2);
    expect(await (window as Flush).__inkoraFlush!()).toBeNull();
    vi.mocked(console.error).mockRestore();
  });
});
