// Page side of the classroom-link benchmarks, run inside Chromium: a commit on a linked 5,000-item
// note against the same commit unlinked, the autosave text of a document holding 10,000 unsent
// log entries against the same document without logs, and one upload run of those entries.
import type { BoardDocument, InkLogEntry, Item, Page } from "../web/document/model";
import { commitItems } from "../web/document/ops";
import { documentText, newKeptTexts } from "../web/document/serialize";
import { appendLogEntry } from "../web/services/inkLog";
import { syncOnce } from "../web/services/sync";
import { clockStep } from "./clock";
import { packPoints } from "../web/document/points";

// Handwriting: 100 to 300 points a stroke, pressure rising and falling along it.
const MIN_POINTS = 100;
const MAX_POINTS = 300;
const NOTE_ITEMS = 5000;
const LOG_ENTRIES = 10_000;
const LOG_NOTES = 5;
// Commits per timed sample (tens of ms against Chromium's 0.1 ms clock), the strokes they add, and
// samples per side, alternating; the median ratio is reported.
const COMMITS_PER_SAMPLE = 2000;
const FRESH_STROKES = 64;
const ROUNDS = 9;
const SAVE_ROUNDS = 3;

function lcg(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export function handwriting(n: number, seed = 11, prefix = "s"): Item[] {
  const rnd = lcg(seed);
  const items: Item[] = [];
  for (let i = 0; i < n; i++) {
    const count = MIN_POINTS + Math.floor(rnd() * (MAX_POINTS - MIN_POINTS + 1));
    let x = rnd() * 1920;
    let y = rnd() * 1080;
    let angle = rnd() * Math.PI * 2;
    const points: [number, number, number][] = [];
    for (let k = 0; k < count; k++) {
      angle += (rnd() - 0.5) * 0.6;
      x += Math.cos(angle) * 2.5;
      y += Math.sin(angle) * 2.5;
      const pressure = 0.35 + 0.4 * Math.sin((Math.PI * k) / count) + (rnd() - 0.5) * 0.1;
      points.push([
        Math.round(x * 10) / 10,
        Math.round(y * 10) / 10,
        Math.round(pressure * 100) / 100,
      ]);
    }
    items.push({
      id: `${prefix}${i}`,
      kind: "pen",
      color: "ink",
      size: 6,
      pen: true,
      points: packPoints(points),
    });
  }
  return items;
}

const link = {
  key: "BENC-HKEY-0000-0001",
  classId: 1,
  label: "Standard 5 A",
  schoolName: "Bench School",
};

const median = (v: number[]) => [...v].sort((a, b) => a - b)[v.length >> 1]!;

/** Mean time of `count` commits, each adding one stroke to the same document. */
function timeCommits(doc: BoardDocument, strokes: Item[], linked: boolean, count: number): number {
  const appender = linked ? appendLogEntry : null;
  const t0 = performance.now();
  for (let i = 0; i < count; i++) {
    const s = strokes[i % strokes.length]!;
    commitItems(doc, (items) => [...items, s], appender);
  }
  return (performance.now() - t0) / count;
}

/** A document of `notes` notes sharing `entries` strokes; with logs, each stroke is also an entry. */
function loggedBoard(withLogs: boolean): BoardDocument {
  const per = LOG_ENTRIES / LOG_NOTES;
  const pages: Page[] = [];
  for (let n = 0; n < LOG_NOTES; n++) {
    const items = handwriting(per, 100 + n, `n${n}s`);
    const page: Page = { id: `note${n}`, background: "plain", items };
    if (withLogs)
      page.log = items.map((s, i): InkLogEntry => ({
        t: 1_700_000_000_000 + i,
        add: [s],
        del: [],
      }));
    pages.push(page);
  }
  return { version: 1, theme: "light", current: 0, pages, board: link };
}

export interface ClassroomFigures {
  clockMs: number;
  commitColdLinkedMs: number;
  commitColdPlainMs: number;
  commitLinkedMs: number;
  commitPlainMs: number;
  commitRatio: number;
  commitRatios: number[];
  saveLogMs: number;
  savePlainMs: number;
  saveRatio: number;
  saveLogMb: number;
  savePlainMb: number;
}

export function run(): ClassroomFigures {
  const clockMs = clockStep();
  const items = handwriting(NOTE_ITEMS);
  const note: Page = { id: "big", background: "plain", items };
  const plain: BoardDocument = { version: 1, theme: "light", current: 0, pages: [note] };
  const linked: BoardDocument = { ...plain, board: link };
  const fresh = handwriting(FRESH_STROKES, 5, "c");
  // Cold: the first commit of each kind in this page.
  const commitColdLinkedMs = timeCommits(linked, fresh, true, 1);
  const commitColdPlainMs = timeCommits(plain, fresh, false, 1);
  const l: number[] = [];
  const p: number[] = [];
  const ratios: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    const [first, second] = r % 2 === 0 ? [true, false] : [false, true];
    const a = timeCommits(first ? linked : plain, fresh, first, COMMITS_PER_SAMPLE);
    const b = timeCommits(second ? linked : plain, fresh, second, COMMITS_PER_SAMPLE);
    const lm = first ? a : b;
    const pm = first ? b : a;
    l.push(lm);
    p.push(pm);
    ratios.push(lm / pm);
  }

  const withLogs = loggedBoard(true);
  const withoutLogs: BoardDocument = {
    ...withLogs,
    pages: withLogs.pages.map((pg) => ({ id: pg.id, background: pg.background, items: pg.items })),
  };
  // One page's kept texts for both boards, as the saves of one page keep them.
  const texts = newKeptTexts();
  const saveTimes = (doc: BoardDocument) => {
    const times: number[] = [];
    let size = 0;
    for (let r = 0; r < SAVE_ROUNDS; r++) {
      const t0 = performance.now();
      size = (documentText(texts, doc) ?? "").length;
      times.push(performance.now() - t0);
    }
    return { ms: median(times), mb: size / 1048576 };
  };
  const sp = saveTimes(withoutLogs);
  const sl = saveTimes(withLogs);
  return {
    clockMs,
    commitColdLinkedMs,
    commitColdPlainMs,
    commitLinkedMs: median(l),
    commitPlainMs: median(p),
    commitRatio: median(ratios),
    commitRatios: ratios,
    saveLogMs: sl.ms,
    savePlainMs: sp.ms,
    saveRatio: sl.ms / sp.ms,
    saveLogMb: sl.mb,
    savePlainMb: sp.mb,
  };
}

