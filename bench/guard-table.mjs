// The guard's figures and its table (`make bench-guard`, bench/guard-run.mjs): which figures there
// are, which a FIGURES selection picks, what a bench's `guard-figures` line says, and each
// figure's verdict against the base build. Pure: no files, no processes.

/** A ratio of medians above this (oriented so that above 1 is worse) marks the figure. */
export const MARK_ABOVE = 1.1;
/** Interleaved rounds of each build, unless the figure's own run is too long for that. */
export const ROUNDS = 3;

/**
 * Every figure the guard holds: key → label, unit, whether a higher value is worse, and for the
 * long runs the rounds each build gets.
 */
export const REGISTRY = {
  "host.pan.full.median": { label: "host pan, full note: frame median", unit: "ms" },
  "host.pan.full.p95": { label: "host pan, full note: frame p95", unit: "ms" },
  "host.pan.empty.median": { label: "host pan, empty note: frame median", unit: "ms" },
  "host.pan.fullOverEmpty": { label: "host pan: full / empty note, frame median", unit: "×" },
  "host.zoomOut.to95Ms": { label: "zoom out: last notch to 95 % of the screen right", unit: "ms" },
  "host.zoomIn.exactMs": { label: "zoom in: last notch to the screen exact", unit: "ms" },
  "host.strokeAfterZoom.hiddenMs": { label: "stroke after a zoom out: time hidden", unit: "ms" },
  "chromium.pan.fps": {
    label: "Chromium pan: frames per second",
    unit: "fps",
    higherIsWorse: false,
  },
  "host.vsApp.pan.median": { label: "host / Chromium --app: pan frame median", unit: "×" },
  "host.vsApp.pan.p95": { label: "host / Chromium --app: pan frame p95", unit: "×" },
  "host.vsApp.inputToPaint": { label: "host / Chromium --app: input to paint", unit: "×" },
  "host.liveInk.inputToShownMs": { label: "live ink, host: input to shown", unit: "ms" },
  "chromium.liveInk.inputToShownMs": {
    label: "live ink, Chromium --app: input to shown",
    unit: "ms",
  },
  "host.toDisk.settled20Ms": { label: "pointer-up to disk, settled 20 MB", unit: "ms" },
  "host.toDisk.settled45Ms": { label: "pointer-up to disk, settled 45 MB", unit: "ms" },
  "host.boardView.45Ms": { label: "start to the board view, 45 MB", unit: "ms" },
  "host.memory.peakOverFile": {
    label: "web process peak / file, 1,000 strokes on 30 MB",
    unit: "×",
    rounds: 1,
  },
  "host.memory.loadedOverFile": {
    label: "web process peak / file, 30 MB as loaded",
    unit: "×",
    rounds: 1,
  },
  "host.saveImage.longestGapMs": {
    label: "Save as image of the full note: longest gap",
    unit: "ms",
  },
};

/**
 * The keys a FIGURES value picks: each of its comma- or space-separated words is a key or the
 * start of keys; nothing picks every key. A word that picks nothing is an error, as a typo would
 * otherwise guard nothing.
 */
export function selectFigures(value, keys = Object.keys(REGISTRY)) {
  const words = (value ?? "").split(/[\s,]+/).filter(Boolean);
  if (words.length === 0) return { keys: [...keys] };
  const unknown = words.filter((w) => !keys.some((k) => k.startsWith(w)));
  if (unknown.length) return { error: `FIGURES names no figure: ${unknown.join(", ")}` };
  return { keys: keys.filter((k) => words.some((w) => k.startsWith(w))) };
}

/** The registry's keys a bench's source names: the figures it may print. */
export const keysInSource = (source, keys = Object.keys(REGISTRY)) =>
  keys.filter((k) => source.includes(`"${k}"`));

/** Whether a bench's source is a guard bench's (it prints a `guard-figures` line). */
export const isGuardBench = (source) =>
  source.includes("guard-figures") || source.includes("printGuardFigures");

