// A test-only build, never into dist: the media views as one script (and its style sheet) that an
// end-to-end check loads into a plain page or into the program's own page.
import { resolve } from 'node:path';
import { defineConfig, type UserConfig } from 'vite';
import base from '../vite.config.js';

// Tests pass --outDir (a folder of their own run); this is where a build without it goes.
export const MEDIA_PAGE_OUT = resolve(import.meta.dirname, '../../test-output/ui-media');

export default defineConfig((env) => {
  const shared = (typeof base === 'function' ? base(env) : base) as UserConfig;
  return {
    ...shared,
    publicDir: false,
    build: {
      outDir: MEDIA_PAGE_OUT,
      emptyOutDir: true,
      // The program's web view is Qt 6.4's Chromium 102.
      target: 'chrome102',
      cssTarget: 'chrome102',
      rollupOptions: {
        input: resolve(import.meta.dirname, 'mediaPage.tsx'),
        output: {
          format: 'iife',
          entryFileNames: 'media-page.js',
          assetFileNames: 'media-page.[ext]',
        },
      },
    },
  };
});
