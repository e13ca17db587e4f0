// Start-up to first paint of the host window against Chromium's --app mode showing the same
// built page from 127.0.0.1, and the peak memory of each process tree with an empty board.
// Usage: node bench/startup.mjs <startup_probe binary> <inkora binary>
/* global process, console */
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { chromiumApp, serveDist } from "./dist-server.mjs";

const [probe, inkora] = process.argv.slice(2);
// Alternating launches of each program; medians are reported.
const RUNS = 5;
// How long memory is sampled after the first paint: the page has mounted and gone idle by then.
const SETTLE_MS = 4000;
const server = await serveDist();
const url = `${server.url}index.html`;

const run = promisify(execFile);

// Asynchronous, so this process's server answers the page while the probe waits.
async function launch(args, env) {
  const { stdout: out } = await run(probe, [String(SETTLE_MS), ...args], {
    encoding: "utf8",
    env: { ...process.env, ...env },
  });
  const m = /paint_ms=(\d+) peak_rss_kib=(\d+)/.exec(out);
  if (!m) throw new Error(`probe failed: ${out}`);
  return { paint: Number(m[1]), rss: Number(m[2]) };
}

const host = [];
const chromium = [];
for (let i = 0; i < RUNS; i++) {
  const data = mkdtempSync(join(tmpdir(), "inkora-bench-"));
  host.push(await launch([inkora], { XDG_DATA_HOME: data }));
  rmSync(data, { recursive: true, force: true });
  const profile = mkdtempSync(join(tmpdir(), "chromium-bench-"));
  chromium.push(await launch(chromiumApp(url, profile), {}));
  rmSync(profile, { recursive: true, force: true });
}
await server.close();

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const hp = median(host.map((r) => r.paint));
const cp = median(chromium.map((r) => r.paint));
const hm = median(host.map((r) => r.rss)) / 1024;
const cm = median(chromium.map((r) => r.rss)) / 1024;
console.log(`start-up to first paint: host ${hp} ms, Chromium --app ${cp} ms`);
console.log(`ratio host/Chromium: ${(hp / cp).toFixed(2)} (goal: at most 1)`);
console.log(
  `peak memory, empty board: host ${hm.toFixed(0)} MiB, Chromium --app ${cm.toFixed(0)} MiB`,
);
console.log(`ratio host/Chromium: ${(hm / cm).toFixed(2)}`);
