// The first save after start serialises every item of the loaded board, a slice per turn so the
// page keeps drawing. Its whole work (the slices added up) should stay within 2× of one
// `JSON.stringify` of the same document, and no slice should pass 8 ms, on 10,000, 100,000 and
// 300,000 items. Node's V8, as in Chromium; the host window's figure is first-save-native.
import { bench, describe } from "vitest";
import type { BoardDocument } from "../web/document/model";
import { documentPartsInSlices, newKeptTexts } from "../web/document/serialize";
import { FIRST_SAVE_ITEMS, firstSaveBoard, type FirstSaveBoard } from "./first-save-doc";

// Runs of the floor per board: its median is the figure.
const FLOOR_RUNS = 5;
const WORK_GOAL = 2;
const SLICE_GOAL_MS = 8;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

function floorMs(board: FirstSaveBoard): { ms: number; chars: number } {
  const doc = board.make();
  const times: number[] = [];
  let chars = 0;
  for (let r = 0; r < FLOOR_RUNS; r++) {
    const t = performance.now();
    chars = JSON.stringify(doc).length;
    times.push(performance.now() - t);
  }
  return { ms: median(times), chars };
}

// The page's one set of kept texts: each board's items are new to it.
const texts = newKeptTexts();

/** The first save's slices on a fresh document: their sum, the longest, and how many. */
async function firstSave(doc: BoardDocument) {
  const slices: number[] = [];
  let start = performance.now();
  // The save's own path: the parts go to the store as they are, so no join is timed here.
  const parts = await documentPartsInSlices(texts, doc, {
    now: () => performance.now(),
    pause: async () => {
      slices.push(performance.now() - start);
      await new Promise((r) => setImmediate(r));
      start = performance.now();
    },
  });
  slices.push(performance.now() - start);
  if (parts?.join("") !== JSON.stringify(doc))
    throw new Error("the save's text is not the document's");
  return {
    work: slices.reduce((a, b) => a + b, 0),
    longest: Math.max(...slices),
    count: slices.length,
  };
}

// A first pass warms the engine up, so no board pays for compilation.
await firstSave(firstSaveBoard(10_000).make());
const lines: string[] = [];
for (const items of FIRST_SAVE_ITEMS) {
  const board = firstSaveBoard(items);
  // Made before the floor is timed, so it has lived through collections as a board loaded a while
  // ago has; its items have no kept texts yet.
  const fresh = board.make();
  const floor = floorMs(board);
  const save = await firstSave(fresh);
  lines.push(
    `  ${board.label} (${(floor.chars / 1048576).toFixed(1)} MB): ` +
      `work ${save.work.toFixed(0)} ms vs JSON.stringify ${floor.ms.toFixed(0)} ms = ` +
      `${(save.work / floor.ms).toFixed(2)}× (goal ≤ ${WORK_GOAL}×); longest slice ` +
      `${save.longest.toFixed(1)} ms (goal ≤ ${SLICE_GOAL_MS} ms) of ${save.count}`,
  );
}
console.log(`first save after start (Node):\n${lines.join("\n")}`);

describe("first save after start", () => {
  bench("figures above were measured once per board", () => {}, { iterations: 1, time: 0 });
});
