import { defineConfig } from "vitest/config";
import { webDefines } from "./build-settings.ts";

export default defineConfig({
  define: webDefines(),
  test: {
    include: ["tests/web/**/*.test.ts", "tests/web/**/*.test.tsx", "tests/shell/**/*.test.ts"],
    environment: "node",
    // Heavy cases (large boards, property runs) take seconds alone and several times that on a small
    // busy machine; none of them measures time.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
