import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The stylesheet the static frame of index.html draws with goes into index.html itself: the first paint
// then waits for no request but the page's own.
function inlineEntryStylesheet(): Plugin {
  return {
    name: "harborlite-inline-entry-stylesheet",
    apply: "build",
    enforce: "post",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        const bundle = context.bundle;
        if (!bundle) return html;
        return html.replace(/<link rel="stylesheet"[^>]*href="\/([^"]+\.css)"[^>]*>/g, (link, fileName: string) => {
          const asset = bundle[fileName];
          if (!asset || asset.type !== "asset") return link;
          delete bundle[fileName];
          return `<style>${String(asset.source)}</style>`;
        });
      },
    },
  };
}

// The shell serves every file of the built page from its embedded table: index.html with the
// stylesheet, the small entry script, the interface's chunk that the entry imports once the frame is
// on screen, and favicon.png. Assets are never inlined.
export default defineConfig({
  plugins: [react(), inlineEntryStylesheet()],
  base: "/",
  build: {
    outDir: "dist",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
