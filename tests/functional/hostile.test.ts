// The real window against another user of the machine, a hostile page message and a board API
// answer that redirects: nothing lands in another user's files, the host runs on, and the board
// key never follows a redirect.
import {
  chmodSync,
  chownSync,
  lchownSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { devApiHost } from "../../build-settings";
import { hostBoardEnv, startBoardServer, type BoardServer } from "../e2e/board-server";
import { processAlive, Session, waitFor } from "./webdriver";
import { APP_FOLDER, caseCleanups } from "./support";

const ROOT = { uid: 0, gid: 0 };
// The unprivileged user the window runs as, and another one who plants links: any uid will do
// for an owner.
const NOBODY = { uid: 65534, gid: 65534 };
const OTHER = { uid: 61234, gid: 61234 };
const KEY = "HOST-ILEK-EY00-0025";
const STORED = JSON.stringify({
  version: 1,
  theme: "light",
  current: 0,
  pages: [{ id: "n1", background: "plain", items: [] }],
  board: { key: KEY, classId: 3, label: "Standard 5 A", schoolName: "Hill School" },
});

const cleanups = caseCleanups();
const launch = cleanups.launch;

function tempRoot(prefix: string): string {
  const root = mkdtempSync(join(tmpdir(), prefix));
  cleanups.push(() => rmSync(root, { recursive: true, force: true }));
  chmodSync(root, 0o755);
  return root;
}

describe.skipIf(!process.env.INKORA_BIN || process.getuid?.() !== 0)(
  "another user's links in a data folder others may write",
  () => {
    for (const user of [ROOT, NOBODY]) {
      it(`never reach their files, with the window run as uid ${user.uid}`, async () => {
        const root = tempRoot("inkora-shared-");
        const home = join(root, "home");
        const folder = join(home, APP_FOLDER);
        mkdirSync(folder, { recursive: true });
        for (const p of [home, folder]) chownSync(p, user.uid, user.gid);
        chmodSync(folder, 0o777);
        writeFileSync(join(folder, "boards.json"), STORED);
        chownSync(join(folder, "boards.json"), user.uid, user.gid);
        // Their files, which the window could write, and their key, which they know.
        const theirs = join(root, "theirs");
        mkdirSync(theirs);
        const victim = join(theirs, "notes");
        writeFileSync(victim, "theirs");
        chmodSync(victim, 0o666);
        chownSync(victim, OTHER.uid, OTHER.gid);
        const plant = (target: string, name: string) => {
          symlinkSync(target, join(folder, name));
          lchownSync(join(folder, name), OTHER.uid, OTHER.gid);
        };
        plant(victim, "boards.json.tmp");
        plant(join(theirs, "made-by-a-lock"), "boards.lock");
        const theirKey = Buffer.alloc(32, 7);
        writeFileSync(join(folder, "protection.key"), theirKey, { mode: 0o644 });
        chownSync(join(folder, "protection.key"), OTHER.uid, OTHER.gid);
        const storedInode = statSync(join(folder, "boards.json")).ino;

        await launch({ env: { XDG_DATA_HOME: home, HOME: home, XDG_RUNTIME_DIR: home }, user });
        // The page's first autosave seals the stored key.
        const board = join(folder, "boards.json");
        await waitFor(() => {
          try {
            return (
              lstatSync(board).ino !== storedInode && !readFileSync(board, "utf8").includes(KEY)
            );
          } catch {
            return false;
          }
        });
        expect(readFileSync(victim, "utf8")).toBe("theirs");
        expect(readdirSync(theirs)).toEqual(["notes"]);
        expect(statSync(folder).mode & 0o777).toBe(0o700);
        for (const name of ["boards.json", "protection.key"]) {
          const st = lstatSync(join(folder, name));
          expect(st.isFile(), name).toBe(true);
          expect(st.uid, name).toBe(user.uid);
        }
        expect(readFileSync(join(folder, "protection.key")).equals(theirKey)).toBe(false);
        expect(
          readdirSync(folder).filter((n) => n.startsWith("protection.key.foreign-")),
        ).toHaveLength(1);
      });
    }
  },
);

describe.skipIf(!process.env.INKORA_BIN)("a hostile page message", () => {
  it("nested past any bound is refused before its key is looked at, and the host runs on", async () => {
    const s = await launch({});
    const host = s.hostPid();
    for (const depth of [1_000, 100_000, 1_000_000]) {
      const answer = await s.executeAsync<string>(
        `const done = arguments[arguments.length - 1];
         const n = arguments[0];
         const text = '{"args":' + "[".repeat(n) + "]".repeat(n) + ',"key":"x"}';
         window.webkit.messageHandlers.inkora.postMessage(text).then(
           (r) => done("answered " + r), (e) => done("rejected " + e));`,
        depth,
      );
      expect(answer, String(depth)).toContain("invoke refused: malformed message");
    }
    expect(host !== undefined && processAlive(host)).toBe(true);
    expect((await s.invoke("load_boards")).ok).toBe(true);
  });
});

describe.skipIf(!process.env.INKORA_BIN)("the setup screen in the real window", () => {
  let srv: BoardServer;
  beforeAll(async () => {
    srv = await startBoardServer();
  });
  afterAll(async () => srv?.close());

  const CLASSES = [{ id: 3, grade: "Std 5", section: "Div A", studentCount: 30 }];

  async function setupScreen(): Promise<Session> {
    const home = tempRoot("inkora-setup-");
    const s = await launch({
      env: { XDG_DATA_HOME: home, ...hostBoardEnv(srv) },
      skipSetup: false,
    });
    await s.waitFor(() => s.execute("return !!document.querySelector('.setup-input')"));
    await s.type(await s.find(".setup-input"), KEY);
    return s;
  }
  const text = (s: Session, css: string) =>
    s.execute<string | null>(
      `return document.querySelector(arguments[0])?.textContent ?? null`,
      css,
    );
  const stored = (s: Session) => {
    try {
      return JSON.parse(readFileSync(join(s.dataHome, APP_FOLDER, "boards.json"), "utf8")) as {
        board?: unknown;
        setupSkipped?: boolean;
      };
    } catch {
      return undefined;
    }
  };

  const redirects = [
    { name: "another https host", location: `https://${devApiHost()}/v2/board/me` },
    { name: "http", location: "http://HOST/v2/board/me" },
    { name: "the same host", location: "/v2/board/me?again" },
  ];
  for (const r of redirects) {
    it(`a redirect to ${r.name} is a failure like a network one: the key goes nowhere else`, async () => {
      srv.reset();
      srv.keys.set(KEY, { schoolName: "Hill School", classId: 3, classes: CLASSES });
      const location = r.location.replace("HOST", srv.host);
      let first = true;
      srv.fault = () => {
        if (!first) return undefined;
        first = false;
        return { status: 302, headers: { location } };
      };
      const s = await setupScreen();
      await s.click(await s.find(".setup-next"));
      await s.waitFor(
        async () =>
          (await text(s, ".setup-error")) ===
          "Couldn't reach Vanto. Check this board's internet and try again.",
      );
      expect(srv.requests.map((q) => q.path)).toEqual(["/v2/board/me"]);
      expect(srv.proxied.filter((p) => p !== `${srv.host}:443`)).toEqual([]);
      expect(await text(s, ".setup h1")).toBe("Set up this board");
    });
  }

  it("an answer that arrives after Skip for now links nothing: the notes show, unlinked", async () => {
    srv.reset();
    srv.keys.set(KEY, { schoolName: "Hill School", classId: 3, classes: CLASSES });
    const ANSWER_DELAY_MS = 1_500;
    srv.fault = () => ({ delayMs: ANSWER_DELAY_MS });
    const s = await setupScreen();
    await s.click(await s.find(".setup-next"));
    await s.waitFor(async () => (await text(s, ".setup-next")) === "Checking…");
    await s.click(await s.find(".setup-skip"));
    await s.waitFor(() => s.execute("return !!document.querySelector('.app .pager')"));
    // The answer has come and been handled: its fetch is over, and two frames have passed.
    await waitFor(() => srv.requests.length === 1 && srv.requests[0]!.outcome === 200);
    await s.waitFor(
      () =>
        s.execute<boolean>(
          `return performance.getEntriesByType("resource").some(
             (e) => e.name.endsWith("/v2/board/me") && e.responseEnd > 0)`,
        ),
      ANSWER_DELAY_MS + 15_000,
    );
    await s.executeAsync(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
    const setUpBoard = `return [...document.querySelectorAll("button")].some(
      (b) => b.textContent === "Set up board")`;
    expect(await s.execute(setUpBoard)).toBe(true);
    await waitFor(() => stored(s)?.setupSkipped === true);
    expect(stored(s)?.board).toBeUndefined();
    expect(stored(s)?.setupSkipped).toBe(true);
    expect(await s.execute("return !!document.querySelector('.app .pager')")).toBe(true);
    expect(await s.execute("return !!document.querySelector('.setup')")).toBe(false);
  });
});
