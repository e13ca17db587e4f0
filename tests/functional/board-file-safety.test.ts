// The real window never loses a stored board: a board file it cannot read survives the fresh
// start, and a second start on the same data folder brings the running window to the front
// instead of opening a second board.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import {
  chmodSync,
  chownSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { processAlive, waitFor } from "./webdriver";
import { APP_FOLDER, caseCleanups, hostWindows, secondStart, preloadLibrary, x } from "./support";

// The unprivileged "nobody" user: root reads a file of mode 000, nobody cannot.
const NOBODY = { uid: 65534, gid: 65534 };

const STORED = JSON.stringify({
  version: 1,
  theme: "light",
  current: 0,
  pages: [
    {
      id: "n1",
      background: "plain",
      items: [
        {
          id: "kept-stroke",
          kind: "pen",
          color: "ink",
          size: 6,
          pen: false,
          points: [
            [100, 100, 0.5],
            [140, 120, 0.5],
            [180, 110, 0.5],
          ],
        },
      ],
    },
  ],
});

const cleanups = caseCleanups();
const launch = cleanups.launch;

/** A private home (data, config, cache) with a stored board, owned by `owner` when given. */
function homeWithBoard(owner?: { uid: number; gid: number }) {
  const root = mkdtempSync(join(tmpdir(), "inkora-safety-"));
  cleanups.push(() => rmSync(root, { recursive: true, force: true }));
  const folder = join(root, "data", APP_FOLDER);
  mkdirSync(folder, { recursive: true });
  mkdirSync(join(root, "cache"));
  mkdirSync(join(root, "config"));
  mkdirSync(join(root, "runtime"), { mode: 0o700 });
  writeFileSync(join(folder, "boards.json"), STORED);
  if (owner) {
    chmodSync(root, 0o755);
    for (const p of ["", "data", "data/" + APP_FOLDER, "cache", "config", "runtime"])
      chownSync(join(root, p), owner.uid, owner.gid);
    chownSync(join(folder, "boards.json"), owner.uid, owner.gid);
  }
  const env = {
    HOME: root,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  return { root, folder, board: join(folder, "boards.json"), env };
}

/** The board file once the page's first autosave has replaced the stored one. */
async function afterFirstAutosave(board: string, storedInode: number): Promise<string> {
  const text = await waitFor(() => {
    try {
      return statSync(board).ino !== storedInode ? readFileSync(board, "utf8") : undefined;
    } catch {
      return undefined;
    }
  });
  return text!;
}

/** Every file in the folder holding exactly the stored bytes. */
function copiesOfStored(folder: string): string[] {
  return readdirSync(folder).filter((n) => {
    try {
      return readFileSync(join(folder, n), "utf8") === STORED;
    } catch {
      return false;
    }
  });
}

/** The preload library that makes reads of "boards.json" fail. */
function failingReadShim(): string {
  const { lib, remove } = preloadLibrary("failing-read");
  cleanups.push(remove);
  return lib;
}

describe.skipIf(!process.env.INKORA_BIN)("a board file the window cannot read", () => {
  const cases = [
    { name: "mode 000 for an unprivileged user", user: NOBODY, failingReads: undefined },
    { name: "every read fails", user: undefined, failingReads: "all" },
  ];
  for (const c of cases) {
    it(`is kept, bytes intact, when ${c.name}`, async () => {
      const home = homeWithBoard(c.user);
      chmodSync(home.board, c.user ? 0o000 : 0o600);
      const inode = statSync(home.board).ino;
      const env: Record<string, string> = { ...home.env };
      if (c.failingReads) {
        env.LD_PRELOAD = failingReadShim();
        env.INKORA_FAILING_READS = c.failingReads;
      }
      await launch({ env, user: c.user });
      const fresh = JSON.parse(await afterFirstAutosave(home.board, inode)) as {
        pages: { items: unknown[] }[];
      };
      expect(fresh.pages).toHaveLength(1);
      expect(fresh.pages[0]!.items).toEqual([]);
      expect(copiesOfStored(home.folder)).toEqual([
        expect.stringMatching(/^boards\.unreadable-.*\.json$/),
      ]);
    });
  }

  it("loads as stored when one read fails and the next succeeds", async () => {
    const home = homeWithBoard();
    const inode = statSync(home.board).ino;
    await launch({
      env: { ...home.env, LD_PRELOAD: failingReadShim(), INKORA_FAILING_READS: "1" },
    });
    const saved = await afterFirstAutosave(home.board, inode);
    expect(saved).toContain('"kept-stroke"');
    expect(readdirSync(home.folder).filter((n) => n.startsWith("boards.unreadable-"))).toEqual([]);
  });
});

describe.skipIf(!process.env.INKORA_BIN)("a second start on the same data folder", () => {
  // A private session bus without service activation: nothing else gets started on it.
  let bus: ChildProcess | undefined;
  let busAddress = "";
  let busDir = "";
  beforeAll(async () => {
    busDir = mkdtempSync(join(tmpdir(), "inkora-bus-"));
    const config = join(busDir, "session.conf");
    writeFileSync(
      config,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=${join(busDir, "bus")}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>`,
    );
    bus = spawn("dbus-daemon", ["--nofork", `--config-file=${config}`], { stdio: "ignore" });
    busAddress = `unix:path=${join(busDir, "bus")}`;
    await waitFor(() => readdirSync(busDir).includes("bus"));
  });
  afterAll(() => {
    if (bus?.pid !== undefined && processAlive(bus.pid)) bus.kill();
    rmSync(busDir, { recursive: true, force: true });
  });

  it("brings the running window to the front where a session bus joins them", async () => {
    const home = homeWithBoard();
    const env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: busAddress, NO_AT_BRIDGE: "1" };
    await launch({ env });
    const [first] = (await waitFor(() => {
      const w = hostWindows();
      return w.length === 1 ? w : undefined;
    }))!;
    x("xdotool", "windowminimize", "--sync", first!);
    const second = await secondStart(env);
    expect(second.code).toBe(0);
    await waitFor(
      () => spawnSync("xdotool", ["getactivewindow"]).stdout.toString().trim() === first,
    );
    expect(hostWindows()).toEqual([first]);
  });

  it("ends without a second window where no bus joins them", async () => {
    const home = homeWithBoard();
    const env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" };
    await launch({ env });
    const first = await waitFor(() => {
      const w = hostWindows();
      return w.length === 1 ? w : undefined;
    });
    const second = await secondStart(env);
    expect(second).toEqual({ code: 1, err: "Inkora is already running with this board\n" });
    expect(hostWindows()).toEqual(first);
    expect(readFileSync(home.board, "utf8")).toContain('"kept-stroke"');
  });
});

describe.skipIf(!process.env.INKORA_BIN)("a board larger than one script message", () => {
  it("comes back whole, escapes and all, and no other answer can be fetched", async () => {
    const home = homeWithBoard();
    const s = await launch({ env: home.env });
    await waitFor(() => statSync(home.board).size > 0);
    // About 3 MB, past the size at which the answer is streamed; quotes, escapes, non-ASCII.
    const items = Array.from({ length: 20_000 }, (_, i) => ({
      id: `s${i}`,
      kind: "pen",
      color: "ink",
      size: 6,
      pen: false,
      points: [[i, i / 3, 0.5]],
      note: `é "q" \\ \n ${"ж".repeat(i % 7)} 😀`,
    }));
    const big = JSON.stringify({ version: 1, current: 0, pages: [{ id: "p", items }] });
    writeFileSync(home.board, big);
    const r = await s.invoke("load_boards");
    expect(r.ok).toBe(true);
    expect(r.ok && r.value === big).toBe(true);
    // Only an answer that waits under its token is served; a guessed one is not.
    const again = await s.executeAsync<number>(
      `const done = arguments[arguments.length - 1];
       fetch("inkora://localhost/__answer/" + "0".repeat(32)).then((r) => done(r.status), () => done(-1));`,
    );
    expect(again).toBe(404);
  });
});
