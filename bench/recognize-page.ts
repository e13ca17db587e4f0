// Runs inside a browser page (Chromium, or bundled into the host window): recognizeShape on each
// 1,000-point stroke, every call timed back to back, so the mean is exact and p99 is as fine as
// the page clock allows.
import { recognizeShape } from "../web/engine/ink/recognize";
import { POINTS, keep, strokes } from "./recognize-strokes";
import { clockStep } from "./clock";

// Untimed calls first, so the figures are of compiled code.
const WARM_CALLS = 50;
// Timed calls per stroke kind: enough for a p99 of a few samples.
const TIMED_CALLS = 500;

export interface KindFigures {
  kind: string;
  meanMs: number;
  p99Ms: number;
  maxMs: number;
  result: string;
}

export interface RecognizeFigures {
  points: number;
  calls: number;
  clockMs: number;
  kinds: KindFigures[];
}

export function run(calls = TIMED_CALLS): RecognizeFigures {
  const kinds: KindFigures[] = [];
  for (const [kind, stroke] of strokes) {
    let found = "";
    for (let i = 0; i < WARM_CALLS; i++) found = recognizeShape(stroke, keep)?.kind ?? "none";
    const marks = new Float64Array(calls + 1);
    marks[0] = performance.now();
    for (let i = 0; i < calls; i++) {
      recognizeShape(stroke, keep);
      marks[i + 1] = performance.now();
    }
    const each = Array.from({ length: calls }, (_, i) => marks[i + 1]! - marks[i]!).sort(
      (a, b) => a - b,
    );
    kinds.push({
      kind,
      meanMs: (marks[calls]! - marks[0]!) / calls,
      p99Ms: each[Math.ceil(calls * 0.99) - 1]!,
      maxMs: each[calls - 1]!,
      result: found,
    });
  }
  return { points: POINTS, calls, clockMs: clockStep(), kinds };
}

/** The printed rows, shared by the Chromium and the host-window runs. */
export function report(where: string, f: RecognizeFigures): string {
  return [
    `recognizeShape on a ${f.points}-point stroke in ${where} (${f.calls} calls per kind,` +
      ` clock step ${f.clockMs.toFixed(3)} ms; a frame is 16.7 ms):`,
    ...f.kinds.map(
      (k) =>
        `  ${k.kind.padEnd(16)} mean ${k.meanMs.toFixed(3)} ms  p99 ${k.p99Ms.toFixed(3)} ms` +
        `  max ${k.maxMs.toFixed(3)} ms  → ${k.result}`,
    ),
  ].join("\n");
}
