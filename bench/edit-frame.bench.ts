// The frame that shows an edit on a full note: the select tool's press (drag start), a drag, the
// release and a delete on 12,000 handwritten strokes against 10, each timed in Chromium from the
// input to the end of the frame that shows it, and each such frame checked against the
// straightforward render of its state. Goal: ≤ 1.5× the 10-stroke note, and every frame right.
import { bench } from "vitest";
import { openBenchPage } from "./bench-page";
import type { EditFigures, Step } from "./edit-frame-page";

const { figures } = await openBenchPage<EditFigures>({
  module: "/bench/edit-frame-page.ts",
  name: "editBench",
  launch: { viewport: { width: 1920, height: 1080 } },
});

const { dense, spread, empty } = figures;
const rows = (full: typeof dense) => {
  const row = (s: Step) => {
    const ratio = full.median[s] / empty.median[s];
    return `    ${s.padEnd(8)} ${full.median[s].toFixed(2).padStart(7)} ms vs ${empty.median[s].toFixed(2).padStart(6)} ms = ${ratio.toFixed(2)}×`;
  };
  return [
    `  ${full.items} strokes over ${full.screens} screens (${Math.round(full.items / full.screens)} a screen):`,
    ...(["press", "move", "release", "delete"] as const).map(row),
    `    frames unlike the straightforward render of their state: ${full.wrong} of ${full.frames}`,
  ];
};
console.log(
  [
    `frame showing an edit vs the same on ${empty.items} strokes (median, input to pixels; goal ≤ 1.5×, every frame right):`,
    ...rows(dense),
    ...rows(spread),
    `  ${empty.items} strokes: frames unlike the straightforward render: ${empty.wrong} of ${empty.frames}`,
  ].join("\n"),
);

// The figures above are the benchmark; vitest wants at least one entry per file.
bench("figures printed above", () => {});
