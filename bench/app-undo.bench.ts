// Undo must not copy the note's item list: an undo on a note of 5,000 handwritten strokes should
// cost within 1.5× of one on a note of 10. Measured through App's own document operations, each
// undo right after a commit of one more stroke, as a teacher's Ctrl+Z after a stroke.
import { bench, describe } from "vitest";
import type { BoardDocument, Item } from "../web/document/model";
import { makeDocumentActions } from "../web/app/useDocumentActions";
import { handwriting } from "./board-strokes";

const ROUNDS = 3000;

function setUp(strokes: number) {
  const items = handwriting(strokes, { screens: 1, seed: 5, prefix: "u" });
  const docRef: { current: BoardDocument | null } = {
    current: {
      version: 1,
      theme: "light",
      current: 0,
      pages: [{ id: "n", background: "plain", items }],
    },
  };
  const replaceDoc = (d: BoardDocument) => {
    docRef.current = d;
  };
  const updateDoc = (f: (d: BoardDocument) => BoardDocument) => replaceDoc(f(docRef.current!));
  const actions = makeDocumentActions({ docRef, replaceDoc, updateDoc });
  const extra = handwriting(1, { screens: 1, seed: 9, prefix: "x" })[0]!;
  const append = (list: Item[]) => [...list, extra];
  return { actions, append };
}

/** Median time of one undo, each after a commit; the first undo timed on its own (cold). */
function measure(strokes: number): { cold: number; median: number } {
  const { actions, append } = setUp(strokes);
  const times: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    actions.commitItems(append);
    const t = performance.now();
    actions.undoRedo("undo");
    times.push(performance.now() - t);
  }
  const cold = times[0]!;
  times.sort((a, b) => a - b);
  return { cold, median: times[Math.floor(times.length / 2)]! };
}

// A first pass warms the engine up, so neither note pays for compilation.
measure(10);
const small = measure(10);
const large = measure(5000);
console.log(
  `undo after a stroke: 5,000 strokes ${(large.median * 1000).toFixed(2)} µs vs 10 strokes ` +
    `${(small.median * 1000).toFixed(2)} µs median = ${(large.median / small.median).toFixed(2)}× ` +
    `(goal ≤ 1.5×); cold ${(large.cold * 1000).toFixed(1)} µs vs ${(small.cold * 1000).toFixed(1)} µs`,
);

describe("undo after a stroke", () => {
  const s = setUp(10);
  const l = setUp(5000);
  bench("10 strokes", () => {
    s.actions.commitItems(s.append);
    s.actions.undoRedo("undo");
  });
  bench("5,000 strokes (the commit copies the list; see the printed undo-only ratio)", () => {
    l.actions.commitItems(l.append);
    l.actions.undoRedo("undo");
  });
});
