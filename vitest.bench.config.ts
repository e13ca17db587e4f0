import { defineConfig } from "vitest/config";
import { webDefines } from "./build-settings.ts";

// Benchmarks under bench/: run with `npx vitest bench --run --config vitest.bench.config.ts`.
export default defineConfig({
  define: webDefines(),
  test: {
    include: [],
    benchmark: { include: ["bench/**/*.bench.ts"] },
    environment: "node",
  },
});
