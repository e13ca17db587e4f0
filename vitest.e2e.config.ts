import { defineConfig } from "vitest/config";
import { webDefines } from "./build-settings.ts";

// Real-browser and real-window tests: one file at a time, with timeouts sized for a 2-core machine that
// another test run shares; a passing case ends as soon as its work does.
export default defineConfig({
  define: webDefines(),
  test: {
    include: ["tests/e2e/**/*.test.ts", "tests/functional/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 180_000,
  },
});
