// Uploads in the real program under Xvfb against the stand-in's chat server and Drive: a dropped
// GIF over 1 MiB goes through the host's own compress_gif, Bob's token reads what was stored
// byte for byte through the media scheme (and a private file not at all), and a voice message
// recorded from the fake microphone the host grants arrives as MP3 (converted in Qt's engine).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { SYSTEM_TEXT_CHANNEL_ID } from '../server/ids.js';
import { startHost } from '../shell/host_process.mjs';
import { signIn, standInEnv, WAIT_MS } from '../app/program_support.mjs';
import { startStandIn } from '../server/server.js';

const exe = process.env.KOLVANE_EXE;
let standIn;
let host;
let work;

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const stored = (test) => [...standIn.drive.files.values()].find(test);

/** What the program's page reads at a media address: status and the body's SHA-256. */
const readMedia = (fileId, token) => `(async () => {
  const answer = await fetch('http://media.localhost/media?' + new URLSearchParams({
    fileId: ${JSON.stringify(fileId)}, token: ${JSON.stringify(token)} }));
  if (!answer.ok) return { status: answer.status };
  const digest = await crypto.subtle.digest('SHA-256', await answer.arrayBuffer());
  return { status: answer.status,
    sha: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('') };
})()`;

const until = async (what, check) => {
  const end = Date.now() + WAIT_MS;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'kolvane-drive-'));
  standIn = await startStandIn();
  const url = standIn.url;
  host = await startHost(exe, {
    env: {
      XDG_DATA_HOME: work,
      ...standInEnv(standIn),
      KOLVANE_GOOGLE_API_URL: url,
      KOLVANE_DRIVE_IMAGE_URL: url,
      KOLVANE_DRIVE_WEB_URL: url,
      KOLVANE_DRIVE_CONTENT_URL: url,
      QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream',
    },
  });
  await host.connect();
  // The start-up logic shows the window first; a reload before that would cut it short.
  await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
  await signIn(host, standIn, 'alice');
  await host.waitFor('document.querySelector(".input-icon-plus") !== null', WAIT_MS);
});

after(async () => {
  await host?.stop();
  await standIn?.close();
  rmSync(work, { recursive: true, force: true });
});

test('a dropped GIF over 1 MiB is shrunk by the host and read back by Bob byte for byte', async () => {
  const gif = join(work, 'noise.gif');
  // 60 frames of noise: over 1 MiB and more frames than the host keeps.
  const noise = "nullsrc=s=240x180:r=25,geq=lum='random(1)*255':cb=128:cr=128";
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    noise,
    '-frames:v',
    '60',
    gif,
  ]);
  const bytes = readFileSync(gif);
  assert.ok(bytes.length > 1024 * 1024, `fixture of ${bytes.length} bytes`);
  await host.evaluate(`(() => {
    const bytes = Uint8Array.from(atob(${JSON.stringify(bytes.toString('base64'))}), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'noise.gif', { type: 'image/gif' }));
    const area = document.querySelector('.chat-area');
    area.dispatchEvent(new DragEvent('drop', { bubbles: true, dataTransfer: transfer }));
    return true;
  })()`);
  const shrunk = await until('the shrunk GIF', () =>
    stored((f) => f.name === 'noise-compressed.gif' && f.readableByLink),
  );
  assert.equal(shrunk.owner, 'alice');
  assert.equal(shrunk.bytes.subarray(0, 3).toString(), 'GIF');
  assert.ok(shrunk.bytes.length < bytes.length, `${shrunk.bytes.length} of ${bytes.length}`);
  const message = await until('the message', () =>
    standIn.directory.messages
      .get(SYSTEM_TEXT_CHANNEL_ID)
      ?.find((m) => m.fileData?.hash === shrunk.id),
  );
  assert.deepEqual(
    [message.fileData.name, message.fileData.size, message.type],
    ['noise.gif', bytes.length, 'image'],
  );

  const bob = standIn.directory.issueAccessToken('bob');
  const read = await host.evaluate(readMedia(shrunk.id, bob));
  assert.deepEqual(read.value, { status: 200, sha: sha(shrunk.bytes) });
});

test("a private file is not read through the media scheme with another user's token until public", async () => {
  const file = standIn.drive.addFile({
    owner: 'alice',
    name: 'private.bin',
    bytes: Buffer.from('private bytes '.repeat(100)),
    readableByLink: false,
  });
  const bob = standIn.directory.issueAccessToken('bob');
  // The scheme answers 404, which the page may also see as a failed fetch: no bytes either way.
  const refused = await host.evaluate(readMedia(file.id, bob));
  assert.ok(refused.value?.status === 404 || refused.rejected, JSON.stringify(refused));
  file.readableByLink = true;
  assert.deepEqual((await host.evaluate(readMedia(file.id, bob))).value, {
    status: 200,
    sha: sha(file.bytes),
  });
});

test('a voice message from the host-granted fake microphone arrives as MP3', async () => {
  await host.evaluate(`(document.querySelector('.input-icon-plus').dispatchEvent(
    new MouseEvent('contextmenu', { bubbles: true, cancelable: true })), true)`);
  await host.waitFor('document.querySelectorAll(".upload-context-menu-item").length === 3');
  await host.evaluate(`(document.querySelectorAll('.upload-context-menu-item')[1].click(), true)`);
  await host.waitFor('document.querySelector(".voice-record-btn") !== null');
  await host.evaluate(`(document.querySelector('.voice-record-btn').click(), true)`);
  await host.waitFor(`document.querySelector('.voice-elapsed')?.textContent === '0:01'`, WAIT_MS);
  await host.evaluate(`(document.querySelector('.voice-record-btn').click(), true)`);
  await host.waitFor('document.querySelector(".voice-recorder-modal .modal-text-input") !== null');
  await host.evaluate(`(() => {
    const input = document.querySelector('.voice-recorder-modal .modal-text-input');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(input, 'program memo');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    document.querySelector('.voice-recorder-modal .modal-btn-primary').click();
    return true;
  })()`);
  const voice = await until('the voice message', () =>
    stored((f) => f.name.startsWith('program memo')),
  );
  assert.equal(voice.name, 'program memo.mp3');
  assert.equal(voice.mimeType, 'audio/mpeg');
  assert.ok(
    voice.bytes[0] === 0xff && (voice.bytes[1] & 0xe0) === 0xe0,
    voice.bytes.subarray(0, 4).toString('hex'),
  );
});
