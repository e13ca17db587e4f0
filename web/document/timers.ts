// Timers as the app hands them in: the document's modules use no timers of the page's own.

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}
