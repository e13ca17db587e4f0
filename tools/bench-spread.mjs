// The spread of benchmark figures over runs: reads logs holding `figures {json}` lines (one per
// bench and run) and prints each figure's min–max and the runs it came from. A list of launches
// in one run counts as its median.
// Usage: node tools/bench-spread.mjs <log>...
/* global process, console */
import { readFileSync } from "node:fs";

const median = (a) => {
  const ok = a.filter((v) => typeof v === "number" && !Number.isNaN(v)).sort((x, y) => x - y);
  return ok.length ? ok[Math.floor(ok.length / 2)] : NaN;
};

/** Every number of a figures object under its dotted path. */
function flatten(value, path, out) {
  if (Array.isArray(value)) out.push([path, median(value)]);
  else if (value && typeof value === "object") {
    for (const [k, v] of Object.entries(value)) flatten(v, path ? `${path}.${k}` : k, out);
  } else if (typeof value === "number") out.push([path, value]);
  return out;
}

const seen = new Map();
for (const file of process.argv.slice(2)) {
  for (const line of readFileSync(file, "utf8").split("\n")) {
    // Vitest may colour the start of a line; the figures follow the marker.
    const at = line.indexOf("figures {");
    if (at < 0) continue;
    let parsed;
    try {
      parsed = JSON.parse(line.slice(at + "figures ".length));
    } catch {
      continue;
    }
    for (const [key, v] of flatten(parsed, "", [])) {
      if (!seen.has(key)) seen.set(key, []);
      seen.get(key).push(v);
    }
  }
}
const fmt = (v) => (Number.isNaN(v) ? "missing" : String(Math.round(v * 100) / 100));
for (const [key, values] of seen) {
  const ok = values.filter((v) => !Number.isNaN(v));
  const range = ok.length ? `${fmt(Math.min(...ok))}–${fmt(Math.max(...ok))}` : "missing";
  console.log(`${key}: ${range} (runs: ${values.map(fmt).join(", ")})`);
}
