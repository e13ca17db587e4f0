// The permission tables and the shell commands the page uses, through the real bridge of the real
// window under Xvfb: fullscreen as the window manager sees it, the ACL refusals, and the opener's
// scope with a recording stand-in for the desktop's URL handler (no browser is ever started).
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { Session, waitFor } from "./webdriver";
import { x } from "./support";

// Time the stand-in handler gets to show up in its record when an address is opened.
const HANDLER_WAIT_MS = 10_000;

/** The two API hosts this build was configured with (the build settings of its cache). */
function apiHosts(): { api: string; dev: string } {
  const bin = process.env.INKORA_BIN;
  if (!bin) throw new Error("INKORA_BIN is not set");
  const cache = readFileSync(join(dirname(dirname(bin)), "CMakeCache.txt"), "utf8");
  const setting = (name: string) => {
    const value = new RegExp(`^${name}:STRING=(.*)$`, "m").exec(cache)?.[1];
    if (!value) throw new Error(`${name} missing from the build cache`);
    return value;
  };
  return { api: setting("INKORA_API_HOST"), dev: setting("INKORA_DEV_API_HOST") };
}

/**
 * A private desktop: the only URL handler GIO can find is a script that records how many
 * arguments it got and the first one. XDG_DATA_DIRS holds nothing else, so no installed browser
 * is visible even as a fallback.
 */
