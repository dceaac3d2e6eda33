import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The interface reads the same build settings file as the host; KOLVANE_SETTING_<key> in the
// environment overrides a key, as -DKOLVANE_SETTING_<key> does for CMake.
function buildSettings(): Record<string, unknown> {
  const file = resolve(import.meta.dirname, '../manifest/settings.json');
  const all = JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>;
  delete all.comment;
  for (const key of Object.keys(all)) {
    const override = process.env[`KOLVANE_SETTING_${key}`];
    if (override !== undefined && typeof all[key] === 'string') all[key] = override;
  }
  return all;
}

// Pages built only for end-to-end checks and benchmarks, by mode; they never go into dist.
const TEST_PAGES: Record<string, string> = {
  gallery: 'e2e/gallery.html',
  render: 'render-test.html',
  voice: 'e2e/voicePage.html',
};

export default defineConfig(({ mode }) => ({
  plugins: [react()],
  base: '/',
  define: {
    __KOLVANE_BUILD_SETTINGS__: JSON.stringify(buildSettings()),
  },
  build: {
    // The program's web view is Qt 6.4's Chromium 102: nothing newer may reach the built files.
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: Object.hasOwn(TEST_PAGES, mode)
      ? resolve(import.meta.dirname, `../test-output/ui-${mode}`)
      : 'dist',
    emptyOutDir: true,
    // The host serves these from its own files, never over a network, and the heavy
    // recording encoder is already loaded on demand; a big chunk costs no download.
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      input: resolve(
        import.meta.dirname,
        Object.hasOwn(TEST_PAGES, mode) ? TEST_PAGES[mode] : 'index.html',
      ),
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules', 'dist'],
    setupFiles: ['./core/testing/setup.ts'],
    // Worker threads start and tear down jsdom files with less work than child processes
    // (about a tenth less CPU for the whole suite).
    pool: 'threads',
    // CI runs this beside the browser suites; a slow worker is not a failed test.
    testTimeout: 20000,
  },
}));
