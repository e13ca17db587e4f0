import { afterEach, describe, expect, it, vi } from "vitest";
import { newDocument, type BoardDocument } from "../../web/document/model";
import {
  browserStore,
  loadDocumentFrom,
  saveDocumentTo,
  storageKey,
  unreadableKey,
  type DocumentStore,
} from "../../web/document/storage";
import type { ShellBridge } from "../../web/host/bridge";
import { shellStore } from "../../web/host/store";
import { packPoints } from "../../web/document/points";
import { TURN_BUDGET_MS } from "../../web/document/budget";
import { testSaver } from "./saver-fixture";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function memoryStorage(
  initial: Record<string, string> = {},
): Storage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, String(v)),
  };
}

function fakeShell(answers: Record<string, () => Promise<unknown>>) {
  const calls: [string, unknown][] = [];
  const bridge: ShellBridge = {
    invoke(name, args) {
      calls.push([name, args]);
      return answers[name]!();
    },
  };
  return { bridge, calls };
}

const twoNotes = '{"version":1,"theme":"chalk","current":9,"pages":[{"id":"a"},{"id":"b"}]}';

describe("loading", () => {
  it.each([
    ["nothing stored", null],
    ["an empty text", ""],
  ])("%s gives a fresh document and sets nothing aside", async (_, stored) => {
    const keep = vi.fn();
    const doc = await loadDocumentFrom(
      testSaver({ read: async () => stored, write: vi.fn(), keepUnreadable: keep }),
    );
    expect(doc).toMatchObject({ version: 1, theme: "light", current: 0 });
    expect(keep).not.toHaveBeenCalled();
  });

  it.each([
    ["a version-2 document", '{"version":2,"pages":[{}]}'],
    ["a text that is not JSON", "{broken"],
  ])("%s is set aside exactly as stored", async (_, stored) => {
    const keep = vi.fn(async () => {});
    const doc = await loadDocumentFrom(
      testSaver({ read: async () => stored, write: vi.fn(), keepUnreadable: keep }),
    );
    expect(doc.pages).toHaveLength(1);
    expect(keep).toHaveBeenCalledWith(stored);
  });

  it("a stored document loads with current clamped", async () => {
    const doc = await loadDocumentFrom(
      testSaver(browserStore(() => memoryStorage({ [storageKey]: twoNotes }))),
    );
    expect(doc).toMatchObject({ theme: "chalk", current: 1 });
  });

  it.each<[string, Partial<DocumentStore>]>([
    ["the read fails", { read: () => Promise.reject(new Error("denied")) }],
    [
      "setting the text aside fails",
      { read: async () => "{", keepUnreadable: () => Promise.reject(new Error("full")) },
    ],
  ])('when %s, logs "load failed" and gives a fresh document', async (_, parts) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = { write: vi.fn(), keepUnreadable: vi.fn(), ...parts } as DocumentStore;
    const doc = await loadDocumentFrom(testSaver(store));
    expect(doc.pages).toHaveLength(1);
    expect(error).toHaveBeenCalledWith("load failed", expect.any(Error));
  });

  it("local storage that cannot be reached counts as a failed read", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = browserStore(() => {
      throw new Error("SecurityError");
    });
    expect((await loadDocumentFrom(testSaver(store))).version).toBe(1);
    expect(error).toHaveBeenCalledWith("load failed", expect.any(Error));
  });
});

describe("saving", () => {
  it("writes the compact text in the document's key order, leaving out removed keys", async () => {
    const storage = memoryStorage();
    const doc = { ...newDocument(), zeta: [1, { b: 2, a: 1 }], board: undefined } as BoardDocument;
    await saveDocumentTo(testSaver(browserStore(() => storage)), doc);
    const text = storage.data.get(storageKey)!;
    expect(text).not.toMatch(/\s/);
    expect(text).toBe(JSON.stringify(doc));
    expect(text).toMatch(
      /^\{"version":1,"theme":"light","current":0,"pages":\[.*\],"zeta":\[1,\{"b":2,"a":1\}\]\}$/,
    );
  });

  it.each([
    [
      "the command answers an error text",
      () => Promise.reject("invalid JSON: at line 1 column 2"),
      "invalid JSON: at line 1 column 2",
    ],
    ["the command throws", () => Promise.reject(new Error("disk full")), "disk full"],
  ])('when %s, logs "save failed" and settles with the reason', async (_, failure, reason) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { bridge } = fakeShell({ save_boards: failure });
    await expect(saveDocumentTo(testSaver(shellStore(bridge)), newDocument())).resolves.toBe(
      reason,
    );
    expect(error).toHaveBeenCalledWith("save failed", expect.anything());
  });

  it("a document that cannot be written as JSON is a failed save, not a thrown one", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const storage = memoryStorage();
    const doc = { ...newDocument(), big: 1n } as unknown as BoardDocument;
    const reason = await saveDocumentTo(testSaver(browserStore(() => storage)), doc);
    expect(reason).toMatch(/BigInt/);
    expect(storage.data.has(storageKey)).toBe(false);
  });

  it('a full local storage logs "save failed"', async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const storage = memoryStorage();
    storage.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    await saveDocumentTo(testSaver(browserStore(() => storage)), newDocument());
    expect(error).toHaveBeenCalledWith("save failed", expect.any(Error));
  });
});

