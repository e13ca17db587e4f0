// The page's modules as a reader finds them: one module of each name, each exported constant
// defined in one place (a value changed there is the value the page uses), and no export typed
// as possibly absent while it is always given, which only leaves callers dead branches.
import { readdirSync, readFileSync } from "node:fs";
import { basename, join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const WEB = join(__dirname, "../../web");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !e.name.endsWith(".d.ts") ? [path] : [];
  });
}

const files = sources(WEB);
const byName = (pick: (path: string, text: string) => string[]) => {
  const seen = new Map<string, string[]>();
  for (const path of files) {
    for (const name of pick(path, readFileSync(path, "utf8"))) {
      seen.set(name, [...(seen.get(name) ?? []), relative(WEB, path)]);
    }
  }
  return [...seen].filter(([, where]) => where.length > 1).map(([n, where]) => `${n}: ${where}`);
};

describe("the page's modules", () => {
  it("have a name each", () => {
    expect(byName((path) => [basename(path).replace(/\.tsx?$/, "")])).toEqual([]);
  });

  it("define each exported constant once", () => {
    expect(
      byName((_, text) => [...text.matchAll(/^export const (\w+)/gm)].map((m) => m[1]!)),
    ).toEqual([]);
  });

  it("type nothing as possibly absent that they always give", () => {
    const slots = files.flatMap((path) =>
      [
        ...readFileSync(path, "utf8").matchAll(
          /^export const (\w+): [^=]*\| null = (?!null\b)\w/gm,
        ),
      ].map((m) => `${m[1]}: ${relative(WEB, path)}`),
    );
    expect(slots).toEqual([]);
  });

  it("keep the pure ones off the host: the document gets the host's store handed in", () => {
    const reaching = files
      .filter((path) => relative(WEB, path).startsWith("document"))
      .filter((path) => /from "\.\.\/host\//.test(readFileSync(path, "utf8")))
      .map((path) => relative(WEB, path));
    expect(reaching).toEqual([]);
  });
});
