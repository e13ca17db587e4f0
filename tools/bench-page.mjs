// Turns a `make bench` log (tools/bench-all.sh's output) into docs/benchmarks.md, so the figures
// page is always what a run printed and never a copy made by hand.
//   node tools/bench-page.mjs LOG [OUT]      (OUT defaults to stdout)
// Each `== …` section of the log becomes a section of the page with the load beside it; vitest's
// tables become Markdown tables, and what a bench prints of its own figures is kept as it printed
// it. A log cut short gives a page of the sections it holds, and says so.
import { readFileSync, writeFileSync } from "node:fs";
import process from "node:process";
import { fileURLToPath, URL } from "node:url";

// Sections of the whole run, counted from the script that runs them.
const benchScript = fileURLToPath(new URL("bench-all.sh", import.meta.url));
// A section's heading keeps to its first clause; the whole title follows it as text.
const HEADING_MAX = 90;

const ansi = /\x1b\[[0-9;]*m/g; // eslint-disable-line no-control-regex

// Lines vitest prints around its results that carry no figure.
const noise = [
  /^Benchmarking is an experimental feature\./,
  /^Breaking changes might not follow SemVer/,
  /^\s*RUN\s+v\d/,
  /^\s*BENCH\s+Summary/,
  /^\s*Test Files\s/,
  /^\s*Tests\s+\d/,
  /^\s*Start at\s/,
  /^\s*Duration\s/,
  /^gmake\[\d\]: /,
];

function parseLog(text) {
  const lines = text.replace(ansi, "").replace(/\r/g, "").split("\n");
  const run = {};
  const sections = [];
  let section = null;
  // What the current line belongs to: free text, a table, a bench's printed report or a summary.
  let mode = "free";
  let block = null;

  const endBlock = () => {
    mode = "free";
    block = null;
  };
  const addPart = (part) => {
    const last = section.parts.at(-1);
    // One report printed in several writes stays one block.
    if (part.kind === "printed" && last?.kind === "printed" && last.source === part.source) {
      return last;
    }
    section.parts.push(part);
    return part;
  };

  for (const raw of lines) {
    const line = raw.replace(/\s+$/, "");
    const head = /^bench-run (.*)$/.exec(line);
    if (head) {
      for (const [, k, v] of head[1].matchAll(/(\w+)=(\S+)/g)) run[k] = v;
      continue;
    }
    const step = /^== (.*)$/.exec(line);
    if (step) {
      section = { title: step[1], load: null, parts: [], failed: [] };
      sections.push(section);
      endBlock();
      continue;
    }
    if (!section) continue;
    const load = /^load ([\d.]+) ([\d.]+) ([\d.]+)$/.exec(line);
    if (load && section.load === null && section.parts.length === 0) {
      section.load = load.slice(1);
      continue;
    }
    const printed = /^(?:stdout|stderr) \| (.+)$/.exec(line);
    if (printed) {
      // stderr holds warnings, not figures.
      if (line.startsWith("stderr")) {
        mode = "skip";
        continue;
      }
      mode = "printed";
      block = addPart({ kind: "printed", source: printedSource(printed[1]), lines: [] });
      continue;
    }
    const suite = /^\s*[✓✔] (\S+) > (.*?)(?:\s+\d+ms)?$/.exec(line);
    if (suite) {
      mode = "table";
      block = addPart({ kind: "table", source: suite[1], suite: suite[2], header: null, rows: [] });
      continue;
    }
    const failed = /^\s*(?:[×✗]|FAIL)\s+(.*)$/.exec(line);
    if (failed) {
      section.failed.push(failed[1]);
      endBlock();
      continue;
    }
    if (/^\s*BENCH\s+Summary/.test(line)) {
      mode = "skip";
      continue;
    }
    if (noise.some((n) => n.test(line))) {
      if (mode !== "printed") endBlock();
      continue;
    }
    if (mode === "skip") {
      continue;
    }
    if (mode === "table") {
      if (line.trim() === "") {
        endBlock();
      } else if (block.header === null && /^\s*name\s/.test(line)) {
        block.header = line.trim().split(/\s{2,}/);
      } else {
        const row = /^\s*·\s+(.*)$/.exec(line);
        // Benches that print their own figures time a stand-in; its row says nothing.
        if (row && !/^figures (?:above|printed above)/.test(row[1])) {
          block.rows.push(splitRow(row[1], block.header));
        }
      }
      continue;
    }
    if (mode === "printed") {
      block.lines.push(line);
      continue;
    }
    if (line.trim() === "" && section.parts.at(-1)?.kind !== "output") continue;
    const last = section.parts.at(-1);
    if (last?.kind === "output") last.lines.push(line);
    else section.parts.push({ kind: "output", lines: [line] });
  }
  return { run, sections };
}

// vitest names where a write came from as `file:line:col` (and the test), or as
// `function (/abs/path/file:line:col)` from a helper; the page names the file from the repository.
function printedSource(where) {
  const inner = /\(([^()]+)\)$/.exec(where);
  const file = (inner ? inner[1] : where.split(" ")[0]).replace(/:\d+:\d+$/, "");
  const fromRepo = /(?:^|\/)((?:bench|tests|tools)\/.*)$/.exec(file);
  return fromRepo ? fromRepo[1] : file;
}

// A row's name may hold single spaces; the figures are the last columns, one per header cell.
function splitRow(text, header) {
  const cells = text.trim().split(/\s{2,}/);
  const figures = header ? header.length - 1 : 0;
  if (figures > 0 && cells.length > header.length) {
    return [cells.slice(0, cells.length - figures).join("  "), ...cells.slice(-figures)];
  }
  return cells;
}

function trimBlank(lines) {
  let a = 0;
  let b = lines.length;
  while (a < b && lines[a].trim() === "") a++;
  while (b > a && lines[b - 1].trim() === "") b--;
  return lines.slice(a, b);
}

// A fence longer than any run of backticks inside, so no printed text can close it early.
function fenced(lines) {
  const longest = Math.max(
    2,
    ...lines.map((l) => Math.max(0, ...[...l.matchAll(/`+/g)].map((m) => m[0].length))),
  );
  const fence = "`".repeat(longest + 1);
  return [fence + "text", ...lines, fence].join("\n");
}

const cell = (text) => text.replace(/\|/g, "\\|");

function table(part) {
  const header = part.header ?? part.rows[0]?.map((_, i) => (i === 0 ? "name" : ""));
  if (!header || part.rows.length === 0) return "";
  const numeric = header.map((_, i) => i > 0);
  return [
    `| ${header.map(cell).join(" | ")} |`,
    `|${numeric.map((n) => (n ? "---:" : "---")).join("|")}|`,
    ...part.rows.map((r) => `| ${r.map(cell).join(" | ")} |`),
  ].join("\n");
}

// The title up to its first aside or second clause, cut at a word; a heading met before gets a
// number, so each keeps an anchor of its own.
function heading(title, seen) {
  const first = title.split(/;\s| \(/)[0];
  let text = first;
  if (first.length > HEADING_MAX) {
    const cut = first.slice(0, HEADING_MAX);
    text = cut.slice(0, Math.max(cut.lastIndexOf(" "), HEADING_MAX / 2)).replace(/[,:]$/, "") + "…";
  }
  const n = (seen.get(text) ?? 0) + 1;
  seen.set(text, n);
  return n === 1 ? text : `${text} (${n})`;
}

function countSteps() {
  try {
    return [...readFileSync(benchScript, "utf8").matchAll(/^step "/gm)].length;
  } catch {
    return null;
  }
}

function page({ run, sections }, planned) {
  const out = [];
  out.push("# Benchmark figures", "");
  out.push(
    "Written by `tools/bench-page.mjs` from the log of a `make bench` run (`tools/bench-all.sh`);",
    "do not edit it by hand: `make bench` writes it again, and `make bench-page LOG=<log>` writes it",
    "from a log kept. What the benchmarks measure and their goals are in each section's title; how to",
    "run them and hold a change against a base: [running the benchmarks](bench-guard.md).",
    "",
  );
  const loads = sections.map((s) => s.load).filter(Boolean);
  const peak = loads.length ? Math.max(...loads.map((l) => Number(l[0]))) : null;
  out.push(`- Run: ${run.date ?? "unknown date"}, commit \`${run.commit ?? "unknown"}\``);
  out.push(
    `- Machine: ${run.cores ?? "?"} cores; load (1 min) ${loads.length ? `${loads[0][0]} at the start, at most ${peak} at a section's start` : "not logged"}`,
  );
  const count = planned
    ? `${sections.length} of the ${planned} sections`
    : `${sections.length} sections`;
  out.push(
    `- Sections: ${count}${planned && sections.length < planned ? " (the log ends early: the others did not run)" : ""}`,
  );
  out.push("");
  const seen = new Map();
  for (const s of sections) {
    out.push(`## ${heading(s.title, seen)}`, "");
    out.push(s.title, "");
    if (s.load)
      out.push(`Load at the start of the section: ${s.load.join(", ")} (1, 5, 15 min).`, "");
    const parts = s.parts
      .map((p) => ({ ...p, lines: p.lines ? trimBlank(p.lines) : p.lines }))
      .filter((p) => (p.kind === "table" ? p.rows.length > 0 : p.lines.length > 0));
    if (parts.length === 0 && s.failed.length === 0) {
      const cut = s === sections.at(-1) && planned && sections.length < planned;
      out.push(cut ? "_The log ends in this section._" : "_No figures in the log._", "");
    }
    for (const p of parts) {
      if (p.kind === "table") {
        out.push(
          `\`${p.source}\` > ${p.suite} (vitest: hz runs a second, min to p999 in ms)`,
          "",
          table(p),
          "",
        );
      } else if (p.kind === "printed") {
        out.push(`\`${p.source}\`:`, "", fenced(p.lines), "");
      } else {
        out.push(fenced(p.lines), "");
      }
    }
    for (const f of s.failed) out.push(`Failed: ${f}`, "");
  }
  return out.join("\n").replace(/\n+$/, "\n");
}

const [log, target] = process.argv.slice(2);
if (!log) {
  process.stderr.write("usage: bench-page.mjs LOG [OUT]\n");
  process.exit(2);
}
const text = page(parseLog(readFileSync(log, "utf8")), countSteps());
if (target) writeFileSync(target, text);
else process.stdout.write(text);
