// The real inkora window under Xvfb, driven by WebKitWebDriver: bridge, commands, page policy, window.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { processAlive, Session, waitFor } from "./webdriver";
import { APP_FOLDER, x } from "./support";

// A 1×1 transparent PNG.
const PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

/** The one visible host window on this display. */
function hostWindow(): string {
  const ids = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").trim().split("\n");
  expect(ids.length, "exactly one host window").toBe(1);
  return ids[0]!;
}

function xState(id: string) {
  const props = x("xprop", "-id", id, "WM_NAME", "_NET_WM_STATE", "WM_NORMAL_HINTS");
  const info = x("xwininfo", "-id", id);
  const num = (re: RegExp, text: string) => Number(re.exec(text)?.[1]);
  return {
    title: /WM_NAME\(\w+\) = "(.*)"/.exec(props)?.[1],
    maximized:
      props.includes("_NET_WM_STATE_MAXIMIZED_VERT") &&
      props.includes("_NET_WM_STATE_MAXIMIZED_HORZ"),
    minWidth: num(/minimum size: (\d+) by/, props),
    minHeight: num(/minimum size: \d+ by (\d+)/, props),
    width: num(/Width: (\d+)/, info),
    height: num(/Height: (\d+)/, info),
  };
}

/** A private home for one run: data folder and a Pictures folder GLib will report. */
function privateHome() {
  const root = mkdtempSync(join(tmpdir(), "inkora-host-"));
  const pictures = join(root, "Pictures");
  mkdirSync(pictures);
  mkdirSync(join(root, "config"));
  writeFileSync(join(root, "config", "user-dirs.dirs"), `XDG_PICTURES_DIR="${pictures}"\n`);
  return {
    root,
    pictures,
    data: join(root, "data"),
    env: { XDG_DATA_HOME: join(root, "data"), XDG_CONFIG_HOME: join(root, "config"), HOME: root },
  };
}

