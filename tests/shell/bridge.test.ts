// The page's end of the bridge against a fake host that joins posted bodies as the real one does:
// invokes reach the host in the order they were made, a long text crosses whole in bounded
// bodies, and no body cuts a surrogate pair.
import { describe, expect, it } from "vitest";
import {
  argsJson,
  bodyText,
  makeBridge,
  regroup,
  type BridgeEnvironment,
  type BridgeSettings,
} from "../../shell/js/bridge";

// Small, so that a few dozen characters take several bodies.
const POST_CHARS = 8;
const LONG_TEXT = 12;
const SETTINGS: BridgeSettings = {
  handler: "inkora",
  key: "K",
  label: "main",
  answers: "inkora://localhost/__answer/",
  postUrl: "inkora://localhost/__invoke",
  postHeader: "X-Inkora-Invoke",
  postChars: POST_CHARS,
  longText: LONG_TEXT,
};

type Head = {
  key: string;
  id: number;
  seq: number;
  end: boolean;
  name?: string;
  args?: Record<string, unknown>;
  text?: string;
  chars?: number;
};
type Arrival =
  | { way: "message"; name: string; args: Record<string, unknown> }
  | { way: "post"; name: string; args: Record<string, unknown>; bodies: string[]; heads: Head[] };

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** A host that answers every command with its name, and records what arrived in which order. */
function fakeHost(options: { failPart?: number; answers?: Map<string, string> } = {}) {
  const arrivals: Arrival[] = [];
  const open = new Map<number, { heads: Head[]; bodies: string[] }>();
  let timers = 0;
  let clock = 0;
  let hidden = false;
  const reply = (name: string, args: unknown) => "r" + JSON.stringify({ name, args });
  const env: BridgeEnvironment = {
    postMessage: async (text) => {
      const m = JSON.parse(text) as { key: string; name: string; args: Record<string, unknown> };
      expect(m.key).toBe("K");
      arrivals.push({ way: "message", name: m.name, args: m.args });
      if (m.name === "big") return "s" + "token";
      if (m.name === "fails") return 'e"it failed"';
      return reply(m.name, m.args);
    },
    fetch: async (url, init) => {
      if (init?.method !== "POST") {
        const body = options.answers?.get(url);
        return new Response(body ?? "", { status: body === undefined ? 404 : 200 });
      }
      expect(url).toBe(SETTINGS.postUrl);
      const headers = init.headers as Record<string, string>;
      const head = JSON.parse(decodeURIComponent(headers[SETTINGS.postHeader]!)) as Head;
      const body = init.body as string;
      if (head.seq === 0) open.set(head.id, { heads: [], bodies: [] });
      const message = open.get(head.id)!;
      expect(head.seq).toBe(message.heads.length);
      message.heads.push(head);
      message.bodies.push(body);
      if (head.seq === options.failPart) return new Response('e"invoke refused: too large"');
      if (!head.end) return new Response("rnull");
      const first = message.heads[0]!;
      const text = message.bodies.join("");
      const args =
        first.text === undefined
          ? (JSON.parse(text) as Record<string, unknown>)
          : { ...first.args, [first.text]: text };
      arrivals.push({ way: "post", name: first.name!, args, ...message });
      return new Response(reply(first.name!, args));
    },
    setTimeout: (fn) => {
      timers++;
      return setTimeout(fn, 0);
    },
    clearTimeout: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
    // Each look at the clock is a few milliseconds later: posting yields every other body.
    now: () => (clock += 5),
    hidden: () => hidden,
  };
  return {
    arrivals,
    env,
    timers: () => timers,
    hide: () => (hidden = true),
    bridge: makeBridge(SETTINGS, env),
  };
}

const long = (n: number) => "abcdefghij".repeat(n);

