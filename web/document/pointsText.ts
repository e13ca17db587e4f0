// Reads a board's stroke point lists straight from its text into typed arrays, so a large board is
// never held as millions of small parsed arrays (several times the text on the heap) on its way
// to packed points. One pass over the text also gives the nesting depth the host allows. Each list
// of the form the board writes ("points":[[x,y,p],...], compact) is swapped for a marker before
// the rest is parsed; a list of any other form is left to the parser and packed after it, as is
// every list of a text that could hold a marker already.

/** Marks a taken list in the text handed to the parser; absent from every text that is taken. */
const MARK_CHAR = 0x2063; // invisible separator
const MARK = String.fromCharCode(MARK_CHAR) + "pts";
// The escaped form of the mark's character: a text holding it could spell a marker itself.
const MARK_ESCAPE = "u2063";

const KEY = '"points":[[';
const OPEN_LIST = 0x5b; // [
const OPEN_RECORD = 0x7b; // {
const CLOSE_LIST = 0x5d; // ]
const CLOSE_RECORD = 0x7d; // }
const QUOTE = 0x22; // "
const BACKSLASH = 0x5c; // \
const COMMA = 0x2c; // ,
const MINUS = 0x2d; // -
const PLUS = 0x2b; // +
const DOT = 0x2e; // .
const ZERO = 0x30;
const NINE = 0x39;
const LOWER_E = 0x65;
const UPPER_E = 0x45;

/** Numbers of a point: x, y and pressure. */
const STRIDE = 3;
/** Levels a point list adds where it stands: the list and its points. */
const LIST_LEVELS = 2;
/**
 * Digits of a number read exactly by one division: an integer below 2^53 over a power of ten
 * that is itself exact. Longer numbers, and exponents, are read by the script's own conversion.
 */
const EXACT_DIGITS = 15;
const POW10 = Array.from({ length: EXACT_DIGITS + 1 }, (_, k) => 10 ** k);
// A list's room to begin with, in points; it doubles as it fills.
const FIRST_ROOM = 256;

export interface TakenText {
  /** The text to parse: every taken list replaced by a marker string. */
  text: string;
  /** The taken lists, x, y and pressure per point, by marker number. */
  lists: Float64Array[];
}

/** Where a number ends at `at` (strict JSON grammar), or -1; its value in `num.v`. */
function readNumber(text: string, at: number, num: { v: number }): number {
  let i = at;
  let c = text.charCodeAt(i);
  const negative = c === MINUS;
  if (negative) c = text.charCodeAt(++i);
  if (c < ZERO || c > NINE) return -1;
  let m = 0;
  let digits = 0;
  if (c === ZERO) {
    c = text.charCodeAt(++i);
    digits = 1;
  } else {
    while (c >= ZERO && c <= NINE) {
      m = m * 10 + (c - ZERO);
      digits++;
      c = text.charCodeAt(++i);
    }
  }
  let fraction = 0;
  if (c === DOT) {
    c = text.charCodeAt(++i);
    if (c < ZERO || c > NINE) return -1;
    while (c >= ZERO && c <= NINE) {
      m = m * 10 + (c - ZERO);
      digits++;
      fraction++;
      c = text.charCodeAt(++i);
    }
  }
  if (c === LOWER_E || c === UPPER_E || digits > EXACT_DIGITS) {
    if (c === LOWER_E || c === UPPER_E) {
      c = text.charCodeAt(++i);
      if (c === PLUS || c === MINUS) c = text.charCodeAt(++i);
      if (c < ZERO || c > NINE) return -1;
      while (c >= ZERO && c <= NINE) c = text.charCodeAt(++i);
    }
    num.v = Number(text.slice(at, i));
    return i;
  }
  const v = fraction === 0 ? m : m / POW10[fraction]!;
  num.v = negative ? -v : v;
  return i;
}

/** Reads "[[x,y,p],...]" at `at`; where it ends and its numbers, or nothing for any other form. */
function readList(text: string, at: number): { end: number; xyp: Float64Array } | undefined {
  let buf = new Float64Array(FIRST_ROOM * STRIDE);
  let n = 0;
  const num = { v: 0 };
  let i = at + 1; // past the list's "["
  for (;;) {
    if (text.charCodeAt(i) !== OPEN_LIST) return undefined;
    i++;
    if (n + STRIDE > buf.length) {
      const bigger = new Float64Array(buf.length * 2);
      bigger.set(buf);
      buf = bigger;
    }
    for (let k = 0; k < STRIDE; k++) {
      if (k > 0) {
        if (text.charCodeAt(i) !== COMMA) return undefined;
        i++;
      }
      i = readNumber(text, i, num);
      if (i < 0 || !Number.isFinite(num.v)) return undefined;
      buf[n++] = num.v;
    }
    if (text.charCodeAt(i) !== CLOSE_LIST) return undefined;
    i++;
    const c = text.charCodeAt(i);
    if (c === CLOSE_LIST) return { end: i + 1, xyp: buf.slice(0, n) };
    if (c !== COMMA) return undefined;
    i++;
  }
}

/**
 * The text with its stroke point lists taken out, or nothing when it nests lists and records
 * deeper than `maxDepth` (brackets in strings do not count).
 */
export function takePointLists(text: string, maxDepth: number): TakenText | undefined {
  const pieces: string[] = [];
  const lists: Float64Array[] = [];
  let from = 0;
  let depth = 0;
  let inString = false;
  let mayTake = true;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === BACKSLASH) {
        if (text.startsWith(MARK_ESCAPE, i + 1)) mayTake = false;
        i++;
      } else if (c === QUOTE) inString = false;
      else if (c === MARK_CHAR) mayTake = false;
    } else if (c === QUOTE) {
      if (mayTake && text.startsWith(KEY, i)) {
        const at = i + KEY.length - 2;
        const list = depth + LIST_LEVELS <= maxDepth ? readList(text, at) : undefined;
        if (list) {
          pieces.push(text.slice(from, at), `"${MARK}${lists.length}"`);
          lists.push(list.xyp);
          from = list.end;
          i = list.end - 1;
          continue;
        }
      }
      inString = true;
    } else if (c === OPEN_LIST || c === OPEN_RECORD) {
      if (++depth > maxDepth) return undefined;
    } else if (c === CLOSE_LIST || c === CLOSE_RECORD) {
      depth--;
    }
  }
  if (!mayTake || lists.length === 0) return { text, lists: [] };
  pieces.push(text.slice(from));
  return { text: pieces.join(""), lists };
}

/** The list a marker stands for, or nothing when the value is no marker. */
export function markedList(
  value: unknown,
  lists: readonly Float64Array[],
): Float64Array | undefined {
  if (typeof value !== "string" || !value.startsWith(MARK)) return undefined;
  return lists[Number(value.slice(MARK.length))];
}
