// The test page of the media views (ui/e2e/mediaPage.tsx) as one script in test-output/ui-media,
// and its opening in Chromium or in the program. Under ctest the media.page fixture builds it
// once; a suite run by hand builds it when missing (`node tests/media/mediaPage.mjs` rebuilds it).
import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  cpSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { scramble, ui } from '../../ui/e2e/harness.mjs';
import { serveFolder } from '../../ui/e2e/serveFolder.mjs';
import { SYSTEM_TEXT_CHANNEL_ID } from '../server/ids.js';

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

/**
 * Opens the page in Debian Chromium (an `startE2E()` harness) as `username`, holding the Drive
 * access token `accessToken` as the session stores it. Answers the page and a clean-up.
 */
export async function openMediaPage(e2e, username, accessToken) {
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-media-page-'));
  copyFileSync(mediaPageScript(), join(folder, 'media-page.js'));
  // The workers the views start (image shrinking, the recorder's encoder) are files of their own.
  const assets = join(MEDIA_PAGE_DIR, 'assets');
  if (existsSync(assets)) cpSync(assets, join(folder, 'assets'), { recursive: true });
  writeFileSync(
    join(folder, 'index.html'),
    '<!doctype html><html><head><meta charset="utf-8"></head>' +
      '<body><script src="/media-page.js"></script></body></html>',
  );
  const server = await serveFolder(folder);
  const stored = scramble(accessToken, `e2e-device-${username}`);
  const page = await e2e.client(username, {
    url: `${server.url}/`,
    initScripts: [[(t) => localStorage.setItem('google_access_token', t), stored]],
  });
  await page.waitForFunction(() => window.__mediaPage);
  return {
    page,
    close() {
      server.server.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** Loads the page into the running program's own page, holding the Drive token `accessToken`. */
export async function showMediaPageInProgram(host, accessToken) {
  const device = (await host.invoke('get_device_id')).value;
  await host.evaluate(`(localStorage.setItem('device_id', ${JSON.stringify(device)}),
    localStorage.setItem('google_access_token', ${JSON.stringify(scramble(accessToken, device))}),
    true)`);
  const loaded = await host.send('Runtime.evaluate', {
    expression: readFileSync(mediaPageScript(), 'utf8'),
  });
  if (loaded.exceptionDetails) throw new Error(JSON.stringify(loaded.exceptionDetails));
  await host.waitFor('Boolean(window.__mediaPage)');
}

/** The preview an upload computes for `bytes` (an image, or a video's poster), made in `page`. */
export function previewIn(page, bytes, kind = 'image') {
  return page.evaluate(
    async ([b64, k]) => {
      const blob = new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]);
      const p = window.__mediaPage;
      return k === 'video' ? p.captureVideoPoster(blob) : p.makeImagePreview(blob);
    },
    [bytes.toString('base64'), kind],
  );
}

/**
 * Stores a file on the sender's drive of the stand-in and posts it as a message of the system
 * channel from `sender` (a signed-in connection); answers the file and the message id.
 */
export async function postAttachment(
  standIn,
  sender,
  { owner, name, mimeType, bytes, type, readableByLink = true, preview, link, width, height },
) {
  const file = standIn.drive.addFile({ owner, name, mimeType, bytes, readableByLink });
  const { id } = await sender.ack('chat-message', {
    roomId: SYSTEM_TEXT_CHANNEL_ID,
    id: Date.now(),
    text: '',
    type,
    fileData: {
      name,
      size: bytes.length,
      hash: file.id,
      preview: preview?.preview ?? '',
      link: link ?? standIn.drive.linkFor(file.id),
      compressedLink: '',
      width: width ?? preview?.width,
      height: height ?? preview?.height,
      cloudOwner: owner,
    },
    timestamp: String(Date.now()),
  });
  return { file, id };
}
