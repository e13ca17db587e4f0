// A bench's side of `make bench-guard` (bench/guard-run.mjs): run with GUARD=1, INKORA_BIN naming
// one host build and INKORA_DIST that build's built page, a guard bench measures that build once
// and prints one `guard-figures {json}` line, figure key to number (null where the build lacks a
// hook the figure needs). GUARD_FIGURES, when the runner sets it, lists the keys it wants, so a
// bench can leave out the work of the others.

/** Whether this run is one measurement for the guard. */
export const guard = process.env.GUARD === "1";

const wanted = (process.env.GUARD_FIGURES ?? "")
  .split(",")
  .map((k) => k.trim())
  .filter(Boolean);

/** Whether the guard asked for any of `keys` (any at all when it named none). */
export const guardWants = (...keys: string[]): boolean =>
  wanted.length === 0 || keys.some((k) => wanted.includes(k));

/** The built page of the build under measure, for Chromium figures. */
export const guardDist = (): string | undefined => process.env.INKORA_DIST || undefined;

/** Prints the figures; a figure that could not be measured must fail its bench, never be guessed. */
export function printGuardFigures(figures: Record<string, number | null>): void {
  for (const [key, v] of Object.entries(figures)) {
    if (v !== null && !Number.isFinite(v)) throw new Error(`${key}: no finite figure (${v})`);
  }
  console.log(`guard-figures ${JSON.stringify(figures)}`);
}
