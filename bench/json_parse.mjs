// Times V8's JSON.parse on one file: prints the best of `runs` in milliseconds.
import { readFileSync } from "node:fs";
import process from "node:process";

const [file, runsArg] = process.argv.slice(2);
const text = readFileSync(file, "utf8");
const runs = Number(runsArg ?? 5);
let best = Infinity;
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  JSON.parse(text);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, ms);
}
process.stdout.write(`${best.toFixed(3)}\n`);
