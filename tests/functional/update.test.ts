// Updates through the real bridge in the real window, against a loopback HTTPS server whose
// certificate only this test trusts; the host is the test build whose update domain is localhost.
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { makeKey, sign, updateHostBuild, UpdateServer } from "./update-fixture";
import { Session, waitForFile } from "./webdriver";

const build = updateHostBuild();
let root: string;
let server: UpdateServer;
let otherKey: string;

/** A copy of the test host in a folder of its own, so an install may replace it. */
function hostCopy(name: string): string {
  const folder = join(root, name);
  mkdirSync(folder, { recursive: true });
  const exe = join(folder, "inkora");
  copyFileSync(build.binary, exe);
  chmodSync(exe, 0o755);
  return exe;
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "inkora-update-"));
  server = await UpdateServer.start(join(root, "server"));
  otherKey = makeKey(join(root, "other-key"));
});

afterAll(() => {
  server?.stop();
  rmSync(root, { recursive: true, force: true });
});

describe("update commands in the window", () => {
  let session: Session;
  let exe: string;
  const fetch = () => session.invoke("update_fetch", { endpoint: server.url("/inkora.json") });

  beforeAll(async () => {
    exe = hostCopy("app");
    session = await Session.launch({ binary: exe, env: { INKORA_TEST_UPDATE_CA: server.ca } });
  });
  afterAll(async () => {
    await session?.close();
  });

  test("nothing held, no newer version, then one download reused while held", async () => {
    expect(await session.invoke("update_install")).toEqual({
      ok: false,
      error: "no update downloaded",
    });

    server.publish({ version: "0.4.0", notes: "same", name: "same", bytes: "x", key: build.key });
    expect(await fetch()).toEqual({ ok: true, value: null });

    const p5 = "#!/bin/sh\necho 0.5.0\n";
    server.publish({
      version: "0.5.0",
      notes: "first notes",
      name: "p5",
      bytes: p5,
      key: build.key,
    });
    expect(await fetch()).toEqual({ ok: true, value: { version: "0.5.0", notes: "first notes" } });
    server.publish({ version: "0.5.0", notes: "changed", name: "p5", bytes: p5, key: build.key });
    expect(await fetch()).toEqual({ ok: true, value: { version: "0.5.0", notes: "first notes" } });
    expect(await server.count("/v/p5")).toBe(1);
  });

  test("failing checks and downloads answer their error and keep the held package", async () => {
    const p6 = "#!/bin/sh\necho 0.6.0\n";
    const www = server.www;
    const cases: { name: string; arrange: () => void; error: string }[] = [
      {
        name: "404",
        arrange: () => {
          server.publish({ version: "0.6.0", name: "p6", bytes: p6, key: build.key });
          unlinkSync(join(www, "v", "p6"));
        },
        error: "update download failed: the server answered status 404",
      },
      {
        name: "truncated body",
        arrange: () => {
          server.publish({ version: "0.6.0", name: "p6", bytes: p6, key: build.key });
          writeFileSync(join(www, "v", "p6.truncate"), "");
        },
        error: "update download failed: transfer closed",
      },
      {
        name: "bad signature",
        arrange: () => {
          unlinkSync(join(www, "v", "p6.truncate"));
          const signature = sign(join(www, "v", "p5"), build.key);
          server.publish({ version: "0.6.0", name: "p6", bytes: p6, key: build.key, signature });
        },
        error: "does not match its signature",
      },
      {
        name: "wrong key",
        arrange: () => server.publish({ version: "0.6.0", name: "p6", bytes: p6, key: otherKey }),
        error: "not with the update key",
      },
      {
        name: "manifest 404",
        arrange: () => unlinkSync(join(www, "inkora.json")),
        error: "update check failed: the server answered status 404",
      },
    ];
    for (const c of cases) {
      c.arrange();
      const r = await fetch();
      expect(r.ok, c.name).toBe(false);
      expect(r.ok ? "" : r.error, c.name).toContain(c.error);
    }
    // 0.5.0 is still held: offering it again downloads nothing.
    server.publish({
      version: "0.5.0",
      notes: "x",
      name: "p5",
      bytes: "#!/bin/sh\necho 0.5.0\n",
      key: build.key,
    });
    expect(await fetch()).toEqual({ ok: true, value: { version: "0.5.0", notes: "first notes" } });
    expect(await server.count("/v/p5")).toBe(1);
  });

  test("two overlapping fetches of a new version both download it", async () => {
    server.publish({
      version: "0.6.0",
      notes: "six",
      name: "p6b",
      bytes: "#!/bin/sh\n",
      key: build.key,
    });
    writeFileSync(join(server.www, "v", "p6b.delay"), "300");
    const both = await session.executeAsync<unknown[]>(
      `const done = arguments[arguments.length - 1];
       const one = () => window.__INKORA__.invoke("update_fetch", { endpoint: arguments[0] });
       Promise.all([one(), one()]).then(done, (e) => done(String(e)));`,
      server.url("/inkora.json"),
    );
    unlinkSync(join(server.www, "v", "p6b.delay"));
    expect(both).toEqual([
      { version: "0.6.0", notes: "six" },
      { version: "0.6.0", notes: "six" },
    ]);
    expect(await server.count("/v/p6b")).toBe(2);
  });

  test("a failed install answers its error and drops the package", async () => {
    // With the executable gone its folder cannot take the new one.
    unlinkSync(exe);
    const r = await session.invoke("update_install");
    expect(r.ok).toBe(false);
    expect(r.ok ? "" : r.error).toBe("No such file or directory");
    expect(await session.invoke("update_install")).toEqual({
      ok: false,
      error: "no update downloaded",
    });
  });
});

