import { afterEach, describe, expect, it, vi } from "vitest";
import { newDocument } from "../../web/document/model";
import {
  autoInstallTick,
  checkForUpdate,
  installUpdate,
  isAndroidAgent,
  isNewerVersion,
  manifestUrlFor,
  pollUpdate,
  runUpdate,
  type RunUpdateDeps,
  type UpdateEnv,
  type UpdateInfo,
} from "../../web/services/update";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("isNewerVersion", () => {
  it.each([
    ["0.10.0", "0.9.9", true],
    ["1.10.0", "1.9.3", true],
    ["1.0", "1.0.0", false],
    ["1.2", "1.2.0", false],
    ["2", "10", false],
    ["1.2.0-beta.1", "1.2.0", true],
    ["1.2.0", "1.2.0-beta.1", false],
    ["0.4.0", "0.4.0", false],
    ["0.3.9", "0.4.0", false],
    [" +1.0", "0.9", true], // leading blank and plus sign are read
    ["1.0x.1", "1.0.0", true], // a piece's number stops at the first non-digit
    ["beta", "0", false], // a piece without a number counts 0
  ])("%s above %s: %s", (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });
});

describe("manifest address and platform", () => {
  it("adds the dev folder only for the development API origin", () => {
    expect(manifestUrlFor("https://api.x.example", "dev-api.x.example")).toBe(
      "https://api.x.example/downloads/inkora.json",
    );
    expect(manifestUrlFor("https://dev-api.x.example", "dev-api.x.example")).toBe(
      "https://dev-api.x.example/downloads/dev/inkora.json",
    );
  });
  it.each([
    ["Mozilla/5.0 (Linux; Android 14; TV) AppleWebKit/537.36", true],
    ["Mozilla/5.0 (X11; ANDROID) x", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
  ])("%s is Android: %s", (ua, android) => expect(isAndroidAgent(ua)).toBe(android));
});

type Calls = { name: string; args?: Record<string, unknown> }[];

function env(o: {
  inShell?: boolean;
  android?: boolean;
  answers?: Record<string, unknown>;
  manifest?: unknown;
  status?: number;
  body?: string;
}): UpdateEnv & { calls: Calls; fetches: { url: string; init: RequestInit }[] } {
  const calls: Calls = [];
  const fetches: { url: string; init: RequestInit }[] = [];
  return {
    calls,
    fetches,
    inShell: o.inShell ?? true,
    android: o.android ?? false,
    manifestUrl: "https://api.x.example/downloads/inkora.json",
    // Answers any name, as the host would not: the fake stands in for the typed client.
    invoke: ((name: string, args?: Record<string, unknown>) => {
      calls.push({ name, args });
      const a = o.answers?.[name];
      return a instanceof Error ? Promise.reject(a.message) : Promise.resolve(a);
    }) as UpdateEnv["invoke"],
    fetch: async (url, init) => {
      fetches.push({ url, init });
      return new Response(o.body ?? JSON.stringify(o.manifest), { status: o.status ?? 200 });
    },
  };
}

describe("checkForUpdate", () => {
  it("asks nothing outside the shell", async () => {
    const e = env({ inShell: false });
    expect(await checkForUpdate(e)).toBeNull();
    expect(e.calls).toEqual([]);
    expect(e.fetches).toEqual([]);
  });

  it("on the desktop answers what update_fetch answers, and fails with its text", async () => {
    const offer = { version: "0.5.0", notes: null };
    const e = env({ answers: { update_fetch: offer } });
    expect(await checkForUpdate(e)).toEqual(offer);
    expect(e.calls).toEqual([{ name: "update_fetch", args: { endpoint: e.manifestUrl } }]);
    expect(e.fetches).toEqual([]);
    await expect(
      checkForUpdate(env({ answers: { update_fetch: new Error("not an update server: x") } })),
    ).rejects.toBe("not an update server: x");
  });

  const apk = "https://api.x.example/downloads/inkora-0.5.0.apk";
  it.each([
    ["no platforms", { version: "0.5.0" }, null],
    ["no android entry", { version: "0.5.0", platforms: { "linux-x86_64": { url: apk } } }, null],
    ["entry without url", { version: "0.5.0", platforms: { android: { version: "0.5.0" } } }, null],
    ["no version anywhere", { platforms: { android: { url: apk } } }, null],
    ["the running version", { version: "0.4.0", platforms: { android: { url: apk } } }, null],
    ["an older version", { version: "0.3.0", platforms: { android: { url: apk } } }, null],
    [
      "the entry's version wins",
      { version: "0.9.0", notes: "n", platforms: { android: { version: "0.4.0", url: apk } } },
      null,
    ],
    [
      "top-level version when the entry has none",
      { version: "0.5.0", notes: "Faster pens", platforms: { android: { url: apk } } },
      { version: "0.5.0", notes: "Faster pens", apk },
    ],
    [
      "no notes",
      { version: "0.1", platforms: { android: { version: "0.5.0", url: apk } } },
      { version: "0.5.0", notes: null, apk },
    ],
  ])("Android: %s", async (_name, manifest, offer) => {
    const e = env({ android: true, manifest, answers: { "plugin:app|version": "0.4.0" } });
    expect(await checkForUpdate(e)).toEqual(offer);
    expect(e.fetches[0]?.url).toBe(e.manifestUrl);
    expect(e.fetches[0]?.init.cache).toBe("no-store");
    expect(e.calls.every((c) => c.name === "plugin:app|version")).toBe(true);
  });

  it("Android: a failed request or a body that is not JSON fails the check", async () => {
    await expect(checkForUpdate(env({ android: true, status: 503, body: "" }))).rejects.toThrow(
      "update check failed (503)",
    );
    await expect(checkForUpdate(env({ android: true, body: "<html>" }))).rejects.toThrow();
  });
});

describe("installUpdate", () => {
  it("opens the Android package's address, or installs through the host", async () => {
    const a = env({});
    await installUpdate({ version: "1", notes: null, apk: "https://x/y.apk" }, a);
    expect(a.calls).toEqual([{ name: "plugin:opener|open_url", args: { url: "https://x/y.apk" } }]);
    const d = env({});
    await installUpdate({ version: "1", notes: null }, d);
    expect(d.calls).toEqual([{ name: "update_install", args: undefined }]);
  });
});

describe("pollUpdate", () => {
  it("stores an offer, keeps the old one on null or failure, and warns on failure", async () => {
    const set = vi.fn();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const offer = { version: "0.5.0", notes: null };
    await pollUpdate(set, async () => offer);
    await pollUpdate(set, async () => null);
    await pollUpdate(set, () => Promise.reject("network down"));
    expect(set.mock.calls).toEqual([[offer]]);
    expect(warn).toHaveBeenCalledWith("update check will retry", "network down");
  });
});

describe("autoInstallTick", () => {
  const at = (h: number, m: number) => new Date(2026, 11, 16, h, m, 0, 0);
  const idle = 30 * 60 * 1000;
  it.each([
    [6, 59, idle, true],
    [7, 0, idle, false],
    [12, 0, 10 * idle, false],
    [17, 59, idle, false],
    [18, 0, idle, true],
    [23, 30, idle, true],
    [0, 0, idle, true],
    [18, 0, idle - 1, false], // one millisecond short of the idle time
  ])("at %i:%i with %i ms idle installs: %s", (h, m, idleMs, installs) => {
    const now = at(h, m);
    const run = vi.fn();
    autoInstallTick(now.getTime() - idleMs, run, now);
    expect(run).toHaveBeenCalledTimes(installs ? 1 : 0);
  });
});

describe("runUpdate", () => {
  const desktop: UpdateInfo = { version: "0.5.0", notes: null };

  function deps(over: Partial<RunUpdateDeps> = {}) {
    const log: string[] = [];
    const d: RunUpdateDeps = {
      offer: desktop,
      updating: false,
      closePopover: () => log.push("close"),
      toast: (t) => log.push(`toast ${t}`),
      setUpdating: (u) => log.push(`updating ${u}`),
      setOffer: (o) => log.push(`offer ${o === null ? "null" : o.version}`),
      latest: () => newDocument(),
      save: async () => void log.push("save"),
      syncNow: async () => void log.push("sync"),
      install: async () => void log.push("install"),
      ...over,
    };
    return { d, log };
  }

  it("saves, runs the upload, then installs", async () => {
    const { d, log } = deps();
    await runUpdate(d);
    expect(log).toEqual([
      "close",
      "updating true",
      "toast Updating to 0.5.0\u2026",
      "save",
      "sync",
      "install",
    ]);
  });

  it("waits at most 15 s for an upload run that does not end", async () => {
    vi.useFakeTimers();
    const { d, log } = deps({ syncNow: () => new Promise(() => {}), wait: undefined });
    const done = runUpdate(d);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(log).not.toContain("install");
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log.at(-1)).toBe("install");
  });

  it("skips the save while no document is loaded", async () => {
    const { d, log } = deps({ latest: () => null });
    await runUpdate(d);
    expect(log).not.toContain("save");
    expect(log.at(-1)).toBe("install");
  });

  it("a failed install clears updating, drops the offer and says why", async () => {
    const { d, log } = deps({ install: () => Promise.reject("no update downloaded") });
    await runUpdate(d);
    expect(log.slice(-3)).toEqual([
      "updating false",
      "offer null",
      "toast Update failed: no update downloaded",
    ]);
  });

  it("does nothing without an offer or while an install is under way", async () => {
    for (const over of [{ offer: null }, { updating: true }]) {
      const { d, log } = deps(over);
      await runUpdate(d);
      expect(log).toEqual([]);
    }
  });

  it("Android: opens the download; a failure keeps the offer and says why", async () => {
    const apk = { version: "0.5.0", notes: null, apk: "https://x/y.apk" };
    const ok = deps({ offer: apk });
    await runUpdate(ok.d);
    expect(ok.log).toEqual(["close", "install"]);
    const failed = deps({ offer: apk, install: () => Promise.reject("not allowed") });
    await runUpdate(failed.d);
    expect(failed.log).toEqual(["close", "toast Couldn't open the download: not allowed"]);
  });
});
