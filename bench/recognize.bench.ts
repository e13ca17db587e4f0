// recognizeShape runs in the pointer-up handler: on a 1,000-point stroke it must stay far under
// a 16 ms frame. Closed strokes are the costly path (resampling, four simplifications, fits).
import { bench, describe } from "vitest";
import { recognizeShape } from "../web/engine/ink/recognize";
import { keep, strokes } from "./recognize-strokes";

describe("recognizeShape, 1,000-point stroke", () => {
  for (const [name, stroke] of strokes) {
    bench(name, () => {
      recognizeShape(stroke, keep);
    });
  }
});
