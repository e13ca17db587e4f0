import { defineConfig } from "vite";

// The shell's page scripts, built after the page (whose build empties dist): each one file that
// the host embeds apart from what it serves and injects at document start. One a build, named
// by the mode (`--mode bridge`, `--mode opener`), as a script of that form has a single entry.
export default defineConfig(({ mode }) => ({
  publicDir: false,
  build: {
    outDir: "dist/userscripts",
    emptyOutDir: false,
    target: "es2022",
    lib: {
      entry: `shell/js/${mode}-page.ts`,
      formats: ["iife"],
      name: `inkora_${mode}`,
      fileName: () => `${mode}.js`,
    },
  },
}));