describe("the host window", () => {
  const home = privateHome();
  let s: Session;

  beforeAll(async () => {
    s = await Session.launch({ env: home.env });
  });
  afterAll(async () => {
    await s?.close();
    rmSync(home.root, { recursive: true, force: true });
  });

  test("the page mounts with the bridge and window label", async () => {
    expect(await s.execute("return document.querySelector('#root').childElementCount > 0")).toBe(
      true,
    );
    expect(await s.execute("return location.href")).toBe("inkora://localhost/index.html");
    expect(await s.execute("return window.__INKORA__.windowLabel")).toBe("main");
  });

  test("the board commands round-trip through the bridge", async () => {
    const doc = JSON.stringify({
      version: 1,
      theme: "light",
      current: 0,
      pages: [{ id: "p", background: "plain", items: [] }],
      marker: "round-trip",
    });
    // The page writes its loaded board once after start; let that land first, or it replaces ours.
    const file = join(home.data, APP_FOLDER, "boards.json");
    await waitFor(() => existsSync(file));
    expect(await s.invoke("save_boards", { data: doc })).toEqual({ ok: true, value: null });
    expect(await s.invoke("load_boards")).toEqual({ ok: true, value: doc });
    expect(readFileSync(file, "utf8")).toContain("round-trip");

    const bad = await s.invoke("save_boards", { data: 5 });
    expect(bad.ok).toBe(false);
    expect(bad.ok || bad.error).toMatch(/^invalid args `data` for command `save_boards`: /);
  });

  test("save_png writes into the user's Pictures folder", async () => {
    const r = await s.invoke("save_png", { fileName: "inkora-shell-test", dataBase64: PNG_BASE64 });
    expect(r.ok).toBe(true);
    const path = r.ok ? String(r.value) : "";
    expect(path.startsWith(join(home.pictures, "Inkora"))).toBe(true);
    expect(readFileSync(path)).toEqual(Buffer.from(PNG_BASE64, "base64"));
  });

  test("a message without the right key is refused and runs nothing", async () => {
    const reply = await s.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       const post = (key) => window.webkit.messageHandlers.inkora.postMessage(JSON.stringify({
         key, name: "save_boards", args: { data: '{"version":1,"pages":[{}],"marker":"wrong-key"}' } }));
       Promise.all([post("00000000000000000000"), post(undefined), post("")])
         .then((r) => done(r.join("|")), (e) => done("rejected " + e));`,
    );
    // Each of the three is answered with the shell's refusal, not with a command's answer.
    expect(reply).toBe(Array(3).fill('e"invoke refused: wrong invoke key"').join("|"));
    const file = join(home.data, APP_FOLDER, "boards.json");
    expect(existsSync(file) ? readFileSync(file, "utf8") : "").not.toContain("wrong-key");
  });

  test.each([
    ["save_png ", "Command save_png  not found"],
    ["SAVE_PNG", "Command SAVE_PNG not found"],
    ["no_such_command", "Command no_such_command not found"],
    ["plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"],
    ["plugin:updater|check", "Command plugin:updater|check not allowed by ACL"],
  ])("%s is answered by the shell", async (name, error) => {
    expect(await s.invoke(name, { label: "main", value: true })).toEqual({ ok: false, error });
  });

  test("the page carries the policy with the hashes of its scripts", async () => {
    const r = await s.executeAsync<{
      csp: string;
      type: string;
      hashes: string[];
      missing: number;
    }>(
      `const done = arguments[arguments.length - 1];
       const sha = async (url) => {
         const bytes = await (await fetch(url)).arrayBuffer();
         const d = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
         return "'sha256-" + btoa(String.fromCharCode(...d)) + "'";
       };
       (async () => {
         const page = await fetch(location.href);
         const main = document.querySelector("script[type=module]").src;
         const text = await (await fetch(main)).text();
         const win = new URL("/assets/" + /window-[\\w-]+\\.js/.exec(text)[0], location.href).href;
         const missing = (await fetch("/assets/no-such-file.js")).status;
         done({ csp: page.headers.get("content-security-policy"), type: page.headers.get("content-type"),
                hashes: [await sha(main), await sha(win)], missing });
       })().catch((e) => done({ csp: "error " + e }));`,
    );
    expect(r.type).toMatch(/^text\/html/);
    expect(r.csp).toMatch(
      /^default-src 'self'; connect-src 'self' ipc: http:\/\/ipc\.localhost https:\/\/\S+ https:\/\/\S+; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self' /,
    );
    expect(r.csp.endsWith(`; script-src 'self' ${r.hashes.join(" ")}`)).toBe(true);
    expect(r.missing).toBe(404);
  });

  test("inline script is blocked and the view stays on the app's origin", async () => {
    const blocked = await s.executeAsync<{ ran: boolean; violated: string }>(
      `const done = arguments[arguments.length - 1];
       // An inline script runs as it is added, if at all; the report of its refusal comes later.
       document.addEventListener(
         "securitypolicyviolation",
         (e) => done({ ran: window.__inlineRan === true, violated: e.effectiveDirective }),
         { once: true },
       );
       const el = document.createElement("script");
       el.textContent = "window.__inlineRan = true";
       document.head.append(el);`,
    );
    expect(blocked).toEqual({ ran: false, violated: expect.stringMatching(/^script-src/) });

    // The host decides on a navigation when the page asks, in order with the page's commands:
    // once a command sent after the navigation is answered, the navigation has been decided.
    await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__stayed = true;
       location.href = "https://example.invalid/";
       setTimeout(() => window.__INKORA__.invoke("load_boards", {}).then(done, done), 0);`,
    );
    expect(await s.execute("return [location.href, window.__stayed === true]")).toEqual([
      "inkora://localhost/index.html",
      true,
    ]);
  });

  test("the window opens maximized with its title and keeps its size limits", async () => {
    const id = hostWindow();
    const opened = xState(id);
    expect(opened).toMatchObject({
      title: "Inkora",
      maximized: true,
      minWidth: 900,
      minHeight: 600,
    });
    // The context's default icon, at this platform's large-icon size.
    expect(x("xprop", "-id", id, "_NET_WM_ICON")).toMatch(
      /^_NET_WM_ICON\(CARDINAL\) =\s+Icon \(32 x 32\)/,
    );

    await s.setWindowRect({}); // restore
    await waitFor(() => !xState(id).maximized);
    await waitFor(() => xState(id).width === 1440 && xState(id).height === 900);

    x("xdotool", "windowsize", id, "300", "200");
    await waitFor(() => xState(id).width === 900 && xState(id).height === 600);
  });
});

