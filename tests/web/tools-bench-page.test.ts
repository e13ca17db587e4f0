// The figures page is written from a `make bench` log, never by hand: what a run printed must
// reach the page (tables, a bench's own report, the load), vitest's chatter must not, and a log
// cut short must say so rather than pass for a whole run.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

const SCRIPT = join(__dirname, "../../tools/bench-page.mjs");
const dir = mkdtempSync(join(tmpdir(), "bench-page-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

// Shaped as bench-all.sh and vitest print it, colour codes included.
const log = [
  "bench-run date=2026-01-02T03:04Z commit=abc1234 cores=8",
  "",
  "== shape recogniser: 1,000-point strokes (Node)",
  "load 2.50 3.00 3.50",
  "\x1b[33mBenchmarking is an experimental feature.",
  "Breaking changes might not follow SemVer, please pin Vitest's version when using it.\x1b[39m",
  " RUN  v4.1.12 /repo",
  " \x1b[32m✓\x1b[39m bench/recognize.bench.ts > recognizeShape, 1,000-point stroke 2467ms",
  "     name             hz     min     max    mean     p75     p99    p995    p999     rme  samples",
  "   · closed scribble  1,525.80  0.5243  8.7529  0.6554  0.5897  2.1931  4.6952  8.7529  ±5.23%      763",
  "   · line  8,687.50  0.0875  8.2385  0.1151  0.0974  0.6707  0.7959  2.1471  ±5.48%     4344",
  "",
  " BENCH  Summary",
  "  line - bench/recognize.bench.ts > recognizeShape, 1,000-point stroke",
  "    5.69x faster than closed scribble",
  "",
  "== host window: pointer-up to disk",
  "load 9.00 8.00 7.00",
  "stdout | bench/first-save-native.bench.ts:40:9",
  "empty board: 0.62 s to disk",
  "stdout | bench/first-save-native.bench.ts:41:9",
  "20 MB: 0.80 s (goal ≤ 1.2 s) | note ``a``",
  "stdout | saveFigures (/repo/bench/save-figures.ts:12:3)",
  'figures {"save":1}',
  "",
  " ✓ bench/first-save-native.bench.ts > pointer-up to disk 900ms",
  "     name                                        hz     min     max    mean     p75     p99    p995    p999     rme  samples",
  "   · figures above were measured in the window  1.0  1.0  1.0  1.0  1.0  1.0  1.0  1.0  ±0.00%  1",
  "",
  "== board file: JSON check",
  "load 1.00 1.00 1.00",
  "",
].join("\n");

function pageOf(text: string): string {
  const file = join(dir, "bench.log");
  writeFileSync(file, text);
  return execFileSync("node", [SCRIPT, file], { encoding: "utf8" });
}

describe("the figures page from a bench log", () => {
  const page = pageOf(log);

  it("names the run, the machine and the load of each section", () => {
    expect(page).toContain("2026-01-02T03:04Z, commit `abc1234`");
    expect(page).toContain(
      "8 cores; load (1 min) 2.50 at the start, at most 9 at a section's start",
    );
    expect(page).toContain("Load at the start of the section: 9.00, 8.00, 7.00");
    expect(page).toContain("## host window: pointer-up to disk\n");
  });

  it("turns vitest's tables into Markdown, names with spaces kept whole", () => {
    expect(page).toContain(
      "| name | hz | min | max | mean | p75 | p99 | p995 | p999 | rme | samples |",
    );
    expect(page).toContain("| closed scribble | 1,525.80 | 0.5243 |");
    expect(page).toContain("| line | 8,687.50 |");
    // The stand-in a bench times beside its own report is no figure.
    expect(page).not.toContain("figures above were measured");
  });

  it("keeps a bench's own report as printed, one block however many writes", () => {
    expect(page).toMatch(
      /`bench\/first-save-native\.bench\.ts`:\n\n```+text\nempty board: 0\.62 s to disk\n20 MB: 0\.80 s \(goal ≤ 1\.2 s\) \| note ``a``\n```+\n/,
    );
    expect(page.match(/`bench\/first-save-native\.bench\.ts`:/g)).toHaveLength(1);
    // A helper's write is named by its file in the repository.
    expect(page).toMatch(/`bench\/save-figures\.ts`:\n\n```+text\nfigures \{"save":1\}\n/);
  });

  it("leaves out vitest's chatter and colour codes", () => {
    for (const noise of [
      "experimental feature",
      "SemVer",
      "RUN",
      "Summary",
      "faster than",
      "\x1b[",
    ]) {
      expect(page).not.toContain(noise);
    }
  });

  it("says when the log holds fewer sections than the run has", () => {
    expect(page).toMatch(/Sections: 3 of the \d+ sections \(the log ends early/);
    expect(page).toContain(
      "## board file: JSON check\n\nboard file: JSON check\n\nLoad at the start",
    );
  });
});
