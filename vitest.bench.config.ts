import { defineConfig } from "vitest/config";

// Benchmarks under bench/: run with `npx vitest bench --run --config vitest.bench.config.ts`.
export default defineConfig({
  test: {
    include: [],
    benchmark: { include: ["bench/**/*.bench.ts"] },
    environment: "node",
  },
});
