import { defineConfig } from "vite";
import { webDefines } from "./build-settings.ts";

// The built files are embedded into the host; their names are what the page and the asset table use.
export default defineConfig({
  root: "web",
  base: "/",
  publicDir: "public",
  define: webDefines(),
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
  },
  server: { port: 1420, strictPort: true },
});
