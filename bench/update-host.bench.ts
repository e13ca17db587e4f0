// update_fetch in the host window (the test build whose update domain is localhost) against the
// loopback HTTPS server: a check that downloads a 20 MB package, against a check of the same
// version while it is held (the manifest request only); and the host's memory while holding it.
// Needs INKORA_BIN (beside it the test build) and an X display.
import { randomBytes } from "node:crypto";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bench, describe } from "vitest";
import { updateHostBuild, UpdateServer } from "../tests/functional/update-fixture";
import { Session } from "../tests/functional/webdriver";

// The package size the brief names: about a real executable with its embedded front end.
const PACKAGE_BYTES = 20 * 1024 * 1024;
// Checks of the held version; the median counts.
const HELD_RUNS = 9;

const statusKb = (pid: number, field: "VmRSS" | "VmHWM") =>
  Number(
    new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1],
  );

async function figures(): Promise<string> {
  const build = updateHostBuild();
  const root = mkdtempSync(join(tmpdir(), "inkora-update-bench-"));
  const server = await UpdateServer.start(join(root, "server"));
  const folder = join(root, "app");
  mkdirSync(folder);
  const exe = join(folder, "inkora");
  copyFileSync(build.binary, exe);
  chmodSync(exe, 0o755);
  const session = await Session.launch({ binary: exe, env: { INKORA_TEST_UPDATE_CA: server.ca } });
  try {
    const pid = session.hostPid()!;
    server.publish({
      version: "0.5.0",
      notes: "bench",
      name: "big",
      bytes: randomBytes(PACKAGE_BYTES),
      key: build.key,
    });
    const fetch = async () => {
      const t0 = performance.now();
      const r = await session.invoke("update_fetch", { endpoint: server.url("/inkora.json") });
      if (!r.ok) throw new Error(r.error);
      return performance.now() - t0;
    };
    const rssBefore = statusKb(pid, "VmRSS");
    const download = await fetch();
    const rssHeld = statusKb(pid, "VmRSS");
    const peak = statusKb(pid, "VmHWM");
    const held: number[] = [];
    for (let i = 0; i < HELD_RUNS; i++) held.push(await fetch());
    held.sort((a, b) => a - b);
    const heldMs = held[Math.floor(held.length / 2)]!;
    const downloads = await server.count("/v/big");
    const mb = PACKAGE_BYTES / 1048576;
    return [
      `update_fetch, 20 MB package from the loopback HTTPS server (${downloads} download):`,
      `  downloading and verifying ${download.toFixed(0)} ms; held version, manifest only ${heldMs.toFixed(1)} ms (median of ${HELD_RUNS}) → ${(download / heldMs).toFixed(0)} ×`,
      `  host memory: resident +${((rssHeld - rssBefore) / 1024).toFixed(1)} MB while holding (${((rssHeld - rssBefore) / 1024 / mb).toFixed(2)} × the package), peak ${((peak - rssBefore) / 1024).toFixed(1)} MB above the start (${((peak - rssBefore) / 1024 / mb).toFixed(2)} × the package)`,
    ].join("\n");
  } finally {
    await session.close().catch(() => {});
    server.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

const enabled = !!process.env.INKORA_BIN;
if (enabled) console.log(await figures());

describe.skipIf(!enabled)("update_fetch in the host window", () => {
  bench("figures above were measured against the host", () => {}, { iterations: 1, time: 0 });
});
