// The board API client: one request function that carries the board key, the three operations on
// it, and the text functions the setup screen uses to present and match classes.
// The key is the board's credential: no error this module makes carries it in its text.

import { isRecord, type InkLogEntry, type Page } from "../document/model";
import { apiBase } from "./apiBase";

/** Most log entries in one upload request. */
const inkBatchSize = 200;

/**
 * A request that has not finished by then fails as a general error, so the next sync tick can try
 * again; a 200-entry batch of long strokes needs a few seconds even on a slow school link.
 */
const requestTimeoutMs = 60_000;

/**
 * Most bytes of an answer that are read. The largest board answer is a school's class list, some
 * tens of KiB even for a big school; past this it is no board answer, and reading it whole (a
 * never-ending or gigabyte body) would hold the page for minutes.
 */
const maxAnswerBytes = 512 * 1024;

export type ClassId = string | number;

export interface ClassInfo {
  id: ClassId;
  grade: string;
  section: string;
  studentCount: number;
}

export interface BoardInfo {
  schoolName: string;
  classId?: ClassId | null;
  classes: ClassInfo[];
}

interface InkBatch {
  pageId: string;
  events: InkLogEntry[];
  sentAt: number;
}

const invalidKeyText = "That key isn't valid. Check it and try again.";

/** The board API refused the key (status 401). Callers tell it apart by its kind. */
export class InvalidKeyError extends Error {
  constructor() {
    super(invalidKeyText);
    this.name = "InvalidKeyError";
  }
}

/** Any other failure of a board API request. */
export class BoardApiError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "BoardApiError";
  }
}

/** Where and how requests go; the defaults are the production origin and the page's fetch. */
export interface RequestOptions {
  base?: string;
  timeoutMs?: number;
  fetch?: typeof fetch;
  now?: () => number;
  /** Most bytes of an answer that are read; `maxAnswerBytes` by default. */
  maxBytes?: number;
}

const keyMask = "[board key]";

// What sets a key's groups apart ("ABCD-EFGH"): anything that is not a letter or a digit.
const keySeparator = /[^\p{L}\p{N}]/gu;
const keyGap = "[^\\p{L}\\p{N}]*";

/**
 * Encoded forms shorter than this are not masked: they would hide ordinary words and numbers, and
 * a key that short (under five characters) guards nothing.
 */
const minEncodedChars = 8;

function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