function privateDesktop() {
  const root = mkdtempSync(join(tmpdir(), "inkora-perm-"));
  const data = join(root, "data");
  const apps = join(data, "applications");
  const config = join(root, "config");
  const system = join(root, "system");
  for (const d of [apps, config, join(system, "applications")]) mkdirSync(d, { recursive: true });
  const record = join(root, "opened.txt");
  const stub = join(root, "record-url.sh");
  writeFileSync(stub, `#!/bin/sh\nprintf '%s\\t%s\\n' "$#" "$1" >> '${record}'\n`);
  chmodSync(stub, 0o755);
  const schemes = ["http", "https", "mailto", "tel"].map((s) => `x-scheme-handler/${s}`);
  writeFileSync(
    join(apps, "inkora-test-opener.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Recording URL handler",
      `Exec=${stub} %u`,
      `MimeType=${schemes.join(";")};`,
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  writeFileSync(
    join(config, "mimeapps.list"),
    ["[Default Applications]", ...schemes.map((s) => `${s}=inkora-test-opener.desktop`), ""].join(
      "\n",
    ),
  );
  return {
    root,
    record,
    env: {
      XDG_DATA_HOME: data,
      XDG_CONFIG_HOME: config,
      XDG_DATA_DIRS: system,
      XDG_CONFIG_DIRS: join(root, "no-config-dirs"),
      // GTK and WebKit stop without the settings schemas, which XDG_DATA_DIRS no longer shows.
      GSETTINGS_SCHEMA_DIR: "/usr/share/glib-2.0/schemas",
      HOME: root,
    },
    opened(): { args: number; url: string }[] {
      if (!existsSync(record)) return [];
      return readFileSync(record, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => {
          const [args, url] = line.split("\t");
          return { args: Number(args), url: url ?? "" };
        });
    },
    clear() {
      rmSync(record, { force: true });
    },
  };
}

function hostWindow(): string {
  const ids = x("xdotool", "search", "--onlyvisible", "--classname", "inkora").trim().split("\n");
  expect(ids.length, "exactly one host window").toBe(1);
  return ids[0]!;
}

const wmFullscreen = (id: string) =>
  x("xprop", "-id", id, "_NET_WM_STATE").includes("_NET_WM_STATE_FULLSCREEN");

describe("permissions and shell commands in the host window", () => {
  const desktop = privateDesktop();
  const { api, dev } = apiHosts();
  let s: Session;
  let win: string;

  beforeAll(async () => {
    s = await Session.launch({ env: desktop.env });
    win = hostWindow();
  });
  afterAll(async () => {
    await s?.close();
    rmSync(desktop.root, { recursive: true, force: true });
  });
  beforeEach(() => desktop.clear());

  test("fullscreen both ways, as the window manager reports it", async () => {
    expect(wmFullscreen(win)).toBe(false);
    expect(await s.invoke("plugin:window|is_fullscreen", { label: "main" })).toEqual({
      ok: true,
      value: false,
    });

    expect(await s.invoke("plugin:window|set_fullscreen", { label: "main", value: true })).toEqual({
      ok: true,
      value: null,
    });
    // Answered once the window is fullscreen: no wait needed before looking.
    expect(wmFullscreen(win)).toBe(true);
    expect(await s.invoke("plugin:window|is_fullscreen", { label: "main" })).toEqual({
      ok: true,
      value: true,
    });

    expect(await s.invoke("plugin:window|set_fullscreen", { label: "main", value: false })).toEqual(
      { ok: true, value: null },
    );
    expect(wmFullscreen(win)).toBe(false);
    expect(await s.invoke("plugin:window|is_fullscreen", { label: "main" })).toEqual({
      ok: true,
      value: false,
    });

    // A label with no window changes nothing.
    expect(await s.invoke("plugin:window|set_fullscreen", { label: "other", value: true })).toEqual(
      { ok: false, error: "window not found" },
    );
    expect(wmFullscreen(win)).toBe(false);
  });

  test("F11 switches the window through the page's window module", async () => {
    // Real key presses to the focused window (events sent to a window id are ignored by GTK).
    x("xdotool", "windowactivate", "--sync", win);
    x("xdotool", "key", "F11");
    await waitFor(() => wmFullscreen(win));
    x("xdotool", "key", "F11");
    await waitFor(() => !wmFullscreen(win));
    // Back to the maximized window it was.
    expect(x("xprop", "-id", win, "_NET_WM_STATE")).toContain("_NET_WM_STATE_MAXIMIZED_VERT");
  });

  test("admitted and refused commands", async () => {
    const cases: [
      string,
      Record<string, unknown>,
      { ok: boolean; value?: unknown; error?: string },
    ][] = [
      ["plugin:app|version", {}, { ok: true, value: "0.4.0" }],
      ["plugin:app|name", {}, { ok: true, value: "Inkora" }],
      ["plugin:app|identifier", {}, { ok: true, value: "com.brenlow.inkora" }],
      // Admitted by the tables but not built: the shell's not-found text.
      ["plugin:window|title", {}, { ok: false, error: "Command plugin:window|title not found" }],
      [
        "plugin:app|bundle_type",
        {},
        { ok: false, error: "Command plugin:app|bundle_type not found" },
      ],
      // Refused before anything runs.
      ...[
        "plugin:window|set_title",
        "plugin:window|close",
        "plugin:window|toggle_maximize",
        "plugin:opener|open_path",
        "plugin:opener|reveal_item_in_dir",
        "plugin:updater|check",
        "plugin:updater|download",
        "plugin:updater|install",
        "plugin:updater|download_and_install",
        "plugin:nowhere|x",
      ].map(
        (name) =>
          [
            name,
            { label: "main", title: "x" },
            { ok: false, error: `Command ${name} not allowed by ACL` },
          ] as [string, Record<string, unknown>, { ok: boolean; error: string }],
      ),
    ];
    for (const [name, args, want] of cases) {
      expect(await s.invoke(name, args), name).toEqual(want);
    }
    // The window is still there and titled: set_title and close never ran.
    expect(await s.title()).toBe("Inkora");
    // The own commands pass without a table entry.
    const own = await s.invoke("load_boards");
    expect(own.ok, JSON.stringify(own)).toBe(true);
  });

  test("open_url opens download addresses of both hosts and refuses the rest", async () => {
    const admitted = [
      `https://${api}/downloads/inkora-0.5.0.apk`,
      `https://${dev}/downloads/inkora-0.5.0.apk`,
      `https://${api}/downloads/android/2026/inkora.apk`,
      `https://${api}/downloads/`,
      // Characters a shell would act on reach the handler untouched, as one argument.
      `https://${api}/downloads/a;b&c$(touch%20x)'q'.apk`,
    ];
    const upper = api[0]!.toUpperCase() + api.slice(1);
    // The desktop gets the address as parsed and normalised, the one the scope judged.
    const normalised = [
      [`https://${upper}/downloads/inkora.apk`, `https://${api}/downloads/inkora.apk`],
      [`https://${api}/downloads/a/%2E%2e/inkora.apk`, `https://${api}/downloads/inkora.apk`],
    ];
    for (const [url, handed] of [...admitted.map((u) => [u, u]), ...normalised]) {
      desktop.clear();
      expect(await s.invoke("plugin:opener|open_url", { url }), url).toEqual({
        ok: true,
        value: null,
      });
      await waitFor(() => desktop.opened().length > 0, HANDLER_WAIT_MS);
      expect(desktop.opened()).toEqual([{ args: 1, url: handed }]);
    }

    const refused = [
      `http://${api}/downloads/inkora.apk`,
      `https://elsewhere.example/downloads/inkora.apk`,
      `https://${api}.elsewhere.example/downloads/inkora.apk`,
      `https://${api}/download/inkora.apk`,
      `https://${api}/downloads`,
      `https://${api}/Downloads/inkora.apk`,
      // Out of the folder once the desktop reads them.
      `https://${api}/downloads/%2e%2e/x`,
      `https://${api}/downloads/..%2fx`,
      `https://${api}/downloads/%2e%2e%5cx`,
      "mailto:teacher@example.org",
      "tel:+441234567890",
    ];
    desktop.clear();
    for (const url of refused) {
      expect(await s.invoke("plugin:opener|open_url", { url }), url).toEqual({
        ok: false,
        error: `Not allowed to open url ${url}`,
      });
    }
    // An address opened after them is the only one the handler ever got.
    const sentinel = `https://${api}/downloads/after-the-refused.apk`;
    await s.invoke("plugin:opener|open_url", { url: sentinel });
    await waitFor(() => desktop.opened().some((o) => o.url === sentinel), HANDLER_WAIT_MS);
    expect(desktop.opened()).toEqual([{ args: 1, url: sentinel }]);
  });

  test("link clicks meant for a new view go to open_url, and the scope decides", async () => {
    const inScope = `https://${api}/downloads/from-link.apk`;
    const outOfScope = "https://elsewhere.example/page";
    await s.execute(
      `for (const [id, href, target] of arguments[0]) {
         const a = document.createElement("a");
         a.id = id;
         a.href = href;
         if (target) a.target = target;
         a.textContent = id;
         a.style.cssText = "position:fixed;left:10px;z-index:99999;display:block;padding:8px;background:#fff";
         a.style.top = 10 + 40 * document.querySelectorAll("a[id^=t-]").length + "px";
         document.body.append(a);
       }
       document.getElementById("t-handled").addEventListener("click", (e) => e.preventDefault());`,
      [
        ["t-blank", inScope, "_blank"],
        ["t-elsewhere", outOfScope, "_blank"],
        ["t-same", inScope, ""],
        ["t-handled", inScope, "_blank"],
        ["t-after", `https://${api}/downloads/after-the-clicks.apk`, "_blank"],
      ],
    );

    await s.click(await s.find("#t-blank"));
    await waitFor(() => desktop.opened().length > 0, HANDLER_WAIT_MS);
    expect(desktop.opened()).toEqual([{ args: 1, url: inScope }]);

    // Ctrl or Shift makes any such link one for a new view.
    for (const modifier of ["ctrlKey", "shiftKey"]) {
      desktop.clear();
      await s.execute(
        `document.getElementById("t-same").dispatchEvent(
           new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, [arguments[0]]: true }));`,
        modifier,
      );
      await waitFor(() => desktop.opened().length > 0, HANDLER_WAIT_MS);
      expect(desktop.opened(), modifier).toEqual([{ args: 1, url: inScope }]);
    }

    desktop.clear();
    for (const id of ["#t-elsewhere", "#t-same", "#t-handled"]) await s.click(await s.find(id));
    // A link clicked after them is the only one the handler ever got.
    const after = `https://${api}/downloads/after-the-clicks.apk`;
    await s.click(await s.find("#t-after"));
    await waitFor(() => desktop.opened().some((o) => o.url === after), HANDLER_WAIT_MS);
    expect(desktop.opened()).toEqual([{ args: 1, url: after }]);
    // The page stayed where it was: no click navigated it.
    expect(await s.execute("return location.href")).toBe("inkora://localhost/index.html");
  });
});
