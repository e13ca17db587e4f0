import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  AUTOSAVE_DELAY_MS,
  createAutosave,
  SAVE_RETRY_MS,
  type SaveErrorFn,
  type SaveFn,
} from "../../web/document/autosave";
import { newDocument, type BoardDocument } from "../../web/document/model";
import { testTimers } from "./saver-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// The app's policy, on the test's fake timers.
const autosaveOf = (save: SaveFn, onSaveError: SaveErrorFn = () => {}) =>
  createAutosave({
    save,
    delayMs: AUTOSAVE_DELAY_MS,
    retryMs: SAVE_RETRY_MS,
    timers: testTimers,
    onSaveError,
  });

const docs = (n: number): BoardDocument[] =>
  Array.from({ length: n }, (_, i) => ({ ...newDocument(), current: i }) as BoardDocument);

describe("autosave", () => {
  it("five changes 100 ms apart are saved once, 600 ms after the fifth, as the fifth", async () => {
    const save = vi.fn(async (_: BoardDocument) => {});
    const autosave = autosaveOf(save);
    const [d1, d2, d3, d4, d5] = docs(5);
    for (const d of [d1, d2, d3, d4, d5]) {
      autosave.schedule(d!);
      await vi.advanceTimersByTimeAsync(100);
    }
    // 100 ms have passed since the fifth change.
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 101);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save.mock.calls[0]![0]).toBe(d5);
    await vi.advanceTimersByTimeAsync(10 * AUTOSAVE_DELAY_MS);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("a flush writes the pending document at once, and only once", async () => {
    const save = vi.fn(async (_: BoardDocument) => {});
    const autosave = autosaveOf(save);
    const [d] = docs(1);
    autosave.schedule(d!);
    await autosave.flush();
    expect(save).toHaveBeenCalledWith(d, expect.any(Function));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    await autosave.flush();
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("a flush waits for a save already under way, and hurries it", async () => {
    let finish = () => {};
    let atOnce = () => false;
    const save = vi.fn((_: BoardDocument, hurry: () => boolean) => {
      atOnce = hurry;
      return new Promise<void>((resolve) => (finish = resolve));
    });
    const autosave = autosaveOf(save);
    autosave.schedule(docs(1)[0]!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(save).toHaveBeenCalledTimes(1);
    expect(atOnce()).toBe(false);
    let flushed = false;
    void autosave.flush().then(() => (flushed = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(false);
    // The save under way is told to finish its text in one go.
    expect(atOnce()).toBe(true);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(true);
    expect(save).toHaveBeenCalledTimes(1);
    expect(atOnce()).toBe(false);
  });

  it("a slow save does not hold back the next one", async () => {
    const save = vi.fn(() => new Promise<void>(() => {}));
    const autosave = autosaveOf(save);
    const [d1, d2] = docs(2);
    autosave.schedule(d1!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    autosave.schedule(d2!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(save.mock.calls.map((c) => (c as unknown[])[0])).toEqual([d1, d2]);
  });

  it("cancel drops the pending save", async () => {
    const save = vi.fn(async () => {});
    const autosave = autosaveOf(save);
    autosave.schedule(docs(1)[0]!);
    autosave.cancel();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    await autosave.flush();
    expect(save).not.toHaveBeenCalled();
  });

  it("reports a failed save once per run of failures, and again after a success", async () => {
    // Outcomes of successive saves: a reason, or null for a success.
    const outcomes = ["disk full", "disk full", "read-only", null, "read-only", null, null];
    const save = vi.fn(async () => outcomes.shift() ?? null);
    const reported: string[] = [];
    const autosave = autosaveOf(save, (r) => reported.push(r));
    for (const d of docs(7)) {
      autosave.schedule(d);
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    }
    expect(save).toHaveBeenCalledTimes(7);
    expect(reported).toEqual(["disk full", "read-only"]);
  });

  it("a save that rejects counts as failed and the next change still saves", async () => {
    const save = vi.fn().mockRejectedValueOnce(new Error("gone")).mockResolvedValue(null);
    const reported: string[] = [];
    const autosave = autosaveOf(save, (r) => reported.push(r));
    const [d1, d2] = docs(2);
    autosave.schedule(d1!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    autosave.schedule(d2!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(save.mock.calls.map((c) => c[0])).toEqual([d1, d2]);
    expect(reported).toEqual(["Error: gone"]);
  });
});

describe("a document that did not reach the disk", () => {
  // A save that fails while `full` says so, recording the documents it was given.
  const disk = () => {
    const d = { full: true, saved: [] as BoardDocument[] };
    const save = vi.fn(async (doc: BoardDocument) => {
      if (d.full) return "No space left on device";
      d.saved.push(doc);
      return null;
    });
    return { d, save };
  };

  it("is tried again every few seconds with no further change, until it lands", async () => {
    const { d, save } = disk();
    const autosave = autosaveOf(save);
    const [doc] = docs(1);
    autosave.schedule(doc!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS * 2);
    expect(save).toHaveBeenCalledTimes(3);
    d.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS);
    expect(d.saved).toEqual([doc]);
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS * 5);
    expect(save).toHaveBeenCalledTimes(4);
  });

  it.each([
    ["retry", (a: ReturnType<typeof createAutosave>) => void a.retry()],
    ["flush", (a: ReturnType<typeof createAutosave>) => void a.flush()],
  ])("%s writes the latest document at once, and nothing once it is on disk", async (_, go) => {
    const { d, save } = disk();
    const autosave = autosaveOf(save);
    const [d1, d2] = docs(2);
    autosave.schedule(d1!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    autosave.schedule(d2!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    d.full = false;
    go(autosave);
    await vi.advanceTimersByTimeAsync(0);
    expect(d.saved).toEqual([d2]);
    go(autosave);
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS * 3);
    expect(save).toHaveBeenCalledTimes(3);
  });

  it("a flush settles with the reason while the latest cannot be written, null once it is", async () => {
    const { d, save } = disk();
    const autosave = autosaveOf(save);
    autosave.schedule(docs(1)[0]!);
    expect(await autosave.flush()).toBe("No space left on device");
    d.full = false;
    expect(await autosave.flush()).toBeNull();
    expect(await autosave.flush()).toBeNull();
    expect(save).toHaveBeenCalledTimes(2);
  });

  it("a change meanwhile takes the retry's place", async () => {
    const { d, save } = disk();
    const autosave = autosaveOf(save);
    const [d1, d2] = docs(2);
    autosave.schedule(d1!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    d.full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS - 100);
    autosave.schedule(d2!);
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS * 2);
    expect(d.saved).toEqual([d2]);
  });

  it("cancel drops a waiting retry", async () => {
    const { d, save } = disk();
    const autosave = autosaveOf(save);
    autosave.schedule(docs(1)[0]!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    d.full = false;
    autosave.cancel();
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS * 3);
    expect(d.saved).toEqual([]);
  });
});

describe("a document whose file went", () => {
  it("is written again at once, as a save of its own, though it was on disk", async () => {
    const save = vi.fn(async (_: BoardDocument) => {});
    const autosave = autosaveOf(save);
    const [d] = docs(1);
    autosave.schedule(d!);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    autosave.rewrite();
    expect(save).toHaveBeenCalledTimes(2);
    const again = save.mock.calls[1]![0];
    // Not the value already saved: a save of that one under way would take it for itself.
    expect(again).not.toBe(d);
    expect(again).toEqual(d);
    expect(again.pages).toBe(d!.pages);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 3);
    expect(save).toHaveBeenCalledTimes(2);
  });

  it("takes the pending save's place, and a flush waits for it", async () => {
    let finish = () => {};
    const save = vi.fn((_: BoardDocument) => new Promise<void>((resolve) => (finish = resolve)));
    const autosave = autosaveOf(save);
    const [d1, d2] = docs(2);
    autosave.schedule(d1!);
    autosave.schedule(d2!);
    autosave.rewrite();
    expect(save).toHaveBeenCalledTimes(1);
    expect(save.mock.calls[0]![0]).toEqual(d2);
    let flushed: string | null | undefined;
    void autosave.flush().then((r) => (flushed = r));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 3);
    expect(flushed).toBeUndefined();
    expect(save).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBeNull();
  });

  it("is tried again like any save while it cannot be written", async () => {
    let full = true;
    const save = vi.fn(async () => (full ? "No such file or directory" : null));
    const autosave = autosaveOf(save);
    autosave.schedule(docs(1)[0]!);
    full = false;
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    full = true;
    autosave.rewrite();
    await vi.advanceTimersByTimeAsync(0);
    expect(await autosave.flush()).toBe("No such file or directory");
    full = false;
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS);
    expect(await autosave.flush()).toBeNull();
  });

  it.each([
    ["before any document", (_: ReturnType<typeof createAutosave>) => {}],
    [
      "after cancel",
      (a: ReturnType<typeof createAutosave>) => {
        a.schedule(docs(1)[0]!);
        a.cancel();
      },
    ],
  ])("writes nothing %s", async (_, before) => {
    const save = vi.fn(async () => {});
    const autosave = autosaveOf(save);
    before(autosave);
    autosave.rewrite();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 3);
    expect(save).not.toHaveBeenCalled();
  });
});