describe("the bridge's order", () => {
  it("lets nothing overtake a posted message, then goes back to script messages", async () => {
    const host = fakeHost();
    const b = host.bridge;
    const all = [
      b.invoke("first", { a: 1 }),
      b.invoke("save", { data: long(5), other: 2 }),
      b.invoke("behind", { b: 2 }),
    ];
    const answers = await Promise.all(all);
    const after = await b.invoke("later");
    expect(host.arrivals.map((a) => [a.way, a.name])).toEqual([
      ["message", "first"],
      ["post", "save"],
      ["post", "behind"],
      ["message", "later"],
    ]);
    expect(answers[1]).toEqual({ name: "save", args: { data: long(5), other: 2 } });
    expect(answers[2]).toEqual({ name: "behind", args: { b: 2 } });
    expect(after).toEqual({ name: "later", args: {} });
  });

  it("hands over everything made so far, without pauses once asked to", async () => {
    const host = fakeHost();
    const saved = host.bridge.invoke("save", { data: long(20) });
    const behind = host.bridge.invoke("behind");
    const timersBefore = host.timers();
    await host.bridge.handedOver();
    // Every body is posted by now; the answers may still be on their way.
    expect(host.timers()).toBe(timersBefore);
    await expect(Promise.all([saved, behind])).resolves.toHaveLength(2);
    expect(host.arrivals.map((a) => a.name)).toEqual(["save", "behind"]);
  });

  it("yields between bodies while the page shows frames, and not when it is hidden", async () => {
    const shown = fakeHost();
    await shown.bridge.invoke("save", { data: long(20) });
    expect(shown.timers()).toBeGreaterThan(0);
    const hidden = fakeHost();
    hidden.hide();
    await hidden.bridge.invoke("save", { data: long(20) });
    expect(hidden.timers()).toBe(0);
  });

  it("gives up a message the host refuses part-way and goes on with the next", async () => {
    const host = fakeHost({ failPart: 1 });
    const saved = host.bridge.invoke("save", { data: long(20) });
    const next = host.bridge.invoke("next");
    await expect(saved).rejects.toBe("invoke refused: too large");
    await expect(next).resolves.toEqual({ name: "next", args: {} });
  });
});

describe("the bridge's bodies", () => {
  it("posts a long text in bounded bodies that join to it, the header naming each place", async () => {
    const host = fakeHost();
    const text = long(4) + 'é"\\\n';
    await host.bridge.invoke("save", { data: text, other: [1] });
    const post = host.arrivals[0]! as Extract<Arrival, { way: "post" }>;
    expect(post.bodies.join("")).toBe(text);
    expect(post.bodies.length).toBe(Math.ceil(text.length / POST_CHARS));
    expect(Math.max(...post.bodies.map((b) => b.length))).toBeLessThanOrEqual(POST_CHARS);
    expect(post.heads[0]).toMatchObject({
      name: "save",
      args: { other: [1] },
      text: "data",
      chars: text.length,
    });
    expect(post.heads.map((h) => [h.seq, h.end])).toEqual(
      post.bodies.map((_, i) => [i, i === post.bodies.length - 1]),
    );
    expect(post.heads.slice(1).every((h) => Object.keys(h).length === 4)).toBe(true);
    expect(new Set(post.heads.map((h) => h.id)).size).toBe(1);
  });

  it("hands over a text given in parts, emptying them", async () => {
    const host = fakeHost();
    const parts = ["abc", long(3), "😀", "end"];
    const joined = parts.join("");
    await host.bridge.invokeText("save", { other: 1 }, "data", parts);
    expect(parts.every((p) => p === "")).toBe(true);
    expect(host.arrivals[0]).toMatchObject({ args: { other: 1, data: joined } });
    expect((host.arrivals[0] as Extract<Arrival, { way: "post" }>).heads[0]!.chars).toBe(
      joined.length,
    );
  });

  it("posts several long texts as the JSON of all the arguments, exactly as stringify writes it", async () => {
    const host = fakeHost();
    const args = { a: long(2) + '😀\u0001"', skipped: undefined, b: "😀".repeat(9), n: 3 };
    await host.bridge.invoke("two", args);
    const post = host.arrivals[0]! as Extract<Arrival, { way: "post" }>;
    expect(post.heads[0]!.text).toBeUndefined();
    expect(post.bodies.join("")).toBe(JSON.stringify(args));
  });

  // A pair at every offset around a body's end, alone and after text that escaping lengthens.
  const pairCases = [0, 1, 2, 3].flatMap((offset) => [
    {
      what: `a pair at ${offset} before a body's end`,
      text: "x".repeat(POST_CHARS * 2 - offset) + "😀".repeat(6),
    },
    {
      what: `a pair after escapes, shifted by ${offset}`,
      text: '"\n'.repeat(offset + 5) + "😀".repeat(8),
    },
  ]);
  it.each(pairCases)("never cuts a surrogate pair: $what", async ({ text }) => {
    const host = fakeHost();
    // Alone (the bodies are the text), and beside another long one (the bodies are JSON).
    await host.bridge.invoke("one", { data: text });
    await host.bridge.invoke("two", { data: text, more: text });
    for (const arrival of host.arrivals) {
      const post = arrival as Extract<Arrival, { way: "post" }>;
      for (const body of post.bodies) {
        expect(isHigh(body.charCodeAt(body.length - 1))).toBe(false);
        expect(isLow(body.charCodeAt(0))).toBe(false);
      }
      expect(post.bodies.join("")).not.toMatch(/\\ud[89a-f]/);
    }
    expect(host.arrivals.map((a) => a.args)).toEqual([{ data: text }, { data: text, more: text }]);
  });

  it("regroups parts into runs of at most the limit, one empty run when asked for", () => {
    expect([...regroup(["abc", "defgh", "ij"], 4, false)]).toEqual(["abcd", "efgh", "ij"]);
    expect([...regroup([], 4, true)]).toEqual([""]);
    expect([...regroup([], 4, false)]).toEqual([]);
    // A pair that fills a run of one goes whole rather than never.
    expect([...regroup(["😀😀"], 1, false)]).toEqual(["😀", "😀"]);
    // Escaped a slice at a time, a pair is never escaped in halves.
    const args = { a: "x😀y😀😀", b: 1 };
    expect([...argsJson(args, 2)].join("")).toBe(JSON.stringify(args));
  });
});