describe("closing the window", () => {
  test("waits for the page's pending save, and closes even when it never settles", async () => {
    const home = privateHome();
    try {
      let s = await Session.launch({ env: home.env });
      // Once the board shows, the page's own flush is in place and ours replaces it for good.
      await s.waitFor(() => s.execute<boolean>("return document.querySelector('.pager') !== null"));
      // A last save that takes seconds to prepare, as a large board's does.
      await s.execute(
        `window.__inkoraFlush = () => new Promise((resolve) => setTimeout(() => {
           window.__INKORA__.invoke("save_boards", { data: '{"version":1,"pages":[{}],"marker":"flushed"}' })
             .then(resolve, resolve);
         }, 3000));`,
      );
      await s.close();
      const file = join(home.data, APP_FOLDER, "boards.json");
      await waitFor(() => existsSync(file) && readFileSync(file, "utf8").includes("flushed"));

      s = await Session.launch({ env: home.env });
      await s.waitFor(() => s.execute<boolean>("return document.querySelector('.pager') !== null"));
      await s.execute("window.__inkoraFlush = () => new Promise(() => {});");
      const host = s.hostPid();
      await s.close();
      expect(host !== undefined && processAlive(host)).toBe(false);
    } finally {
      rmSync(home.root, { recursive: true, force: true });
    }
  }, 180_000);
});

describe("quitting while the host writes", () => {
  // Big enough that the check and the write are still under way when the window goes.
  const BOARD_PAD_BYTES = 20_000_000;
  const PICTURE_BYTES = 3_000_000;
  const ways = [
    { name: "the window is closed", quit: (s: Session) => s.close() },
    {
      name: "the app is told to stop (SIGTERM)",
      quit: async (s: Session) => {
        const host = s.hostPid()!;
        process.kill(host, "SIGTERM");
        await waitFor(() => !processAlive(host), 20_000);
        await s.close();
      },
    },
  ];
  test.each(ways)(
    "every save already sent is on disk when $name at once",
    async ({ quit }) => {
      const home = privateHome();
      try {
        const s = await Session.launch({ env: home.env });
        const file = join(home.data, APP_FOLDER, "boards.json");
        await s.waitFor(() =>
          s.execute<boolean>("return document.querySelector('.pager') !== null"),
        );
        await waitFor(() => existsSync(file)); // the page's first save is in
        // The page's own flush is taken out of play: only the host's queue keeps these saves.
        const sent = await s.execute<number>(
          `window.__inkoraFlush = () => Promise.resolve();
           const doc = (n) => '{"version":1,"current":0,"pages":[{"id":"p","background":"plain","items":[]}],"n":' + n + ',"pad":"' + "x".repeat(arguments[0]) + '"}';
           for (let n = 1; n <= 3; n++) window.__INKORA__.invoke("save_boards", { data: doc(n) });
           window.__INKORA__.invoke("save_png", { fileName: "last", dataBase64: "A".repeat(arguments[1] / 3 * 4) });
           return doc(3).length;`,
          BOARD_PAD_BYTES,
          PICTURE_BYTES,
        );
        await quit(s);
        const text = readFileSync(file, "utf8");
        expect(text.length).toBe(sent);
        expect(JSON.parse(text)).toMatchObject({ n: 3 });
        expect(readFileSync(join(home.pictures, "Inkora", "last.png")).length).toBe(PICTURE_BYTES);
      } finally {
        rmSync(home.root, { recursive: true, force: true });
      }
    },
    60_000,
  );
});
