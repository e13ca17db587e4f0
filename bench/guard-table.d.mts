export interface FigureEntry {
  label: string;
  unit: string;
  /** Whether a higher value is worse (true unless it says). */
  higherIsWorse?: boolean;
  /** Rounds each build gets, for a run too long for the guard's usual three. */
  rounds?: number;
}

export const MARK_ABOVE: number;
export const ROUNDS: number;
export const REGISTRY: Readonly<Record<string, FigureEntry>>;

export function selectFigures(
  value: string | undefined,
  keys?: readonly string[],
): { keys: string[]; error?: undefined } | { error: string; keys?: undefined };

export function keysInSource(source: string, keys?: readonly string[]): string[];
export function isGuardBench(source: string): boolean;

export function parseFigures(
  output: string,
):
  | { figures: Record<string, number | null>; error?: undefined }
  | { error: string; figures?: undefined };

export type Summary =
  | { kind: "value"; min: number; median: number; max: number; rounds: number; failed: number }
  | { kind: "n/a" }
  | { kind: "failed" };

export function summarise(values: readonly (number | null)[], failed?: number): Summary;
export function verdict(
  today: Summary,
  base: Summary,
  higherIsWorse?: boolean,
): { ratio: number | null; mark: boolean };
export function table(
  rows: readonly { key: string; today: Summary; base: Summary }[],
  registry?: Readonly<Record<string, FigureEntry>>,
): { lines: string[]; marks: number };
