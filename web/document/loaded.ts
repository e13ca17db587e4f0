// Which runs of a loaded text's items are already their own serialised text. A stored board is the
// text a save wrote, so each note's items usually stand in it exactly as `JSON.stringify` writes
// them: those stretches can be kept as the runs' texts, and the first save after opening joins
// them instead of serialising the whole board again. One pass over the characters, no parse: a run
// is taken only where every character is as `JSON.stringify` of its parse would write it (no
// spaces, numbers in their shortest form, no escapes it would not make, keys once each and none
// that a record would move first), so a save's text stays exactly `JSON.stringify` of the document.

/** Items `from`..`to` of note `page` are written as `text.slice(start, end)`, brackets left off. */
export interface LoadedRun {
  page: number;
  from: number;
  to: number;
  start: number;
  end: number;
}

/** Characters a run aims at, as the serialiser's own runs do. */
const RUN_CHARS = 1 << 18;
/**
 * Significant digits a number may have to be known, without converting it, to be written back the
 * same: every decimal of 15 digits survives a round trip through a double.
 */
const EXACT_DIGITS = 15;
/** Zeros after "0." that the shortest form still writes out (1e-7 is written with an exponent). */
const MOST_LEADING_ZEROS = 5;

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_LIST = 0x5b;
const CLOSE_LIST = 0x5d;
const OPEN_RECORD = 0x7b;
const CLOSE_RECORD = 0x7d;
const MINUS = 0x2d;
const DOT = 0x2e;
const ZERO = 0x30;
const NINE = 0x39;

const isDigit = (c: number) => c >= ZERO && c <= NINE;
const isSpace = (c: number) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
// The escapes JSON.stringify writes for quote, backslash, \b \f \n \r \t.
const SHORT_ESCAPES = new Set([QUOTE, BACKSLASH, 0x62, 0x66, 0x6e, 0x72, 0x74]);

/**
 * The end of the number starting at `i`, negated when it is not in the form `JSON.stringify`
 * writes (or cannot be shown to be without converting it).
 */
function numberEnd(text: string, i: number): number {
  let j = i;
  if (text.charCodeAt(j) === MINUS) j++;
  const intStart = j;
  while (isDigit(text.charCodeAt(j))) j++;
  const intDigits = j - intStart;
  let ok = intDigits > 0 && (intDigits === 1 || text.charCodeAt(intStart) !== ZERO);
  const zeroInt = intDigits === 1 && text.charCodeAt(intStart) === ZERO;
  let digits = zeroInt ? 0 : intDigits;
  if (text.charCodeAt(j) === DOT) {
    j++;
    const fracStart = j;
    while (isDigit(text.charCodeAt(j))) j++;
    if (j === fracStart || text.charCodeAt(j - 1) === ZERO) ok = false;
    let k = fracStart;
    if (zeroInt) {
      while (k < j && text.charCodeAt(k) === ZERO) k++;
      if (k - fracStart > MOST_LEADING_ZEROS) ok = false;
    }
    digits += j - k;
  } else if (zeroInt && i !== intStart) {
    ok = false; // -0 is written as 0
  }
  // An exponent, or anything else a number may go on with, is never the shortest form here.
  const c = text.charCodeAt(j);
  if (c === 0x65 || c === 0x45 || c === 0x2b || c === MINUS || c === DOT) {
    ok = false;
    while (j < text.length && /[0-9eE+\-.]/.test(text[j]!)) j++;
  }
  if (digits > EXACT_DIGITS) ok = false;
  return ok ? j : -j;
}

/**
 * The runs of the notes' item lists that `text` (a stored document) writes exactly as
 * `JSON.stringify` of their parse would, in note and item order; nothing when the text's notes
 * cannot be told apart as its parse would (a key "pages" or "items" given twice, no record).
 * `text` is taken to be JSON: for a text that is not, the runs mean nothing.
 */