/** Patterns of the key's UTF-8 bytes as hex and as base64 (standard and URL-safe, padding optional). */
function encodedPatterns(key: string): string[] {
  const compact = key.replace(keySeparator, "");
  const spellings = new Set([key, compact, key.toUpperCase(), key.toLowerCase()]);
  spellings.add(compact.toUpperCase()).add(compact.toLowerCase());
  const forms = new Set<string>();
  for (const s of spellings) {
    const bytes = new TextEncoder().encode(s);
    forms.add(Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(""));
    const b64 = btoa(String.fromCharCode(...bytes)).replace(/=+$/, "");
    forms.add(b64);
    forms.add(b64.replace(/\+/g, "-").replace(/\//g, "_"));
  }
  // The longest first, so no shorter form cuts into a longer one.
  return [...forms]
    .filter((f) => f.length >= minEncodedChars)
    .sort((a, b) => b.length - a.length)
    .map((f) => escapePattern(f) + "=*");
}

/**
 * The text with every occurrence of the key masked: an answer may echo the request, and a server
 * may echo it in another case, without its separators or grouped anew, so the key's letters and
 * digits are matched in order, in any case, with any separators between them. Its hex and base64
 * forms (of the key as typed, without separators, in upper or lower case) are masked in any case.
 */
export function redactKey(text: string, key: string): string {
  if (key === "") return text;
  const forms = encodedPatterns(key);
  const encoded =
    forms.length === 0 ? text : text.replace(new RegExp(forms.join("|"), "gi"), keyMask);
  // Only letters and digits are left, so they need no escaping in the pattern.
  const chars = Array.from(key.replace(keySeparator, ""));
  if (chars.length === 0) return encoded.split(key).join(keyMask);
  return encoded.replace(new RegExp(chars.join(keyGap), "giu"), keyMask);
}

function tooLarge(maxBytes: number): BoardApiError {
  return new BoardApiError(`The board API's answer is larger than ${maxBytes / 1024} KiB`);
}

/**
 * The answer's body as text, read as a stream so that no more than `maxBytes` are ever held: past
 * them the read stops, the rest is dropped, and the request fails as a general error.
 */
async function readCapped(res: Response, maxBytes: number): Promise<string> {
  const declared = Number(res.headers.get("content-length") ?? NaN);
  if (declared > maxBytes) {
    void res.body?.cancel().catch(() => {});
    throw tooLarge(maxBytes);
  }
  if (res.body === null) return "";
  const reader = res.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      void reader.cancel().catch(() => {});
      throw tooLarge(maxBytes);
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  return String(err);
}

/**
 * Sends one request and answers its parsed JSON (an unparsable or empty body counts as {}).
 * Fails with `InvalidKeyError` on 401, and otherwise with a `BoardApiError`.
 */
export async function boardRequest(
  key: string,
  path: string,
  body?: unknown,
  opts: RequestOptions = {},
): Promise<unknown> {
  const doFetch = opts.fetch ?? globalThis.fetch.bind(globalThis);
  const timeoutMs = opts.timeoutMs ?? requestTimeoutMs;
  // No cache either way: a cached answer would be the key's echo on disk, or another key's answer.
  // Never after a redirect: the key would go along to wherever the answer points.
  const init: RequestInit = { credentials: "omit", cache: "no-store", redirect: "error" };
  if (body === undefined) {
    init.method = "GET";
    init.headers = { "X-Board-Key": key };
  } else {
    init.method = "POST";
    init.headers = { "X-Board-Key": key, "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  const abort = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    abort.abort();
  }, timeoutMs);
  init.signal = abort.signal;
  try {
    let res: Response;
    try {
      res = await doFetch((opts.base ?? apiBase) + path, init);
    } catch (err) {
      throw new BoardApiError(redactKey(errorText(err), key));
    }
    if (res.status === 401) {
      // The body is not read; drop it so the connection can be reused.
      void res.body?.cancel().catch(() => {});
      throw new InvalidKeyError();
    }
    let parsed: unknown = {};
    let text: string;
    try {
      text = await readCapped(res, opts.maxBytes ?? maxAnswerBytes);
    } catch (err) {
      // A cancelled reader alone may leave the web view's load running; the abort ends it.
      abort.abort();
      if (err instanceof BoardApiError) throw err;
      throw new BoardApiError(redactKey(errorText(err), key));
    }
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = {};
    }
    if (res.status < 200 || res.status > 299) {
      // An `error` that is not text is treated as absent, as every text field of an answer is.
      const e = isRecord(parsed) ? parsed.error : undefined;
      const message = typeof e === "string" ? e : `Something went wrong (${res.status})`;
      throw new BoardApiError(redactKey(message, key));
    }
    return parsed;
  } catch (err) {
    if (timedOut && !(err instanceof InvalidKeyError)) {
      throw new BoardApiError(`No answer from the board API within ${timeoutMs / 1000} s`);
    }
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

function classIdOf(value: unknown): ClassId | undefined {
  return typeof value === "string" || typeof value === "number" ? value : undefined;
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/**
 * One class of an answer, or nothing for an entry that is no class: not a record, or without an
 * id that could be sent back. A grade or section that is not text counts as absent (it cannot be
 * chosen), a count that is not a number as none.
 */
function toClassInfo(entry: unknown): ClassInfo | undefined {
  if (!isRecord(entry)) return undefined;
  const id = classIdOf(entry.id);
  if (id === undefined) return undefined;
  const count = entry.studentCount;
  return {
    id,
    grade: textOf(entry.grade),
    section: textOf(entry.section),
    studentCount: typeof count === "number" ? count : 0,
  };
}

/**
 * The `BoardInfo` of an answer, checked where it enters: an answer without a class list is refused
 * as a general error; entries that are no class are dropped; a school name that is not text counts
 * as absent, a class id that is neither text nor a number as none.
 */
function toBoardInfo(answer: unknown): BoardInfo {
  if (!isRecord(answer) || !Array.isArray(answer.classes)) {
    throw new BoardApiError("The board API's answer holds no class list");
  }
  const classes: ClassInfo[] = [];
  for (const entry of answer.classes as unknown[]) {
    const c = toClassInfo(entry);
    if (c) classes.push(c);
  }
  return {
    schoolName: textOf(answer.schoolName),
    classId: classIdOf(answer.classId) ?? null,
    classes,
  };
}

/** GET /v2/board/me: the school and classes of the key. */
export async function fetchBoardInfo(key: string, opts: RequestOptions = {}): Promise<BoardInfo> {
  return toBoardInfo(await boardRequest(key, "/v2/board/me", undefined, opts));
}

/** POST /v2/board/link: ties the key to one class. */
export function linkClass(
  key: string,
  classId: ClassId,
  opts: RequestOptions = {},
): Promise<unknown> {
  return boardRequest(key, "/v2/board/link", { classId }, opts);
}

/**
 * Sends the note's whole log in batches, each after the one before was accepted. Answers the `t`
 * of the last entry sent, or null for an empty log; fails at the first refused batch. `onBatch`
 * hears of every accepted batch at once, so a caller can drop it even when a later one fails: on a
 * network that refuses every few requests, a long log would otherwise never get through.
 */
export async function sendPageLog(
  key: string,
  page: Pick<Page, "id" | "log">,
  opts: RequestOptions = {},
  onBatch?: (events: InkLogEntry[]) => void,
): Promise<number | null> {
  const log = page.log ?? [];
  const now = opts.now ?? Date.now;
  let last: number | null = null;
  for (let at = 0; at < log.length; at += inkBatchSize) {
    const events = log.slice(at, at + inkBatchSize);
    const batch: InkBatch = { pageId: page.id, events, sentAt: now() };
    await boardRequest(key, "/v2/board/ink", batch, opts);
    last = events[events.length - 1]!.t;
    onBatch?.(events);
  }
  return last;
}

// ---- classes -----------------------------------------------------------------------------------

// One leading word, then the blanks after it; the longer spellings first so "std." wins over "std".
const gradeWord = /^\s*(?:standard|grade|class|std\.|std)\s*/i;
const sectionWord = /^\s*(?:division|section|div\.|div)\s*/i;

function strip(text: unknown, word: RegExp): string {
  if (typeof text !== "string") return "";
  return text.replace(word, "").trim().toUpperCase();
}

/** "Std. 5" → "5", "Grade 3a" → "3A". */
export function normalizeGrade(grade: unknown): string {
  return strip(grade, gradeWord);
}

/** "Division B" → "B", "div. c" → "C". */
export function normalizeSection(section: unknown): string {
  return strip(section, sectionWord);
}

const collator = new Intl.Collator(undefined, { numeric: true });

/** Natural order: 2 before 10, 9A before 10A. */
export function compareNatural(a: string, b: string): number {
  return collator.compare(a, b);
}

/** The class of that grade and section with the most students; the first listed on a tie. */
export function findClass(
  classes: readonly ClassInfo[],
  grade: string,
  section: string,
): ClassInfo | undefined {
  let best: ClassInfo | undefined;
  for (const c of classes) {
    if (normalizeGrade(c.grade) !== grade || normalizeSection(c.section) !== section) continue;
    if (best === undefined || c.studentCount > best.studentCount) best = c;
  }
  return best;
}
