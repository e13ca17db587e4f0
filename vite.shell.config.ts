import { defineConfig } from "vite";

// The shell's page scripts, built after the page (whose build empties dist): each one file that
// the host embeds apart from what it serves and injects at document start.
export default defineConfig({
  publicDir: false,
  build: {
    outDir: "dist/userscripts",
    emptyOutDir: false,
    target: "es2022",
    lib: {
      entry: "shell/js/bridge-page.ts",
      formats: ["iife"],
      name: "inkoraBridge",
      fileName: () => "bridge.js",
    },
  },
});
