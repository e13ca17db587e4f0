// The board document: its records, identifiers, defaults and the reading of stored text.
// Stored documents are taken as they are (unknown keys and odd values included), so every reader
// goes through `isDrawableItem`, `pageItems` and `drawTheme` and skips what it cannot use.

import { isPackedPoints, packPoints, POINT_STRIDE, StrokePoints, toTriples } from "./points";
import { markedList, takePointLists } from "./pointsText";

/** A world point [x, y]. */
export type Point = [number, number];

export type Theme = "light" | "chalk";
export type Background = "plain" | "grid" | "dots" | "lines";
type Unit = "cm" | "mm" | "m" | "in" | "units";

/** The two-point catalogue kinds, in catalogue order. */
export const twoPointKinds = [
  "line",
  "arrow",
  "doubleArrow",
  "ruler",
  "rect",
  "square",
  "circle",
  "ellipse",
  "triangle",
  "rightTriangle",
  "parallelogram",
  "rhombus",
  "trapezium",
  "pentagon",
  "hexagon",
  "octagon",
  "semicircle",
  "cube",
  "cuboid",
  "cylinder",
  "cone",
  "sphere",
  "hemisphere",
  "pyramid",
  "axes",
  "numberLine",
] as const;

type ShapeKind = (typeof twoPointKinds)[number];
/** Every kind of the shape catalogue: the two-point kinds and `angle`. */
export type CatalogueKind = ShapeKind | "angle";

export interface StrokeItem {
  id: string;
  kind: "pen" | "highlighter";
  color: string;
  size: number;
  pen: boolean;
  /** Stored as a list of [x, y, pressure]; held packed (see `storedItem`). */
  points: StrokePoints;
}

export interface EraseItem {
  id: string;
  kind: "erase";
  size: number;
  points: Point[];
}

export interface ShapeItem {
  id: string;
  kind: ShapeKind;
  color: string;
  size: number;
  a: Point;
  b: Point;
}

export interface AngleItem {
  id: string;
  kind: "angle";
  color: string;
  size: number;
  v: Point;
  a: Point;
  b: Point;
}

export interface PolygonItem {
  id: string;
  kind: "polygon";
  color: string;
  size: number;
  pts: Point[];
}

