// The classroom link in the real window against a board API that answers badly: malformed class
// lists, a body that never ends, answers marked cacheable that echo the key. The window must stay
// usable, stop reading in time, and keep the key out of the web view's cache.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { hostBoardEnv, startBoardServer, type BoardServer } from "../e2e/board-server";
import { Session, waitFor } from "./webdriver";

const KEY = "ANSW-ERKE-Y000-0011";
const OTHER = "OTHE-RKEY-0000-0012";
const UNREACHABLE = "Couldn't reach Vanto. Check this board's internet and try again.";
const good = { id: 3, grade: "Std 5", section: "Div A", studentCount: 30 };
// WebKit's network process writes a cache record about a second after the answer; a window that
// kept one would have it on disk after this long.
const CACHE_WRITE_WAIT_MS = 3000;

let srv: BoardServer;
const dirs: string[] = [];
const tempDir = (name: string) => {
  const d = mkdtempSync(join(tmpdir(), `inkora-${name}-`));
  dirs.push(d);
  return d;
};
beforeAll(async () => {
  srv = await startBoardServer();
});
afterAll(async () => {
  await srv?.close();
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
});

/** A 200 to GET /v2/board/me with this JSON, whatever the key. */
const answerMe = (answer: unknown) => () => {
  srv.fault = (r) =>
    r.path === "/v2/board/me" ? { status: 200, body: JSON.stringify(answer) } : undefined;
};

async function openSetup(env: Record<string, string> = {}) {
  const s = await Session.launch({
    env: { XDG_DATA_HOME: tempDir("data"), ...hostBoardEnv(srv), ...env },
    skipSetup: false,
  });
  await s.waitFor(() => s.execute("return !!document.querySelector('.setup-input')"));
  return s;
}

const text = (s: Session, css: string) =>
  s.execute<string | null>(
    `return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`,
  );

/**
 * Presses Next and waits for the server to see the step's request and then for `css` to read
 * `expected`: the press emptied the screen's line before the request went out.
 */
async function pressNext(s: Session, css: string, expected: string) {
  const before = srv.requests.length;
  await s.click(await s.find(".setup-next"));
  await s.waitFor(() => srv.requests.length > before);
  await s.waitFor(async () => (await text(s, css)) === expected);
}

it("malformed class lists keep the setup screen up: refused, or the classes that make sense", async () => {
  const s = await openSetup();
  try {
    await s.type(await s.find(".setup-input"), KEY);
    for (const refuse of [
      answerMe({ schoolName: "S", classes: null }),
      answerMe({ schoolName: "S", classes: "Std 5" }),
      answerMe(null),
    ]) {
      refuse();
      await pressNext(s, ".setup-error", UNREACHABLE);
    }
    // Entries that are no class are dropped, text fields that are not text count as absent.
    answerMe({
      schoolName: { name: "Hill School" },
      classId: { id: 3 },
      classes: [null, 7, "Std 9", { id: 4, grade: { g: 9 }, section: ["B"] }, good],
    })();
    await pressNext(s, ".setup-card p", ". Which class is in this room?");
    expect(
      await s.execute(
        "return [...document.querySelectorAll('select')[0].options].map(o => o.text)",
      ),
    ).toEqual(["Choose", "", "5"]);
    await s.click(await s.find("select option[value='5']"));
    await s.click(await s.find("label:nth-of-type(2) select option[value='A']"));
    srv.fault = () => undefined;
    srv.keys.set(KEY, { schoolName: "Hill School", classes: [good] });
    await s.click(await s.find(".setup-next"));
    await s.waitFor(() => text(s, ".app .pager"));
    expect(srv.requests.at(-1)).toMatchObject({ path: "/v2/board/link", json: { classId: 3 } });
  } finally {
    await s.close();
  }
});

it("a body that never ends: the could-not-reach line, and the read stops", async () => {
  srv.reset();
  srv.fault = (r) => (r.path === "/v2/board/me" ? { flood: true } : undefined);
  const s = await openSetup();
  try {
    await s.type(await s.find(".setup-input"), KEY);
    await s.click(await s.find(".setup-next"));
    // Well inside the minute the request may take: only the cap ends it this soon.
    await s.waitFor(async () => (await text(s, ".setup-error")) === UNREACHABLE, 20_000);
    const streamed = srv.requests[0]!.streamed!;
    await waitFor(() => streamed.closedAt !== undefined, 10_000);
    // The page still answers and works: Skip shows the board.
    await s.click(await s.find(".setup-skip"));
    await s.waitFor(() => text(s, ".app .pager"));
  } finally {
    await s.close();
  }
});

/** Every file under `dir` whose bytes hold `needle`. */
function filesHolding(dir: string, needle: string): string[] {
  const found: string[] = [];
  const walk = (d: string) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const st = statSync(p, { throwIfNoEntry: false });
      if (!st) continue;
      if (st.isDirectory()) walk(p);
      else if (st.isFile() && readFileSync(p).includes(needle)) found.push(p);
    }
  };
  walk(dir);
  return found;
}

it("answers marked cacheable: each key gets its own, and no key reaches the web view's cache", async () => {
  srv.reset();
  // Cacheable for a day, not varied on the key, and echoing it: the worst a server can do.
  srv.fault = (r) => {
    const key = String(r.headers["x-board-key"]);
    return {
      status: 200,
      body: JSON.stringify({ schoolName: `School ${key}`, classes: [], echo: key }),
      headers: { "cache-control": "public, max-age=86400" },
    };
  };
  const cache = tempDir("cache");
  const data = tempDir("data");
  const s = await openSetup({ XDG_CACHE_HOME: cache, XDG_DATA_HOME: data });
  const PLAIN = "PLAI-NFET-CH00-0013";
  try {
    for (const key of [KEY, OTHER]) {
      await s.execute(
        `const b = [...document.querySelectorAll("button")].find((b) => b.textContent === "Set up board"); b?.click();`,
      );
      await s.waitFor(() => s.execute("return !!document.querySelector('.setup-input')"));
      await s.type(await s.find(".setup-input"), key);
      await pressNext(
        s,
        ".setup-card p",
        `School ${key} has no classes yet. Add one first, then come back.`,
      );
      await s.click(await s.find(".setup-skip"));
      await s.waitFor(() => text(s, ".app .pager"));
    }
    // Any other request of the page, made with the browser's default cache, is not kept either.
    const plain = () =>
      s.executeAsync<string>(
        `const done = arguments[arguments.length - 1];
         fetch(arguments[0], { headers: { "X-Board-Key": arguments[1] } })
           .then((r) => r.text()).then(done, (e) => done(String(e)));`,
        `https://${srv.host}/v2/board/me`,
        PLAIN,
      );
    expect(await plain()).toContain(`School ${PLAIN}`);
    expect(await plain()).toContain(`School ${PLAIN}`);
    await new Promise((r) => setTimeout(r, CACHE_WRITE_WAIT_MS));
  } finally {
    await s.close();
  }
  for (const key of [KEY, OTHER, PLAIN]) {
    expect(filesHolding(cache, key), key).toEqual([]);
    expect(filesHolding(data, key), key).toEqual([]);
  }
  expect(
    srv.requests.filter((r) => r.path === "/v2/board/me").map((r) => r.headers["x-board-key"]),
  ).toEqual([KEY, OTHER, PLAIN, PLAIN]);
});