/** One linked commit on a fresh 5,000-stroke note, for the bench entry. */
export function commitOnce(): number {
  const doc: BoardDocument = {
    version: 1,
    theme: "light",
    current: 0,
    pages: [{ id: "big", background: "plain", items: handwriting(NOTE_ITEMS) }],
    board: link,
  };
  return timeCommits(doc, handwriting(1, 5, "c"), true, 1);
}

export interface UploadFigures {
  entries: number;
  requests: number;
  seconds: number;
  entriesPerSecond: number;
  heapBeforeMb: number;
  heapPeakMb: number;
  peakRatio: number;
  logsLeft: number;
}

const heap = () =>
  (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;

/** One upload run of a document with 10,000 unsent entries to the loopback board API. */
export async function upload(): Promise<UploadFigures> {
  const box = { doc: loggedBoard(true) };
  let requests = 0;
  const countingFetch: typeof fetch = (input, init) => {
    requests++;
    return fetch(input, init);
  };
  await new Promise((r) => setTimeout(r, 50));
  const before = heap();
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, heap())), 5);
  const t0 = performance.now();
  await syncOnce({
    latest: () => box.doc,
    updateDoc: (change) => {
      box.doc = change(box.doc);
      peak = Math.max(peak, heap());
    },
    syncing: { current: false },
    request: { fetch: countingFetch },
    warn: (text, detail) => {
      throw new Error(`${text}: ${detail}`);
    },
  });
  const seconds = (performance.now() - t0) / 1000;
  clearInterval(sampler);
  peak = Math.max(peak, heap());
  return {
    entries: LOG_ENTRIES,
    requests,
    seconds,
    entriesPerSecond: LOG_ENTRIES / seconds,
    heapBeforeMb: before / 1048576,
    heapPeakMb: peak / 1048576,
    peakRatio: peak / before,
    logsLeft: box.doc.pages.reduce((n, pg) => n + (pg.log?.length ?? 0), 0),
  };
}
