import { defineConfig } from "vitest/config";
import { webDefines } from "./build-settings.ts";

export default defineConfig({
  define: webDefines(),
  test: {
    include: ["tests/web/**/*.test.ts", "tests/web/**/*.test.tsx"],
    environment: "node",
  },
});