/** A loaded board whose first note holds many short strokes, and a second note. */
function largeBoard(strokes: number): BoardDocument {
  const stroke = (i: number) => ({
    id: `s${i}`,
    kind: "pen",
    color: "ink",
    size: 6,
    pen: true,
    points: packPoints([[i, 1, 0.5]]),
  });
  return {
    ...newDocument(),
    pages: [
      {
        id: "big",
        background: "plain",
        items: Array.from({ length: strokes }, (_, i) => stroke(i)),
      },
      { id: "other", background: "plain", items: [] },
    ],
  } as BoardDocument;
}

describe("the order of saves", () => {
  /** A store whose writes answer only when the test lets them; it keeps every text it was sent. */
  function heldStore() {
    const sent: string[] = [];
    const answers: (() => void)[] = [];
    const store: DocumentStore = {
      read: async () => null,
      write: (text) =>
        new Promise<void>((resolve) => {
          sent.push(text);
          answers.push(resolve);
        }),
      keepUnreadable: async () => {},
    };
    // Under fake timers: the answer is taken, and whatever it lets the page do next has run.
    const answerNext = async () => {
      answers.shift()!();
      await vi.runAllTimersAsync();
    };
    return { saver: testSaver(store), sent, answerNext };
  }

  const noteIds = (text: string | undefined) =>
    text === undefined ? [] : (JSON.parse(text) as BoardDocument).pages.map((p) => p.id);

  it("a small later save supersedes a large one still being prepared, which is never sent", async () => {
    vi.useFakeTimers();
    const { saver, sent, answerNext } = heldStore();
    const loaded = largeBoard(200_000);
    const first = saveDocumentTo(saver, loaded);
    // The large note deleted while the loaded board's text is still being made: its first slice
    // has run, and the rest waits for the page's next turns.
    const later = { ...loaded, pages: [loaded.pages[1]!] };
    const second = saveDocumentTo(saver, later);
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    await answerNext();
    await expect(second).resolves.toBeNull();
    // The first caller is answered with the save that carried its change.
    await expect(first).resolves.toBeNull();
    // Every turn the page had left has run: the large text was never sent.
    await vi.runAllTimersAsync();
    expect(sent.map(noteIds)).toEqual([["other"]]);
  });

  it("sends one text at a time, in order, and the newest replaces one not yet sent", async () => {
    vi.useFakeTimers();
    const { saver, sent, answerNext } = heldStore();
    const [a, b, c] = [1, 2, 3].map((n) => ({ ...newDocument(), current: n }) as BoardDocument);
    const saves = [saveDocumentTo(saver, a!)];
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    saves.push(saveDocumentTo(saver, b!), saveDocumentTo(saver, c!));
    // The same document asked again while on its way is not sent twice.
    saves.push(saveDocumentTo(saver, c!));
    // Every turn the page had has run, and still only the unanswered first text was sent.
    await vi.runAllTimersAsync();
    expect(sent).toHaveLength(1);
    await answerNext();
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    await answerNext();
    expect(await Promise.all(saves)).toEqual([null, null, null, null]);
    expect(sent.map((t) => (JSON.parse(t) as BoardDocument).current)).toEqual([1, 3]);
  });

  it("two savers share no line: neither's save replaces or holds up the other's", async () => {
    vi.useFakeTimers();
    const one = heldStore();
    const two = heldStore();
    const [a, b] = [1, 2].map((n) => ({ ...newDocument(), current: n }) as BoardDocument);
    const saves = [saveDocumentTo(one.saver, a!), saveDocumentTo(two.saver, b!)];
    await vi.waitFor(() => expect([one.sent.length, two.sent.length]).toEqual([1, 1]));
    await one.answerNext();
    await two.answerNext();
    expect(await Promise.all(saves)).toEqual([null, null]);
    const current = (t: string) => (JSON.parse(t) as BoardDocument).current;
    expect([one.sent.map(current), two.sent.map(current)]).toEqual([[1], [2]]);
  });

  it("a failed save answers its reason to the saves it replaced", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let writes = 0;
    const store: DocumentStore = {
      read: async () => null,
      write: async () => {
        writes++;
        throw new Error("disk full");
      },
      keepUnreadable: async () => {},
    };
    const saver = testSaver(store);
    const big = saveDocumentTo(saver, largeBoard(50_000));
    const small = saveDocumentTo(saver, newDocument());
    expect(await Promise.all([big, small])).toEqual(["disk full", "disk full"]);
    expect(writes).toBe(1);
  });
});

