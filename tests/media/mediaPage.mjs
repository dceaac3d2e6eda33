// The test page of the media views (ui/e2e/mediaPage.tsx) as one script in test-output/ui-media.
// Under ctest the media.page fixture builds it once; a suite run by hand builds it when missing.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { ui } from '../../ui/e2e/harness.mjs';

export const MEDIA_PAGE_DIR = resolve(ui, '../test-output/ui-media');

/** Builds the page's script. */
export function buildMediaPage() {
  execFileSync(
    join(ui, 'node_modules/.bin/vite'),
    ['build', '--config', 'e2e/vite.media.config.ts', '--logLevel', 'error'],
    {
      cwd: ui,
      stdio: 'inherit',
      env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' },
    },
  );
}

/** The path of the page's script, built first when missing. */
export function mediaPageScript() {
  const script = join(MEDIA_PAGE_DIR, 'media-page.js');
  if (!existsSync(script)) buildMediaPage();
  return script;
}

if (process.argv[1] && resolve(process.argv[1]) === resolve(import.meta.filename)) buildMediaPage();
