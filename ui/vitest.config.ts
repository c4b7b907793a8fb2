import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config";
import { CASE_MS } from "./tests/bounds";

// A case's bound is a quiet machine's figure stretched by HARBORLITE_TEST_PATIENCE, as every other
// test's; the few slow cases name a longer one of their own (tests/bounds.ts).
export default mergeConfig(
  viteConfig,
  defineConfig({ test: { testTimeout: CASE_MS, hookTimeout: CASE_MS, setupFiles: ["tests/patience_note.ts"] } }),
);