describe("a large save's text", () => {
  // A clock on which every look uses up the turn: the save gives the page a turn wherever its
  // walk may pause, so the turns it takes are counted without timing anything.
  it.each([
    ["gives the page turns while it is made", () => false, () => false, true],
    ["is made in one go when the page is closing", () => true, () => false, false],
    ["is made in one go when the page is hidden", () => false, () => true, false],
  ])("%s, and is the document's exact text", async (_, atOnce, pageHidden, turns) => {
    let clock = 0;
    let turnsTaken = 0;
    const sent: string[] = [];
    const store: DocumentStore = {
      read: async () => null,
      write: async (text) => void sent.push(text),
      keepUnreadable: async () => {},
    };
    const saver = testSaver(store, {
      now: () => (clock += TURN_BUDGET_MS),
      timers: {
        setTimeout: (fn) => {
          turnsTaken++;
          return setTimeout(fn, 0);
        },
        clearTimeout: () => {},
      },
      pageHidden,
    });
    const doc = largeBoard(20_000);
    await expect(saveDocumentTo(saver, doc, { atOnce })).resolves.toBeNull();
    expect(sent).toEqual([JSON.stringify(doc)]);
    if (turns) expect(turnsTaken).toBeGreaterThan(1);
    else expect(turnsTaken).toBe(0);
  });
});

describe("the two stores", () => {
  it("the shell store uses load_boards and save_boards with their argument objects", async () => {
    const { bridge, calls } = fakeShell({
      load_boards: async () => twoNotes,
      save_boards: async () => null,
    });
    const saver = testSaver(shellStore(bridge));
    const doc = await loadDocumentFrom(saver);
    await saveDocumentTo(saver, doc);
    expect(calls).toEqual([
      ["load_boards", {}],
      ["save_boards", { data: JSON.stringify(doc) }],
    ]);
    expect(JSON.parse((calls[1]![1] as { data: string }).data).current).toBe(1);
  });

  it("the shell store takes a null answer as no board file", async () => {
    const { bridge } = fakeShell({ load_boards: async () => null });
    expect((await loadDocumentFrom(testSaver(shellStore(bridge)))).pages).toHaveLength(1);
  });

  it("a text too large for a second copy is moved to the second key", async () => {
    const big = '{"version":2,"pages":"' + "x".repeat(1000) + '"}';
    const storage = memoryStorage({ [storageKey]: big });
    const setItem = storage.setItem;
    // Room for one copy of the text only.
    storage.setItem = (k, v) => {
      const used = [...storage.data].reduce((n, [key, val]) => n + (key === k ? 0 : val.length), 0);
      if (used + v.length > big.length + 300) throw new Error("QuotaExceededError");
      setItem(k, v);
    };
    const saver = testSaver(browserStore(() => storage));
    await saveDocumentTo(saver, await loadDocumentFrom(saver));
    expect(storage.data.get(unreadableKey)).toBe(big);
    expect(JSON.parse(storage.data.get(storageKey)!).version).toBe(1);
  });

  it("in a plain browser an unusable text survives the save of the fresh document", async () => {
    const storage = memoryStorage({ [storageKey]: '{"version":2,"pages":[{"id":"old"}]}' });
    const saver = testSaver(browserStore(() => storage));
    const fresh = await loadDocumentFrom(saver);
    await saveDocumentTo(saver, fresh);
    expect(storage.data.get(unreadableKey)).toBe('{"version":2,"pages":[{"id":"old"}]}');
    expect(storage.data.get(storageKey)).toBe(JSON.stringify(fresh));
  });
});

