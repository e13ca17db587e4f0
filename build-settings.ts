// Build settings the page shares with the host build: read from the environment (the Makefile
// passes what it gives CMake), or else the default that CMakeLists.txt sets.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

function cmakeDefault(name: string): string {
  const file = fileURLToPath(new URL("./CMakeLists.txt", import.meta.url));
  const text = readFileSync(file, "utf8");
  const m = new RegExp(`set\\(${name} "([^"]*)"`).exec(text);
  if (!m) throw new Error(`CMakeLists.txt sets no ${name}`);
  return m[1]!;
}

/** The production board API host, as the content security policy of the host names it. */
export function apiHost(): string {
  return process.env.INKORA_API_HOST || cmakeDefault("INKORA_API_HOST");
}

/** The development board API host: a build whose API host is this one reads dev manifests. */
export function devApiHost(): string {
  return process.env.INKORA_DEV_API_HOST || cmakeDefault("INKORA_DEV_API_HOST");
}

/** The compile-time constants of the page's sources. */
export function webDefines(): Record<string, string> {
  return {
    __INKORA_API_HOST__: JSON.stringify(apiHost()),
    __INKORA_DEV_API_HOST__: JSON.stringify(devApiHost()),
  };
}
