// A stand-in for the host's bridge in the update tests, installed as an init script: a one-note
// board past the setup screen, answers from window.__answers ("never" never settles, { error }
// refuses with that text), and every call recorded with the page's clock.
import type { Page } from "playwright-core";

export interface BridgeCall {
  name: string;
  args: Record<string, unknown>;
  at: number;
}

type BridgeWindow = {
  __calls: BridgeCall[];
  __answers: Record<string, unknown>;
  __INKORA__: unknown;
};

/** The init script; `answers` are what the bridge answers from the page's start. */
export const fakeUpdateBridge = (answers: Record<string, unknown>) => {
  const w = window as unknown as BridgeWindow;
  w.__calls = [];
  w.__answers = answers;
  const doc = {
    version: 1,
    theme: "light",
    current: 0,
    setupSkipped: true,
    pages: [{ id: "p1", background: "grid", items: [] }],
  };
  w.__INKORA__ = {
    windowLabel: "main",
    invoke(name: string, args: Record<string, unknown> = {}) {
      w.__calls.push({ name, args, at: Date.now() });
      if (name === "load_boards") return Promise.resolve(JSON.stringify(doc));
      if (name === "save_boards") return Promise.resolve(null);
      const a = w.__answers[name];
      if (a === "never") return new Promise(() => {});
      if (typeof a === "object" && a !== null && "error" in a) {
        return Promise.reject((a as { error: string }).error);
      }
      return Promise.resolve(a ?? null);
    },
  };
};

/** The calls of that name so far, in order. */
export const bridgeCalls = (page: Page, name: string): Promise<BridgeCall[]> =>
  page.evaluate(
    (n) => (window as unknown as BridgeWindow).__calls.filter((c) => c.name === n),
    name,
  );

/** Replaces every answer. */
export const setAnswers = (page: Page, answers: Record<string, unknown>) =>
  page.evaluate((a) => ((window as unknown as BridgeWindow).__answers = a), answers);

/** Sets one answer. */
export const setAnswer = (page: Page, name: string, value: unknown) =>
  page.evaluate(([n, v]) => ((window as unknown as BridgeWindow).__answers[n as string] = v), [
    name,
    value,
  ] as const);
