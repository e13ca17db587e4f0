// The page's end of the command bridge: invokes go to the host in the order they are made, a
// short one as a script message, one carrying a long text as the bodies of POST requests.

/** What the host tells the bridge when it injects it; the values are the host's own constants. */
export type BridgeSettings = {
  /** The host's script message handler. */
  handler: string;
  /** The invoke key of this start of the host. */
  key: string;
  /** The label of the page's window. */
  label: string;
  /** Where an answer held in the host is fetched: this, then its token. */
  answers: string;
  /** Where the bodies of a long message are posted. */
  postUrl: string;
  /** The request header that names a body's place in its message. */
  postHeader: string;
  /** Characters of text in one body. */
  postChars: number;
  /** An argument text longer than this makes the message go by POST. */
  longText: number;
};

/** What the bridge reaches of the page; a test gives its own. */
export type BridgeEnvironment = {
  /** Posts one message to the host's script message handler; resolves with its reply. */
  postMessage(text: string): Promise<string>;
  fetch(url: string, init?: RequestInit): Promise<Response>;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
  now(): number;
  /** True while the page shows no frames (its timers may wait long). */
  hidden(): boolean;
};

export type Args = Record<string, unknown>;

export type Bridge = {
  invoke(name: string, args?: Args): Promise<unknown>;
  /** An invoke whose argument `textKey` is `parts` joined; the bridge empties `parts` as it goes. */
  invokeText(
    name: string,
    args: Args | undefined,
    textKey: string,
    parts: string[],
  ): Promise<unknown>;
  /** Resolves once every invoke made so far is posted in full; from then on without pauses. */
  handedOver(): Promise<void>;
  windowLabel: string;
};

// Posting bodies goes on for this long before frames and input get a turn.
const POST_SLICE_MS = 8;

// A header a body carries: where it goes in which message; the first also names the command.
type PostHead = {
  key: string;
  id: number;
  seq: number;
  end: boolean;
  name?: string;
  args?: Args;
  text?: string;
  /** The text's length, so that the host makes room for it once. */
  chars?: number;
};

type Waiting = {
  name: string;
  args: Args;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
  /** Set for a message posted with its text apart: the text's key, its parts and length. */
  textKey?: string;
  parts?: Iterable<string>;
  chars?: number;
};

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;

/**
 * `source` regrouped into runs of at most `limit` characters, never cut between a surrogate pair
 * (a body is sent as UTF-8, where half a pair is lost); with `always`, a last run even when empty.
 */
export function* regroup(source: Iterable<string>, limit: number, always: boolean) {
  let held: string[] = [];
  let size = 0;
  for (let part of source) {
    while (size + part.length > limit) {
      let cut = limit - size;
      if (cut > 0 && isHighSurrogate(part.charCodeAt(cut - 1))) cut--;
      // A pair that alone fills a run goes whole rather than never.
      if (cut === 0 && size === 0) cut = Math.min(2, part.length);
      held.push(part.slice(0, cut));
      part = part.slice(cut);
      yield held.join("");
      held = [];
      size = 0;
    }
    if (part) {
      held.push(part);
      size += part.length;
    }
  }
  if (size || always) yield held.join("");
}

const plain = (a: unknown): a is Args =>
  typeof a === "object" &&
  a !== null &&
  Object.getPrototypeOf(a) === Object.prototype &&
  typeof (a as { toJSON?: unknown }).toJSON !== "function";

/** The keys of the argument texts longer than `limit`. */
export function longTexts(args: unknown, limit: number): string[] {
  if (!plain(args)) return [];
  return Object.keys(args).filter((k) => {
    const v = args[k];
    return typeof v === "string" && v.length > limit;
  });
}

/**
 * The JSON of `args`, exactly as JSON.stringify writes it, in parts: a long text is escaped a
 * slice at a time, each slice when it is about to be sent, so it is never copied whole.
 */
export function* argsJson(args: Args, slice: number) {
  yield "{";
  let first = true;
  for (const k of Object.keys(args)) {
    const v = args[k];
    const comma = first ? "" : ",";
    if (typeof v === "string" && v.length > slice) {
      yield comma + JSON.stringify(k) + ':"';
      for (let i = 0; i < v.length;) {
        let j = Math.min(i + slice, v.length);
        if (j < v.length && isHighSurrogate(v.charCodeAt(j - 1))) j--;
        yield JSON.stringify(v.slice(i, j)).slice(1, -1);
        i = j;
      }
      yield '"';
    } else {
      const member = JSON.stringify({ [k]: v });
      if (member.length === 2) continue; // a value JSON leaves out
      yield comma + member.slice(1, -1);
    }
    first = false;
  }
  yield "}";
}

// Each of `parts` in turn, let go of once it is taken.
function* taking(parts: string[]) {
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i]!;
    parts[i] = "";
    yield part;
  }
}

/**
 * A response's body as text, as `text()` gives it, decoded a chunk at a time as the chunks arrive
 * (between them the page is idle). In the web view `text()` of a board of tens of MB takes about
 * half again as long.
 */
export async function bodyText(r: Response): Promise<string> {
  if (!r.body) return r.text();
  const reader = r.body.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join("");
}

