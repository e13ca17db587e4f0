// recognizeShape timed inside Chromium (one page, one run): mean and p99 per stroke kind.
import { bench, describe } from "vitest";
import { openBenchPage } from "./bench-page";
import { report, type RecognizeFigures } from "./recognize-page";

const { page, figures } = await openBenchPage<RecognizeFigures>({
  module: "/bench/recognize-page.ts",
  name: "recognizeBench",
});

console.log(report("Chromium", figures));

describe("recognizeShape in Chromium, page round trip included", () => {
  bench(
    "figures above were measured in the page; this times a fresh run of 50 calls per kind",
    async () => {
      await page.evaluate(() =>
        (window as unknown as { recognizeBench: { run(n: number): unknown } }).recognizeBench.run(
          50,
        ),
      );
    },
    { iterations: 1, time: 0 },
  );
});
