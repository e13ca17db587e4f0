import { defineConfig } from "vitest/config";
import { webDefines } from "./build-settings.ts";

// Real-browser and real-window tests: one file at a time, generous timeouts.
export default defineConfig({
  define: webDefines(),
  test: {
    include: ["tests/e2e/**/*.test.ts", "tests/functional/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
