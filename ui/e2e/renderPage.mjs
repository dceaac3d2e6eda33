// The page built for the rendering checks and benchmark (ui/render-test.html, never in dist).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { output, settings, ui } from './harness.mjs';

export const renderPageFolder = join(output, 'ui-render');

/** The embedded players' hosts: the only frames a message may hold. */
export const PLAYER_HOSTS = [
  settings.videoPlayerHost,
  settings.liveStreamPlayerHost,
  settings.shortVideoPlayerHost,
  settings.liveStream2PlayerHost,
];

/** Builds the page (a production build) into test-output/ui-render and answers the folder. */
export function buildRenderPage() {
  execFileSync(
    join(ui, 'node_modules/.bin/vite'),
    ['build', '--mode', 'render', '--logLevel', 'warn'],
    { cwd: ui, stdio: 'inherit' },
  );
  return renderPageFolder;
}