test("a real install replaces the executable, starts the new one and ends with status 0", async () => {
  const exe = hostCopy("app2");
  const folder = join(root, "app2");
  // The wrapper is what the driver starts; it records how the host ended.
  const wrapper = join(folder, "run.sh");
  writeFileSync(wrapper, `#!/bin/sh\n"${exe}" "$@"\necho $? > "${folder}/status"\n`);
  chmodSync(wrapper, 0o755);
  const marker = join(folder, "ran");
  const p7 = `#!/bin/sh\nprintf '%s\\n' "$@" > "${marker}"\n`;
  server.publish({ version: "0.7.0", notes: "seven", name: "p7", bytes: p7, key: build.key });

  const session = await Session.launch({
    binary: wrapper,
    env: { INKORA_TEST_UPDATE_CA: server.ca },
  });
  try {
    expect(await session.invoke("update_fetch", { endpoint: server.url("/inkora.json") })).toEqual({
      ok: true,
      value: { version: "0.7.0", notes: "seven" },
    });
    // The install never answers: the process ends, possibly before this script's own answer.
    await session
      .execute("window.__INKORA__.invoke('update_install', {}); return true;")
      .catch(() => undefined);
    await waitForFile(marker);
    await waitForFile(join(folder, "status"));
    expect(readFileSync(join(folder, "status"), "utf8").trim()).toBe("0");
    expect(readFileSync(exe, "utf8")).toBe(p7);
    expect(readFileSync(marker, "utf8").split("\n")).toContain("--automation");
    expect(existsSync(join(folder, "inkora"))).toBe(true);
  } finally {
    await session.close();
  }
});

test("packages dripped by a slow server are cut off and leave other checks free", async () => {
  // Four slow downloads, as many as the runtime has workers, then a check that offers nothing.
  const limitMs = 2000;
  const slowCount = 4;
  const session = await Session.launch({
    binary: hostCopy("app3"),
    env: {
      INKORA_TEST_UPDATE_CA: server.ca,
      INKORA_TEST_UPDATE_PACKAGE_LIMIT_MS: String(limitMs),
    },
  });
  try {
    server.publish({
      version: "0.8.0",
      notes: "eight",
      name: "p8slow",
      bytes: "#".repeat(40_000),
      key: build.key,
    });
    writeFileSync(join(server.www, "v", "p8slow.drip"), "120 100"); // 1.2 KB/s
    writeFileSync(join(server.www, "old.json"), JSON.stringify({ version: "0.4.0" }));
    const got = await session.executeAsync<{
      quick: unknown;
      quickMs: number;
      slow: string[];
      firstSlowMs: number;
    }>(
      `const [slowUrl, quickUrl, count] = arguments;
       const done = arguments[arguments.length - 1];
       const start = performance.now();
       const fetch = (endpoint) => window.__INKORA__.invoke("update_fetch", { endpoint });
       let firstSlowMs = 0;
       const slow = Array.from({ length: count }, () =>
         fetch(slowUrl).then(
           () => "downloaded",
           (e) => {
             firstSlowMs = firstSlowMs || performance.now() - start;
             return String(e);
           },
         ),
       );
       setTimeout(async () => {
         const quick = await fetch(quickUrl);
         const quickMs = performance.now() - start;
         done({ quick, quickMs, slow: await Promise.all(slow), firstSlowMs });
       }, 200);`,
      server.url("/inkora.json"),
      server.url("/old.json"),
      slowCount,
    );
    expect(got.quick).toBeNull();
    // The check answered while every slow download was still under way.
    expect(got.quickMs).toBeLessThan(got.firstSlowMs);
    expect(got.slow).toEqual(
      Array(slowCount).fill("update download failed: no complete answer within 2 s"),
    );
  } finally {
    unlinkSync(join(server.www, "v", "p8slow.drip"));
    await session.close();
  }
});