export function loadedRuns(text: string): LoadedRun[] | undefined {
  const runs: LoadedRun[] = [];
  const n = text.length;
  let i = 0;
  while (i < n && isSpace(text.charCodeAt(i))) i++;
  if (text.charCodeAt(i) !== OPEN_RECORD) return undefined;
  let depth = 0;
  // The key last read at the levels that matter (document 1, note 3, item 5): its span.
  let keyStart = -1;
  let keyEnd = -1;
  // The notes' list is open (level 2), a note's item list is open (level 4).
  let inPages = false;
  let seenPages = false;
  let page = -1;
  let inItems = false;
  let seenItems = false;
  // The open item list: the item under way, and the run under way.
  let item = 0;
  let runStart = 0;
  let runFrom = 0;
  let runOk = true;
  let empty = true;
  // Keys of the item record under way, as spans.
  let itemKeys: number[] = [];
  const sameKey = (a: number, b: number, c: number, d: number) =>
    b - a === d - c && text.startsWith(text.slice(a, b), c);
  const endRun = (end: number, to: number) => {
    if (runOk && end > runStart) runs.push({ page, from: runFrom, to, start: runStart, end });
  };

  for (; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      const stringStart = i;
      for (i++; i < n; i++) {
        const s = text.charCodeAt(i);
        if (s === QUOTE) break;
        if (s === BACKSLASH) {
          if (!SHORT_ESCAPES.has(text.charCodeAt(i + 1))) runOk = false;
          i++;
        } else if (s >= 0xd800 && s <= 0xdfff) {
          // A lone half of a pair is written escaped; a whole pair is not worth telling apart.
          runOk = false;
        }
      }
      keyStart = stringStart;
      keyEnd = i + 1;
      if (inItems) empty = false;
      continue;
    }
    if (inItems && (c === MINUS || isDigit(c))) {
      const end = numberEnd(text, i);
      if (end < 0) runOk = false;
      empty = false;
      i = Math.abs(end) - 1;
      continue;
    }
    if (c === COLON) {
      if (inItems && depth >= 5) {
        if (depth > 5 || isDigit(text.charCodeAt(keyStart + 1))) runOk = false;
        else {
          for (let k = 0; k < itemKeys.length; k += 2)
            if (sameKey(itemKeys[k]!, itemKeys[k + 1]!, keyStart, keyEnd)) runOk = false;
          itemKeys.push(keyStart, keyEnd);
        }
      }
      continue;
    }
    if (c === OPEN_LIST || c === OPEN_RECORD) {
      depth++;
      if (inItems) {
        empty = false;
        if (depth === 5) itemKeys = [];
      } else if (c === OPEN_LIST && depth === 2 && isKey(text, keyStart, keyEnd, i, "pages")) {
        if (seenPages) return undefined;
        seenPages = true;
        inPages = true;
        page = 0;
      } else if (depth === 3 && inPages && c === OPEN_RECORD) {
        seenItems = false;
      } else if (
        c === OPEN_LIST &&
        depth === 4 &&
        inPages &&
        isKey(text, keyStart, keyEnd, i, "items")
      ) {
        if (seenItems) return undefined;
        seenItems = true;
        inItems = true;
        item = 0;
        runStart = i + 1;
        runFrom = 0;
        runOk = true;
        empty = true;
      }
      continue;
    }
    if (c === CLOSE_LIST || c === CLOSE_RECORD) {
      if (inItems && depth === 4) {
        if (!empty) endRun(i, item + 1);
        inItems = false;
      } else if (inPages && depth === 2) {
        inPages = false;
      }
      depth--;
      continue;
    }
    if (c === COMMA) {
      if (inItems && depth === 4) {
        item++;
        if (i - runStart >= RUN_CHARS) {
          endRun(i, item);
          runStart = i + 1;
          runFrom = item;
          runOk = true;
        }
      } else if (inPages && depth === 2) {
        page++;
      }
      continue;
    }
    if (inItems) {
      if (isSpace(c)) runOk = false;
      else empty = false;
    }
  }
  return runs;
}

/** True when the key just read (its span with quotes) is `name` and a colon alone stands before `at`. */
function isKey(text: string, keyStart: number, keyEnd: number, at: number, name: string): boolean {
  if (keyEnd - keyStart !== name.length + 2 || !text.startsWith(name, keyStart + 1)) return false;
  let k = keyEnd;
  while (k < at && isSpace(text.charCodeAt(k))) k++;
  if (text.charCodeAt(k) !== COLON) return false;
  for (k++; k < at; k++) if (!isSpace(text.charCodeAt(k))) return false;
  return true;
}