export function makeBridge(settings: BridgeSettings, env: BridgeEnvironment): Bridge {
  const { key, postChars, longText } = settings;

  // An answer too large for a reply waits in the host under a token: "s" is a text answer
  // itself, "b" the JSON of one.
  const fetched = (token: string, text: boolean) =>
    env
      .fetch(settings.answers + token)
      .then((r) => {
        if (!r.ok) throw "answer expired before it was fetched";
        return bodyText(r);
      })
      .then((body) => (text ? body : JSON.parse(body)));
  const settle = (reply: string): unknown => {
    const mark = reply[0];
    if (mark === "s" || mark === "b") return fetched(reply.slice(1), mark === "s");
    const body: unknown = JSON.parse(reply.slice(1));
    if (mark === "r") return body;
    throw body;
  };
  const post = (head: PostHead, body: string) =>
    env
      .fetch(settings.postUrl, {
        method: "POST",
        headers: { [settings.postHeader]: encodeURIComponent(JSON.stringify(head)) },
        body,
        cache: "no-store",
      })
      .then((r) => r.text());

  // Invokes go out in the order they were made: one behind a message still being posted waits
  // until its last body is posted.
  const waiting: Waiting[] = [];
  let sending = false;
  let lastId = 0;
  // Once the page is closing, what is left goes out without pauses.
  let hurry = false;
  let postNow: (() => void) | null = null;
  const handedOverWaits: (() => void)[] = [];
  // Messages posted and not yet answered. While there is one, every invoke is posted as well:
  // requests reach the host in the order they are made, a script message may overtake them.
  let postsOut = 0;

  // The text's bodies go out a slice of time per turn, without waiting for the host between them.
  const sendPosted = (m: Waiting, source: Iterable<string>) => {
    sending = true;
    postsOut++;
    const id = ++lastId;
    const bodies = regroup(source, postChars, true)[Symbol.iterator]();
    let next = bodies.next();
    let seq = 0;
    let over = false;
    let out = true;
    const answered = () => {
      if (out) postsOut--;
      out = false;
    };
    // Once its last body is posted, the invokes behind it may go.
    const release = () => {
      if (over) return;
      over = true;
      sending = false;
      postNow = null;
      drain();
    };
    const fail = (e: unknown) => {
      answered();
      m.reject(e);
      release();
    };
    const step = () => {
      postNow = null;
      try {
        const until = env.now() + POST_SLICE_MS;
        while (!over) {
          const body = next.value as string;
          next = bodies.next();
          const end = next.done === true;
          const head: PostHead = { key, id, seq, end };
          if (seq === 0) {
            head.name = m.name;
            if (m.textKey !== undefined) {
              Object.assign(head, { args: m.args, text: m.textKey, chars: m.chars });
            }
          }
          seq++;
          const posted = post(head, body);
          if (end) {
            posted.then(settle).then(
              (v) => (answered(), m.resolve(v)),
              (e: unknown) => (answered(), m.reject(e)),
            );
            return release();
          }
          posted.then((reply) => {
            if (reply[0] === "e") fail(JSON.parse(reply.slice(1)));
          }, fail);
          if (!hurry && !env.hidden() && env.now() >= until) {
            const timer = env.setTimeout(step, 0);
            postNow = () => (env.clearTimeout(timer), step());
            return;
          }
        }
      } catch (e) {
        fail(e);
      }
    };
    step();
  };

  const send = (m: Waiting) => {
    if (m.parts) return sendPosted(m, m.parts);
    const long = longTexts(m.args, longText);
    if (long.length === 1) {
      // The one long text goes as the bodies themselves, the other arguments in the header.
      const textKey = long[0]!;
      const { [textKey]: text, ...rest } = m.args;
      const chars = (text as string).length;
      return sendPosted({ ...m, args: rest, textKey, chars }, [text as string]);
    }
    if (long.length > 1) return sendPosted(m, argsJson(m.args, postChars));
    if (postsOut > 0) return sendPosted(m, [JSON.stringify(m.args)]);
    env
      .postMessage(JSON.stringify({ key, name: m.name, args: m.args }))
      .then(settle)
      .then(m.resolve, m.reject);
  };

  const drain = () => {
    while (!sending && waiting.length) {
      const m = waiting.shift()!;
      try {
        send(m);
      } catch (e) {
        sending = false;
        m.reject(e);
      }
    }
    if (!sending) handedOverWaits.splice(0).forEach((resolve) => resolve());
  };

  const enqueue = (m: Omit<Waiting, "resolve" | "reject">) =>
    new Promise<unknown>((resolve, reject) => {
      waiting.push({ ...m, resolve, reject });
      drain();
    });

  return {
    invoke: (name, args) => enqueue({ name, args: args ?? {} }),
    invokeText: (name, args, textKey, parts) =>
      enqueue({
        name,
        args: args ?? {},
        textKey,
        parts: taking(parts),
        chars: parts.reduce((n, p) => n + p.length, 0),
      }),
    handedOver: () =>
      new Promise<void>((resolve) => {
        hurry = true;
        handedOverWaits.push(resolve);
        if (postNow) postNow();
        else drain();
      }),
    windowLabel: settings.label,
  };
}