export interface ImageItem {
  id: string;
  kind: "image";
  src: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Item = StrokeItem | EraseItem | ShapeItem | AngleItem | PolygonItem | ImageItem;

/** A stroke as the board's text holds it: its points a list of [x, y, pressure]. */
export type StoredStroke = Omit<StrokeItem, "points"> & { points: number[][] };
/** An item as the board's text holds it, before `storedItem` takes it in. */
export type StoredItem = Exclude<Item, StrokeItem> | StoredStroke;

export interface InkLogEntry {
  t: number;
  add: Item[];
  del: string[];
}

export interface Page {
  id: string;
  background: Background;
  /** Drawing order. A stored list may hold records that fail `isDrawableItem`; keep them, skip them. */
  items: Item[];
  log?: InkLogEntry[];
}

export interface MeasureSettings {
  show: boolean;
  unit: Unit;
}

export interface BoardLink {
  key: string;
  classId: string | number;
  label: string;
  schoolName: string;
}

export interface BoardDocument {
  version: 1;
  theme: Theme;
  current: number;
  pages: Page[];
  board?: BoardLink;
  setupSkipped?: boolean;
  measure?: MeasureSettings;
  deleted?: Page[];
}

const twoPointKindSet: ReadonlySet<string> = new Set(twoPointKinds);

export function isStrokeItem(item: Item): item is StrokeItem {
  return item.kind === "pen" || item.kind === "highlighter";
}

// ---- drawable items ------------------------------------------------------------------------

/** A plain record: an object that is neither null nor a list. */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isNum(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function isPointOf(value: unknown, length: number): boolean {
  if (!Array.isArray(value) || value.length < length) return false;
  for (let i = 0; i < length; i++) if (!isNum(value[i])) return false;
  return true;
}

function isPointList(value: unknown, length: number, min: number): boolean {
  if (!Array.isArray(value) || value.length < min) return false;
  for (const p of value) if (!isPointOf(p, length)) return false;
  return true;
}

// A polygon needs three corners to be closed.
const MIN_POLYGON_CORNERS = 3;

// A line width below zero has no drawing (the canvas throws on a negative dot radius).
function isSize(value: unknown): boolean {
  return isNum(value) && value >= 0;
}

function checkItem(v: Record<string, unknown>): boolean {
  if (typeof v.id !== "string" || typeof v.kind !== "string") return false;
  const kind = v.kind;
  if (kind === "image") {
    return typeof v.src === "string" && isNum(v.x) && isNum(v.y) && isNum(v.w) && isNum(v.h);
  }
  if (kind === "erase") return isSize(v.size) && isPointList(v.points, 2, 1);
  if (typeof v.color !== "string" || !isSize(v.size)) return false;
  if (kind === "pen" || kind === "highlighter") {
    return typeof v.pen === "boolean" && isPackedPoints(v.points);
  }
  if (kind === "angle") return isPointOf(v.v, 2) && isPointOf(v.a, 2) && isPointOf(v.b, 2);
  if (kind === "polygon") return isPointList(v.pts, 2, MIN_POLYGON_CORNERS);
  if (twoPointKindSet.has(kind)) return isPointOf(v.a, 2) && isPointOf(v.b, 2);
  return false;
}

// Items are never changed once committed, so the answer can be kept per record.
const drawableCache = new WeakMap<object, boolean>();

/**
 * True when the value has the keys and value types of its kind's record (finite numbers, a size
 * of at least 0, points of two or three numbers, at least one point). An unknown kind is not
 * drawable.
 */
export function isDrawableItem(value: unknown): value is Item {
  if (!isRecord(value)) return false;
  const known = drawableCache.get(value);
  if (known !== undefined) return known;
  const ok = checkItem(value);
  drawableCache.set(value, ok);
  return ok;
}

/**
 * A stored record as an item: a stroke's list of [x, y, pressure] becomes packed points, in place
 * (the record comes fresh from the parser and nothing else holds it), as does a stroke whose
 * points arrive already packed as one Float64Array (from a worker that parsed the text). Any
 * other record, and a stroke whose points are neither, is left as it is. Every stored item goes
 * through here before the page uses it.
 */
export function storedItem(value: unknown): unknown {
  if (!isRecord(value) || (value.kind !== "pen" && value.kind !== "highlighter")) return value;
  const points = value.points;
  if (points instanceof Float64Array && points.length > 0 && points.length % POINT_STRIDE === 0) {
    value.points = new StrokePoints(points);
  } else if (isPointList(points, POINT_STRIDE, 1)) {
    value.points = packPoints(points as number[][]);
  }
  return value;
}

function storedList(list: unknown): void {
  if (!Array.isArray(list)) return;
  for (let i = 0; i < list.length; i++) list[i] = storedItem(list[i]);
}

/** A stored note's items and the items of its ink log, as `storedItem` takes them. */
export function storedPage(page: unknown): void {
  if (!isRecord(page)) return;
  storedList(page.items);
  if (!Array.isArray(page.log)) return;
  for (const entry of page.log) if (isRecord(entry)) storedList(entry.add);
}

const NO_ITEMS: Item[] = Object.freeze([]) as unknown as Item[];

/** A note's stored item list, or an empty list when the note or its `items` is unusable. */
export function pageItems(page: unknown): Item[] {
  if (!isRecord(page) || !Array.isArray(page.items)) return NO_ITEMS;
  return page.items as Item[];
}

/** A note's items that can be drawn, in drawing order. */
export function drawableItems(page: unknown): Item[] {
  const items = pageItems(page);
  const all: unknown[] = items;
  return all.every(isDrawableItem) ? items : all.filter(isDrawableItem);
}

/**
 * True when the document holds a classroom link. A stored `board` that is no record (null, a
 * text) links to nothing: it counts as absent, so the setup screen can link the board again.
 */
export function isLinked(doc: { board?: unknown } | null | undefined): boolean {
  return isRecord(doc?.board);
}

/** The theme to draw with: a stored theme other than `chalk` draws as `light`. */
export function drawTheme(doc: { theme?: unknown } | null | undefined): Theme {
  return doc?.theme === "chalk" ? "chalk" : "light";
}

const backgroundSet: ReadonlySet<string> = new Set(["plain", "grid", "dots", "lines"]);

/** The background a note is drawn with: a stored value other than the four draws as `lines`. */
export function shownBackground(value: unknown): Background {
  return typeof value === "string" && backgroundSet.has(value) ? (value as Background) : "lines";
}

/** The measurement settings with the defaults filled in. */
export function measureSettings(doc: { measure?: unknown } | null | undefined): MeasureSettings {
  const m = isRecord(doc?.measure) ? doc.measure : {};
  return {
    show: m.show === true,
    unit: typeof m.unit === "string" ? (m.unit as Unit) : "cm",
  };
}

// ---- identifiers and defaults --------------------------------------------------------------

// Random digits kept from the fraction, and time digits appended, of an identifier.
const ID_RANDOM_DIGITS = 8;
const ID_TIME_DIGITS = 4;

/** Up to 8 base-36 digits of a random fraction followed by the last 4 of the clock in ms. */
export function newId(): string {
  const random = Math.random()
    .toString(36)
    .slice(2, 2 + ID_RANDOM_DIGITS);
  return random + Date.now().toString(36).slice(-ID_TIME_DIGITS);
}

export function newPage(background: Background = "plain"): Page {
  return { id: newId(), background, items: [] };
}

export function newDocument(): BoardDocument {
  return { version: 1, theme: "light", current: 0, pages: [newPage()] };
}

// ---- parsing ---------------------------------------------------------------------------------

/** The script environment's 32-bit signed conversion; anything it cannot convert gives 0. */
function toInt32(value: unknown): number {
  try {
    return Number(value) | 0;
  } catch {
    // An object whose conversion hooks are not callable.
    return 0;
  }
}

/**
 * The deepest nesting of lists and records the host's board file takes (the 128th level is
 * refused there): a deeper document could be drawn on but never saved.
 */
const MAX_NESTING = 127;

// Puts the lists taken from the text back where their markers stand: a stroke's as its packed
// points, any other record's as the plain list it was.
function placeLists(v: unknown, lists: readonly Float64Array[]): void {
  if (typeof v !== "object" || v === null) return;
  if (Array.isArray(v)) {
    for (const e of v) placeLists(e, lists);
    return;
  }
  const r = v as Record<string, unknown>;
  for (const key of Object.keys(r)) {
    const list = key === "points" ? markedList(r[key], lists) : undefined;
    if (!list) {
      placeLists(r[key], lists);
      continue;
    }
    const points = new StrokePoints(list);
    r[key] = r.kind === "pen" || r.kind === "highlighter" ? points : toTriples(points);
  }
}

/**
 * Reads a stored document text. Checks `version` (the number 1), `pages` (a non-empty list) and
 * `current` (converted and clamped), and refuses a text nested deeper than the host would save;
 * the parsed object itself is the document, its strokes' points packed (`storedItem`).
 */
export function parseDocument(text?: string | null): BoardDocument | undefined {
  if (!text) return undefined;
  const taken = takePointLists(text, MAX_NESTING);
  if (!taken) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(taken.text);
  } catch {
    return undefined;
  }
  if (!isRecord(value) || value.version !== 1) return undefined;
  const pages = value.pages;
  if (!Array.isArray(pages) || pages.length === 0) return undefined;
  const current = toInt32(value.current);
  value.current = Math.min(Math.max(current, 0), pages.length - 1);
  if (taken.lists.length > 0) placeLists(value, taken.lists);
  for (const p of pages) storedPage(p);
  if (Array.isArray(value.deleted)) for (const p of value.deleted) storedPage(p);
  return value as unknown as BoardDocument;
}