/**
 * The figures of a bench's output: its last `guard-figures {json}` line as key → number or null,
 * or an error saying why there are none.
 */
export function parseFigures(output) {
  const marker = "guard-figures ";
  const line = output
    .split("\n")
    .filter((l) => l.includes(marker + "{"))
    .pop();
  if (!line) return { error: "no guard-figures line" };
  let parsed;
  try {
    parsed = JSON.parse(line.slice(line.indexOf(marker) + marker.length).trim());
  } catch (e) {
    return { error: `unreadable guard-figures line: ${String(e)}` };
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed))
    return { error: "guard-figures is not an object" };
  const figures = {};
  for (const [k, v] of Object.entries(parsed)) {
    if (v !== null && (typeof v !== "number" || !Number.isFinite(v)))
      return { error: `guard-figures: ${k} is ${JSON.stringify(v)}` };
    figures[k] = v;
  }
  return { figures };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * One build's rounds of a figure summed up. `values` holds what each round printed (a number, or
 * null for a hook the build lacks); `failed` counts rounds whose bench ended without figures.
 */
export function summarise(values, failed = 0) {
  const numbers = values.filter((v) => typeof v === "number");
  if (values.some((v) => v === null)) return { kind: "n/a" };
  // Not printed by a bench that ran (or no bench measures it yet): nothing to hold either.
  if (numbers.length === 0) return failed ? { kind: "failed" } : { kind: "n/a" };
  return {
    kind: "value",
    min: Math.min(...numbers),
    median: median(numbers),
    max: Math.max(...numbers),
    rounds: numbers.length,
    failed,
  };
}

/**
 * Today against the base: the ratio of medians, oriented so that above 1 is worse, and whether it
 * marks. A zero against a zero is even; anything worse than a zero is infinitely worse.
 */
export function verdict(today, base, higherIsWorse = true) {
  if (today.kind !== "value" || base.kind !== "value") return { ratio: null, mark: false };
  const [worse, better] = higherIsWorse ? [today.median, base.median] : [base.median, today.median];
  const ratio = worse === better ? 1 : better === 0 ? Infinity : worse / better;
  return { ratio, mark: ratio > MARK_ABOVE };
}

const number = (v) =>
  !Number.isFinite(v)
    ? "∞"
    : Math.abs(v) >= 100
      ? v.toFixed(0)
      : Math.abs(v) >= 10
        ? v.toFixed(1)
        : v.toFixed(2);

function cell(s) {
  if (s.kind === "value") return s;
  return { text: s.kind };
}

/**
 * The table: one row a figure, `rows` in order, each { key, today, base } of `summarise`'s.
 * Answers its lines and how many figures marked.
 */
export function table(rows, registry = REGISTRY) {
  const head = ["figure", "", "unit", "today min / median / max", "base", "ratio", ""];
  const body = rows.map(({ key, today, base }) => {
    const entry = registry[key] ?? { label: key, unit: "" };
    const t = cell(today);
    const b = cell(base);
    const v = verdict(today, base, entry.higherIsWorse ?? true);
    return {
      mark: v.mark,
      cols: [
        key,
        entry.label,
        entry.unit,
        t.text ?? `${number(t.min)} / ${number(t.median)} / ${number(t.max)}`,
        b.text ?? number(b.median),
        v.ratio === null ? "n/a" : number(v.ratio),
        v.mark ? `<< worse than ${MARK_ABOVE}×` : "",
      ],
    };
  });
  const all = [head, ...body.map((r) => r.cols)];
  const widths = head.map((_, i) => Math.max(...all.map((c) => c[i].length)));
  const line = (cols) =>
    cols
      .map((c, i) => (i >= 3 && i <= 5 ? c.padStart(widths[i]) : c.padEnd(widths[i])))
      .join("  ")
      .trimEnd();
  return {
    lines: [line(head), ...body.map((r) => line(r.cols))],
    marks: body.filter((r) => r.mark).length,
  };
}
