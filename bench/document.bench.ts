// An edit copies only the document record, the note list and the changed note, so its cost must
// not grow with the ink on other notes: 50 notes × 2,000 strokes should stay within 2× of one
// note. Saving serialises the whole document; plain JSON.stringify of the same value is the floor.
import { bench, describe } from "vitest";
import type { BoardDocument, Item, Page } from "../web/document/model";
import { commitItems } from "../web/document/ops";
import { documentText, newKeptTexts } from "../web/document/serialize";
import { packPoints } from "../web/document/points";

const STROKES_PER_NOTE = 2000;
const POINTS_PER_STROKE = 20;

function stroke(note: number, k: number): Item {
  return {
    id: `n${note}s${k}`,
    kind: "pen",
    color: "ink",
    size: 6,
    pen: false,
    points: packPoints(
      Array.from({ length: POINTS_PER_STROKE }, (_, i) => [k + i * 1.5, note + i * 0.5, 0.5]),
    ),
  };
}

function board(notes: number, strokesPerNote: number, current: number): BoardDocument {
  const pages: Page[] = Array.from({ length: notes }, (_, n) => ({
    id: `note${n}`,
    background: "plain",
    items: Array.from({ length: strokesPerNote }, (_, k) => stroke(n, k)),
  }));
  return { version: 1, theme: "light", current, pages };
}

const added = stroke(-1, -1);
const edit = (items: Item[]) => [...items, added];

const large = board(50, STROKES_PER_NOTE, 25);
const single = board(1, STROKES_PER_NOTE, 0);

describe("one edit of the current note", () => {
  bench("one note of 2,000 strokes", () => {
    commitItems(single, edit);
  });
  bench("50 notes of 2,000 strokes", () => {
    commitItems(large, edit);
  });
});

// Notes until the text is about 10 MB.
const TEN_MB = 10 * 1024 * 1024;
const perNote = JSON.stringify(board(1, 200, 0)).length;
const tenMb = board(Math.ceil(TEN_MB / perNote), 200, 0);

describe(`serialising a ${(JSON.stringify(tenMb).length / 1048576).toFixed(1)} MB document`, () => {
  bench("JSON.stringify (floor)", () => {
    JSON.stringify(tenMb);
  });
  // One page's kept texts, as the app has: after the first run the walk joins them.
  const texts = newKeptTexts();
  bench("documentText", () => {
    documentText(texts, tenMb);
  });
});