describe("the page's saver", () => {
  it.each([
    ["inside the host, the board file through the shell", true],
    ["in a plain browser, local storage", false],
  ])("the app chooses %s, and loads and saves there", async (_, inHost) => {
    const { bridge, calls } = fakeShell({
      load_boards: async () => twoNotes,
      save_boards: async () => null,
    });
    const storage = memoryStorage({
      [storageKey]: twoNotes.replace('"chalk"', '"dark"'),
    });
    vi.stubGlobal(
      "window",
      inHost ? { __INKORA__: bridge, localStorage: storage } : { localStorage: storage },
    );
    vi.resetModules();
    try {
      // The bridge is looked for once, when the host's client is first loaded.
      const { createPageSaver } = await import("../../web/app/pageStore");
      const saver = createPageSaver();
      const doc = await loadDocumentFrom(saver);
      expect(doc.theme).toBe(inHost ? "chalk" : "dark");
      await expect(saveDocumentTo(saver, { ...doc, theme: "light" })).resolves.toBeNull();
      const saved = inHost
        ? (calls[1]![1] as { data: string }).data
        : storage.data.get(storageKey)!;
      expect(JSON.parse(saved).theme).toBe("light");
      expect(calls.length).toBe(inHost ? 2 : 0);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

// Local storage with a quota that counts keys and values, as browsers do.
function fullStorage(initial: Record<string, string>, room: number | null) {
  const storage = memoryStorage(initial);
  const used = (skip?: string) =>
    [...storage.data].reduce((n, [k, v]) => n + (k === skip ? 0 : k.length + v.length), 0);
  const limit = room === null ? Infinity : used() + room;
  const setItem = storage.setItem;
  storage.setItem = (k, v) => {
    if (used(k) + k.length + v.length > limit) throw new Error("QuotaExceededError");
    setItem(k, v);
  };
  return storage;
}

const textA = '{"version":2,"pages":"' + "a".repeat(300) + '"}';
const textB = "{not json " + "b".repeat(300);
const textC = '{"version":3}' + "c".repeat(300);
const FRESH = "<the fresh document>";

describe("keeping unreadable texts", () => {
  it.each<[string, Record<string, string>, number | null, Record<string, string>, boolean]>([
    [
      "a second, different text goes under the next key",
      { [storageKey]: textB, [unreadableKey]: textA },
      null,
      { [storageKey]: FRESH, [unreadableKey]: textA, [`${unreadableKey}.2`]: textB },
      false,
    ],
    [
      "a third text goes after the two kept ones",
      { [storageKey]: textC, [unreadableKey]: textA, [`${unreadableKey}.2`]: textB },
      null,
      {
        [storageKey]: FRESH,
        [unreadableKey]: textA,
        [`${unreadableKey}.2`]: textB,
        [`${unreadableKey}.3`]: textC,
      },
      false,
    ],
    [
      "a text already kept is not stored twice",
      { [storageKey]: textA, [unreadableKey]: textA },
      null,
      { [storageKey]: FRESH, [unreadableKey]: textA },
      false,
    ],
    [
      "with no room for a second copy, a second text is moved to the next key",
      { [storageKey]: textB, [unreadableKey]: textA },
      200,
      { [storageKey]: FRESH, [unreadableKey]: textA, [`${unreadableKey}.2`]: textB },
      false,
    ],
    [
      "with no room at all, the fresh document is not saved over the text",
      { [storageKey]: textA },
      0,
      { [storageKey]: textA },
      true,
    ],
    [
      "with no room for a second text, it stays and the first copy too",
      { [storageKey]: textB, [unreadableKey]: textA },
      0,
      { [storageKey]: textB, [unreadableKey]: textA },
      true,
    ],
  ])("%s", async (_, initial, room, expected, saveFails) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const storage = fullStorage(initial, room);
    const saver = testSaver(browserStore(() => storage));
    const fresh = await loadDocumentFrom(saver);
    await saveDocumentTo(saver, fresh);
    await saveDocumentTo(saver, fresh);
    const want = Object.entries(expected).map(([k, v]) => [
      k,
      v === FRESH ? JSON.stringify(fresh) : v,
    ]);
    expect(Object.fromEntries(storage.data)).toEqual(Object.fromEntries(want));
    const logged = error.mock.calls.map((call) => call[0]);
    expect(logged.includes("save failed")).toBe(saveFails);
    expect(logged.includes("load failed")).toBe(saveFails);
  });

  it("an unkept text is kept by the first save after room is made, then the save lands", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const storage = fullStorage({ [storageKey]: textA, other: "x".repeat(500) }, 0);
    const saver = testSaver(browserStore(() => storage));
    const fresh = await loadDocumentFrom(saver);
    await saveDocumentTo(saver, fresh);
    expect(storage.data.get(storageKey)).toBe(textA);

    // The next start still finds the text, and still guards it.
    const again = testSaver(browserStore(() => storage));
    await saveDocumentTo(again, await loadDocumentFrom(again));
    expect(storage.data.get(storageKey)).toBe(textA);

    storage.removeItem("other");
    await saveDocumentTo(again, fresh);
    expect(storage.data.get(unreadableKey)).toBe(textA);
    expect(storage.data.get(storageKey)).toBe(JSON.stringify(fresh));
  });
});
