import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The shell serves every file of the built page from its embedded table: index.html, the small entry
// script with its stylesheet, the interface's chunk that the entry imports after the first paint, and
// favicon.png. Assets are never inlined.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