describe("the bridge's answers", () => {
  const answers = new Map([
    [SETTINGS.answers + "token", "the text itself"],
    [SETTINGS.answers + "json", '{"a":1}'],
  ]);
  it.each([
    { name: "plain", settles: { name: "plain", args: {} } },
    { name: "big", settles: "the text itself" },
  ])("settles $name from its reply", async ({ name, settles }) => {
    const host = fakeHost({ answers });
    await expect(host.bridge.invoke(name)).resolves.toEqual(settles);
  });

  it("rejects with the host's error, and when a held answer is gone", async () => {
    const host = fakeHost();
    await expect(host.bridge.invoke("fails")).rejects.toBe("it failed");
    await expect(host.bridge.invoke("big")).rejects.toBe("answer expired before it was fetched");
    expect(host.bridge.windowLabel).toBe("main");
  });
});

describe("a held text answer's body", () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  // A response whose body arrives in the chunks given, with the length header given.
  const chunked = (chunks: Uint8Array[], length?: number) =>
    new Response(
      new ReadableStream<Uint8Array>({
        start(c) {
          chunks.forEach((chunk) => c.enqueue(chunk));
          c.close();
        },
      }),
      length === undefined ? {} : { headers: { "content-length": String(length) } },
    );
  // Cut into pieces of `n` bytes, through multi-byte characters.
  const cut = (b: Uint8Array, n: number) =>
    Array.from({ length: Math.ceil(b.length / n) }, (_, i) => b.subarray(i * n, (i + 1) * n));
  const text = '{"a":"é😀ü"}'.repeat(3) + "x".repeat(2000);
  const all = bytes(text);

  it.each([
    { what: "without a length", chunks: cut(all, 3), length: undefined },
    { what: "with its length", chunks: cut(all, 5), length: all.length },
    { what: "longer than its length says", chunks: cut(all, 7), length: 10 },
    { what: "shorter than its length says", chunks: cut(all, 7), length: all.length * 3 },
    { what: "in one chunk", chunks: [all], length: undefined },
  ])("is the text whole $what", async ({ chunks, length }) => {
    await expect(bodyText(chunked(chunks, length))).resolves.toBe(text);
  });

  it.each([
    { what: "empty", body: new Uint8Array(0) },
    { what: "with a byte-order mark", body: bytes("\ufeffabc") },
    { what: "not UTF-8", body: Uint8Array.of(0x61, 0xff, 0xc3) },
  ])("reads a body $what as text() does", async ({ body }) => {
    const expected = await new Response(body).text();
    await expect(bodyText(chunked(cut(body, 1)))).resolves.toBe(expected);
  });
});
