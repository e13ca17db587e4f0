// Boards for the first save after start: many items, as a board written over weeks holds them.
// The item count is what the serialiser's walk pays for, so the large boards are short strokes
// (a few points each, as quick ticks, dots and underlines are), and the smallest is handwriting.
import type { BoardDocument, Item } from "../web/document/model";
import { packPoints } from "../web/document/points";
import { handwriting } from "./board-strokes";

/** Points of a short stroke: a tick or a dot, about 130 bytes of text. */
const SHORT_POINTS = 4;

function shortStrokes(n: number, seed: number): Item[] {
  let s = seed >>> 0;
  const rnd = () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
  const r1 = (v: number) => Math.round(v * 10) / 10;
  return Array.from({ length: n }, (_, i) => {
    const x = rnd() * 1900;
    const y = rnd() * 1060;
    return {
      id: `t${i}`,
      kind: "pen",
      color: "ink",
      size: 6,
      pen: true,
      points: packPoints(
        Array.from({ length: SHORT_POINTS }, (_, k) => [
          r1(x + k * 1.3),
          r1(y + k * 0.7),
          Math.round((0.4 + 0.1 * k) * 100) / 100,
        ]),
      ),
    } as Item;
  });
}

export interface FirstSaveBoard {
  label: string;
  items: number;
  make: () => BoardDocument;
}

/** A fresh document each call: new item objects, so nothing of theirs is kept from before. */
export function firstSaveBoard(items: number): FirstSaveBoard {
  const written = items <= 10_000;
  return {
    label: `${items.toLocaleString("en")} ${written ? "handwritten" : "short"} strokes`,
    items,
    make: () => ({
      version: 1,
      theme: "light",
      current: 0,
      setupSkipped: true,
      pages: [
        {
          id: "first-save",
          background: "grid",
          items: written ? handwriting(items, { seed: 21 }) : shortStrokes(items, 21),
        },
      ],
    }),
  };
}

export const FIRST_SAVE_ITEMS = [10_000, 100_000, 300_000];

/** Strokes in one note of a handwritten board: about 1.9 MB of text each. */
const STROKES_PER_NOTE = 500;

/**
 * The text of a board of handwritten notes of about `targetBytes`, as a teacher's board written
 * over many lessons holds them; made as text note by note, so no large object stays behind.
 */
export function handwrittenBoard(targetBytes: number): { text: string; items: number } {
  const pages: string[] = [];
  let bytes = 0;
  let items = 0;
  for (let n = 0; bytes < targetBytes; n++) {
    const list = handwriting(STROKES_PER_NOTE, { screens: 4, seed: 100 + n, prefix: `n${n}-` });
    const page = JSON.stringify({ id: `note${n}`, background: "grid", items: list });
    pages.push(page);
    bytes += page.length + 1;
    items += list.length;
  }
  const text = `{"version":1,"theme":"light","current":0,"pages":[${pages.join(",")}],"setupSkipped":true}`;
  return { text, items };
}

/**
 * The text of a board of one handwritten note of `strokes` strokes, as a teacher's one note
 * written over a term holds them (5,300 strokes: about 20 MB; 12,000: about 45 MB).
 */
export function oneNoteBoard(strokes: number): { text: string; items: number } {
  const list = handwriting(strokes, { screens: 8, seed: 300 + strokes, prefix: "o" });
  const page = JSON.stringify({ id: "note", background: "grid", items: list });
  const text = `{"version":1,"theme":"light","current":0,"pages":[${page}],"setupSkipped":true}`;
  return { text, items: list.length };
}
