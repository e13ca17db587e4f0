// The bridge in the real window: a long text crosses as POST bodies and lands whole, posts are
// guarded as the bridge is, and a large answer waits only for the page that asked.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { Session, waitFor } from "./webdriver";
import { APP_FOLDER } from "./support";

// A POST body of the bridge: at most this many characters of the text.
const POST_CHARS = 2 * 1024 * 1024;

let cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const c of cleanup.reverse()) await c().catch(() => {});
  cleanup = [];
});

async function launch(board?: string) {
  const home = mkdtempSync(join(tmpdir(), "inkora-bridge-"));
  const folder = join(home, APP_FOLDER);
  mkdirSync(folder, { recursive: true });
  const file = join(folder, "boards.json");
  if (board !== undefined) writeFileSync(file, board);
  const s = await Session.launch({ env: { XDG_DATA_HOME: home } });
  cleanup.push(async () => {
    await s.close();
    rmSync(home, { recursive: true, force: true });
  });
  return { s, file };
}

const doc = (extra: Record<string, unknown>) =>
  JSON.stringify({
    version: 1,
    theme: "light",
    current: 0,
    pages: [{ id: "p", background: "plain", items: [] }],
    ...extra,
  });

// Records the length of every text posted to the host's handler while `script` runs.
const WATCH_POSTS = `
const h = window.webkit.messageHandlers.inkora;
const post = h.postMessage;
window.__posted = [];
h.postMessage = function (text) { window.__posted.push(String(text)); return post.call(this, text); };`;

// Records the length of every body the page posts to the app scheme while `script` runs.
const WATCH_BODIES = `
const plainFetch = window.fetch;
window.__bodies = [];
window.fetch = function (url, init) {
  if (init?.method === "POST") window.__bodies.push(String(init.body).length);
  return plainFetch.call(this, url, init);
};`;

describe.skipIf(!process.env.INKORA_BIN)("the bridge in the real window", () => {
  it("hands a long save over as bodies of bounded size, byte for byte and in order", async () => {
    const { s, file } = await launch();
    await waitFor(() => existsSync(file)); // the page's own first save is in
    // Surrogate pairs at odd places, where a body cut at a round index would split one, and
    // quotes and escapes the host takes as they are.
    const long = doc({ note: "x" + "😀".repeat(1_200_000) + '"q" \\ é\n'.repeat(120_000) });
    const after = doc({ marker: "after" });
    const r = await s.executeAsync<{ first: unknown; second: unknown; posts: number[] }>(
      `${WATCH_BODIES}
       const done = arguments[arguments.length - 1];
       const first = window.__INKORA__.invoke("save_boards", { data: arguments[0] });
       const second = window.__INKORA__.invoke("save_boards", { data: arguments[1] });
       const loaded = Promise.all([first, second]).then(() => window.__INKORA__.invoke("load_boards"));
       Promise.all([first, second, loaded]).then(
         ([a, b, c]) => done({ first: a, second: b, posts: window.__bodies, back: c === arguments[1] }),
         (e) => done({ error: String(e) }));`,
      long,
      after,
    );
    expect(r).toMatchObject({ first: null, second: null, back: true });
    expect(r.posts.length).toBeGreaterThanOrEqual(Math.ceil(long.length / POST_CHARS));
    expect(Math.max(...r.posts)).toBeLessThanOrEqual(POST_CHARS);
    expect(readFileSync(file, "utf8")).toBe(after);

    // The long one alone: it is what lands.
    const alone = await s.invoke("save_boards", { data: long });
    expect(alone).toEqual({ ok: true, value: null });
    expect(readFileSync(file, "utf8")).toBe(long);
  });

  it("refuses a POST without the invoke key and runs nothing", async () => {
    const wrongKey = "00000000000000000000";
    const { s, file } = await launch();
    await waitFor(() => existsSync(file));
    const before = readFileSync(file, "utf8");
    const reply = await s.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       const head = { key: "${wrongKey}", id: 1, seq: 0, end: true, name: "save_boards", args: {}, text: "data" };
       fetch("inkora://localhost/__invoke", {
         method: "POST", headers: { "X-Inkora-Invoke": encodeURIComponent(JSON.stringify(head)) }, body: arguments[0],
       }).then((r) => r.text()).then(done, (e) => done("rejected " + e));`,
      doc({ marker: "wrong-key" }),
    );
    expect(reply).toBe('e"invoke refused: wrong invoke key"');
    expect(readFileSync(file, "utf8")).toBe(before);
  });

  // About 3 MB: each answer waits in the host until the page fetches it.
  const board = JSON.stringify({
    version: 1,
    current: 0,
    setupSkipped: true,
    pages: [
      {
        id: "p",
        items: Array.from({ length: 20_000 }, (_, i) => ({
          id: `s${i}`,
          kind: "pen",
          points: [[i, i / 3, 0.5]],
          note: `é "q" \\ 😀`,
        })),
      },
    ],
  });

  // Opens the board, then asks for load_boards three times by hand, with the bridge's own key
  // (seen in what it posts), and nobody fetching the answers; gives the replies.
  async function unfetchedAnswers() {
    const { s } = await launch(board);
    const mounted = () =>
      s.execute<boolean>("return document.querySelector('.pager') !== null").catch(() => false);
    await waitFor(mounted, 20_000);
    const replies = await s.executeAsync<string[]>(
      `${WATCH_POSTS}
       const done = arguments[arguments.length - 1];
       window.__INKORA__.invoke("plugin:app|version").then(async () => {
         const key = JSON.parse(window.__posted[0]).key;
         delete window.webkit.messageHandlers.inkora.postMessage;
         const ask = () => window.webkit.messageHandlers.inkora.postMessage(JSON.stringify({ key, name: "load_boards", args: {} }));
         done([await ask(), await ask(), await ask()]);
       }, (e) => done([String(e)]));`,
    );
    const fetchAll = (tokens: string[]) =>
      s.executeAsync<{ status: number; same: boolean }[]>(
        `const done = arguments[arguments.length - 1];
         Promise.all(arguments[0].map((t) => fetch("inkora://localhost/__answer/" + t).then(async (r) => ({ status: r.status, same: (await r.text()) === arguments[1] }))))
           .then(done, (e) => done([String(e)]));`,
        tokens,
        board,
      );
    return { s, mounted, replies, fetchAll };
  }

  it("gives a large text answer as the text itself, for the page to parse once", async () => {
    const { replies, fetchAll } = await unfetchedAnswers();
    expect(replies.map((t) => t[0])).toEqual(["s", "s", "s"]);
    expect(await fetchAll([replies[0]!.slice(1)])).toEqual([{ status: 200, same: true }]);
  });

  it("drops the answers that wait for a page once a new page takes its place", async () => {
    const { s, replies, fetchAll } = await unfetchedAnswers();
    expect(replies).toHaveLength(3);
    // The window refuses a reload; a fresh load of the app's own page is the way a page goes.
    await s.execute(
      "window.__before = true; setTimeout(() => location.assign(location.href.replace(/[?#].*$/, '') + '?again'), 0)",
    );
    await waitFor(
      () =>
        s
          .execute<boolean>("return !window.__before && document.querySelector('.pager') !== null")
          .catch(() => false),
      20_000,
    );
    const after = await fetchAll(replies.map((t) => t.slice(1)));
    expect(after.map((r) => r.status)).toEqual([404, 404, 404]);
  });
});
