// The guard's runner (`make bench-guard BASE=<commit>`, tools/bench-guard.sh): today's guard benches
// (bench/*.bench.ts printing a `guard-figures` line) run against today's build and the base's,
// each run measuring one build once, rounds interleaved with the build that goes first
// alternating; then one table of every figure, today's spread beside the base's median and their
// ratio. Exits 1 when a figure is more than 10 % worse or a bench failed. Needs an X display with
// a window manager. FIGURES picks figures by key or prefix; GUARD_ROUNDS changes the rounds (for a
// quick look: a figure is held over three); GUARD_LOGS keeps each run's output there.
// Usage: node bench/guard-run.mjs <today bin> <today dist> <base bin> <base dist> <base name>
/* global process, console, setTimeout, clearTimeout */
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { basename, join } from "node:path";
import {
  REGISTRY,
  ROUNDS,
  isGuardBench,
  keysInSource,
  parseFigures,
  selectFigures,
  summarise,
  table,
} from "./guard-table.mjs";

// One run of one bench on one build: far past the longest (the memory run, about 5 min), so a
// hung window ends the run instead of the guard.
const RUN_LIMIT_MS = 20 * 60_000;
// After SIGTERM to a run's processes, how long before SIGKILL.
const KILL_GRACE_MS = 10_000;

const [todayBin, todayDist, baseBin, baseDist, baseName = "base"] = process.argv.slice(2);
if (!baseDist) {
  console.error("usage: node bench/guard-run.mjs <today bin> <today dist> <base bin> <base dist>");
  process.exit(2);
}
const builds = [
  { name: "today", bin: todayBin, dist: todayDist },
  { name: "base", bin: baseBin, dist: baseDist },
];

const picked = selectFigures(process.env.FIGURES);
if (picked.error) {
  console.error(`${picked.error}\nfigures: ${Object.keys(REGISTRY).join(", ")}`);
  process.exit(2);
}
const rounds = Number(process.env.GUARD_ROUNDS ?? ROUNDS);
const logs = process.env.GUARD_LOGS ?? mkdtempSync(join(tmpdir(), "inkora-bench-guard-"));
mkdirSync(logs, { recursive: true });

const plan = readdirSync("bench")
  .filter((f) => f.endsWith(".bench.ts"))
  .sort()
  .map((f) => {
    const file = join("bench", f);
    return { file, source: readFileSync(file, "utf8") };
  })
  .filter((b) => isGuardBench(b.source))
  .map((b) => {
    const keys = keysInSource(b.source).filter((k) => picked.keys.includes(k));
    // The long runs get fewer rounds, whatever the rest get.
    const own = Math.min(rounds, ...keys.map((k) => REGISTRY[k].rounds ?? rounds));
    return { file: b.file, keys, rounds: own };
  })
  .filter((b) => b.keys.length > 0);

const values = new Map(picked.keys.map((k) => [k, { today: [], base: [] }]));
const failures = [];
const failedRuns = new Map();

/** Runs one bench on one build under vitest; answers its output and exit status. */
function runBench(file, build, keys) {
  return new Promise((resolve) => {
    const child = spawn(
      join("node_modules", ".bin", "vitest"),
      ["bench", "--run", "--config", "vitest.bench.config.ts", file],
      {
        env: {
          ...process.env,
          GUARD: "1",
          GUARD_FIGURES: keys.join(","),
          INKORA_BIN: build.bin,
          INKORA_DIST: build.dist,
          NO_COLOR: "1",
          FORCE_COLOR: "0",
        },
        // Its own process group, so a run past its limit ends with all it started.
        detached: true,
        stdio: ["ignore", "pipe", "pipe"],
      },
    );
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    const limit = setTimeout(() => {
      output += `\n(guard: stopped after ${RUN_LIMIT_MS / 60_000} min)\n`;
      process.kill(-child.pid, "SIGTERM");
      setTimeout(() => {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {
          // already gone
        }
      }, KILL_GRACE_MS).unref();
    }, RUN_LIMIT_MS);
    child.on("close", (code) => {
      clearTimeout(limit);
      resolve({ output, code });
    });
  });
}

const began = Date.now();
const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(", ");
const loadAtStart = load();
const total = plan.reduce((n, b) => n + b.rounds * builds.length, 0);
let done = 0;
const fewer = plan.filter((b) => b.rounds < rounds).map((b) => `${b.file} ${b.rounds}`);
console.log(
  `bench-guard: today against ${baseName}, ${rounds} interleaved rounds` +
    (fewer.length ? ` (${fewer.join(", ")})` : "") +
    `, ${total} runs; logs in ${logs}`,
);
for (let r = 0; r < Math.max(0, ...plan.map((b) => b.rounds)); r++) {
  const order = r % 2 === 0 ? builds : [...builds].reverse();
  for (const bench of plan.filter((b) => r < b.rounds)) {
    for (const build of order) {
      const t0 = Date.now();
      const { output, code } = await runBench(bench.file, build, bench.keys);
      const log = join(logs, `${basename(bench.file, ".bench.ts")}-${r + 1}-${build.name}.log`);
      writeFileSync(log, output);
      const parsed = parseFigures(output);
      const took = `${((Date.now() - t0) / 1000).toFixed(0)} s`;
      done++;
      if (parsed.error) {
        failures.push(
          `${bench.file}, round ${r + 1}, ${build.name}: ${parsed.error} (exit ${code}; ${log})`,
        );
        for (const k of bench.keys) {
          const id = `${k} ${build.name}`;
          failedRuns.set(id, (failedRuns.get(id) ?? 0) + 1);
        }
        console.log(
          `[${done}/${total}] round ${r + 1}, ${bench.file}, ${build.name}: failed, ${took}`,
        );
        continue;
      }
      for (const [k, v] of Object.entries(parsed.figures)) values.get(k)?.[build.name].push(v);
      console.log(`[${done}/${total}] round ${r + 1}, ${bench.file}, ${build.name}: ${took}`);
    }
  }
}

const rows = picked.keys.map((key) => ({
  key,
  today: summarise(values.get(key).today, failedRuns.get(`${key} today`) ?? 0),
  base: summarise(values.get(key).base, failedRuns.get(`${key} base`) ?? 0),
}));
const { lines, marks } = table(rows);
const unmeasured = picked.keys.filter((k) => !plan.some((b) => b.keys.includes(k)));
const minutes = (Date.now() - began) / 60_000;
console.log(
  [
    "",
    `today against ${baseName}: ratio of medians, above 1 worse; marked above 1.10`,
    ...lines,
    ...(unmeasured.length ? [`no guard bench measures yet (n/a): ${unmeasured.join(", ")}`] : []),
    ...failures.map((f) => `failed: ${f}`),
    `${marks} marked, ${failures.length} failed runs; ${Math.floor(minutes)} min ${Math.round((minutes % 1) * 60)} s; load average ${loadAtStart} at the start, ${load()} at the end`,
  ].join("\n"),
);
process.exit(marks > 0 || failures.length > 0 ? 1 : 0);
