import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The shell serves exactly index.html, one script, one stylesheet and favicon.png from its embedded
// table, so the bundle must not split into chunks or inline assets into extra files.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
});
