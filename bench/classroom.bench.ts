// The classroom link's costs as a teacher meets them, timed inside Chromium in one run: a commit
// on a linked 5,000-item note against the same commit unlinked, the autosave text of a week's
// unsent log, and one upload run of 10,000 entries to a loopback HTTPS board API.
import { afterAll, bench, describe } from "vitest";
import { chromiumBoardArgs, startBoardServer } from "../tests/e2e/board-server";
import { openBenchPage } from "./bench-page";
import type { ClassroomFigures, UploadFigures } from "./classroom-page";

const server = await startBoardServer();
server.keys.set("BENC-HKEY-0000-0001", { schoolName: "Bench School", classes: [] });
afterAll(() => server.close());

const { page, figures } = await openBenchPage<ClassroomFigures>({
  module: "/bench/classroom-page.ts",
  name: "classroomBench",
  launch: { args: [...chromiumBoardArgs(server), "--enable-precise-memory-info"] },
});
const up = await page.evaluate(() =>
  (
    window as unknown as { classroomBench: { upload(): Promise<UploadFigures> } }
  ).classroomBench.upload(),
);

const f = (v: number) => v.toFixed(3);
console.log(
  [
    `commit of one handwriting stroke onto a 5,000-stroke note (100–300 points a stroke; clock step ${f(figures.clockMs)} ms):`,
    `  linked (ink log appended)   ${f(figures.commitLinkedMs)} ms   cold ${f(figures.commitColdLinkedMs)} ms`,
    `  not linked                  ${f(figures.commitPlainMs)} ms   cold ${f(figures.commitColdPlainMs)} ms`,
    `  → ${figures.commitRatio.toFixed(2)} × (goal ≤ 1.5×; rounds ${figures.commitRatios.map((r) => r.toFixed(2)).join(", ")})`,
    `autosave text of 5 notes × 2,000 strokes:`,
    `  with 10,000 unsent log entries  ${f(figures.saveLogMs)} ms  (${figures.saveLogMb.toFixed(1)} MB)`,
    `  without logs                    ${f(figures.savePlainMs)} ms  (${figures.savePlainMb.toFixed(1)} MB)`,
    `  → ${figures.saveRatio.toFixed(2)} × every save costs after a week offline (reported)`,
    `one upload run of ${up.entries} entries in ${up.requests} requests to the loopback HTTPS board API:`,
    `  ${up.seconds.toFixed(2)} s → ${Math.round(up.entriesPerSecond)} entries/s; ${up.logsLeft} entries left`,
    `  page heap ${up.heapBeforeMb.toFixed(1)} MB before, ${up.heapPeakMb.toFixed(1)} MB at peak → ${up.peakRatio.toFixed(2)} × (reported)`,
  ].join("\n"),
);

describe("classroom link", () => {
  bench(
    "figures above were measured in the page; this times one more linked commit round",
    async () => {
      await page.evaluate(() =>
        (window as unknown as { classroomBench: { run(): unknown } }).classroomBench.run(),
      );
    },
    { iterations: 1, time: 0 },
  );
});
