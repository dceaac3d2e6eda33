// Uploads in the real program under Xvfb against the stand-in's chat server and Drive, with Bob
// in headless Debian Chromium on the same stand-in: a dropped GIF over 1 MiB goes through the
// host's own compress_gif, Bob's token reads what was stored byte for byte through the media
// scheme (and a private file not at all), a voice message recorded from the fake microphone the
// host grants arrives as MP3 (converted in Qt's engine); each sees the other's picked, dropped,
// written and recorded files, and they lend each other drive space.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { SYSTEM_TEXT_CHANNEL_ID } from '../server/ids.js';
import { startHost } from '../shell/host_process.mjs';
import { signIn, standInEnv, WAIT_MS } from '../app/program_support.mjs';
import { startStandIn } from '../server/server.js';
import { dropFiles, LOAD_MS, sharedSetUp, startE2E, until } from '../../ui/e2e/harness.mjs';
import * as fixtures from '../media/fixtures.mjs';

const exe = process.env.KOLVANE_EXE;
let standIn;
let host;
let work;
let e2e;
let bob; // Bob's page in the browser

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

const messageNamed = (name) =>
  standIn.directory.messages.get(SYSTEM_TEXT_CHANNEL_ID)?.find((m) => m.fileData?.name === name);
const inMessage = (message, selector) =>
  `document.querySelector('.message[data-id="${message.id}"] ${selector}')`;
/** The program's page: runs a statement (clicks and the like). */
const act = (statement) => host.evaluate(`(() => { ${statement}; return true; })()`);
/** Clicks the first element of `selector` in the program whose text holds `text`. */
const clickText = (selector, text) =>
  act(`[...document.querySelectorAll(${JSON.stringify(selector)})]
    .find((e) => e.textContent.includes(${JSON.stringify(text)})).click()`);

/** Picks a file of the disk in the program's file input, as its chooser would. */
async function pick(path) {
  const { root } = await host.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await host.send('DOM.querySelector', {
    nodeId: root.nodeId,
    selector: '.chat-input-area input[type=file]',
  });
  await host.send('DOM.setFileInputFiles', { nodeId, files: [path] });
}

/** A picture seen on a page: shown from the bytes fetched for it, read with `user`'s token. */
async function pictureSeen(message, user, shownIn) {
  await until(shownIn, WAIT_MS, `${message.fileData.name} shown to ${user}`);
  assert.ok(
    standIn.drive
      .requestsFor(message.fileData.hash)
      .some((r) => r.user === user && r.status === 200),
    `${user} read ${message.fileData.name}`,
  );
}
const blobIn = (selector) => `${selector}?.getAttribute('src')?.startsWith('blob:')`;

/** Opens the settings' drive tab on friends and switches the share with `friend` on. */
async function lendInProgram(friend) {
  await act(
    `document.querySelector('.user-panel .control-btn[data-tooltip="Ustawienia użytkownika"]').click()`,
  );
  await host.waitFor(`document.querySelector('.settings-tab[data-tab="dysk"]') !== null`);
  await act(`document.querySelector('.settings-tab[data-tab="dysk"]').click()`);
  await host.waitFor(`document.querySelector('.drive-sub-tab') !== null`);
  await clickText('.drive-sub-tab', 'Znajomi');
  const card = `[...document.querySelectorAll('.drive-share-card')]
    .find((c) => c.textContent.includes(${JSON.stringify(friend)}))`;
  await host.waitFor(`${card} !== undefined`);
  await act(`${card}.querySelector('[role=switch]').click()`);
  await act(`document.querySelector('.settings-modal [aria-label="close"]').click()`);
}

async function setUp() {
  work = mkdtempSync(join(tmpdir(), 'kolvane-drive-'));
  standIn = await startStandIn();
  // The drive tab lends to friends.
  standIn.guilds.seed({ friends: [['alice', 'bob']] });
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
  e2e = await startE2E({
    standIn,
    stepMs: WAIT_MS,
    launch: { args: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'] },
  });
  bob = await e2e.client('bob');
  await bob.locator('.chat-input-area textarea').waitFor({ timeout: LOAD_MS });
}

sharedSetUp(setUp, {
  undo: async () => {
    await e2e?.close();
    await host?.stop();
    await standIn?.close();
  },
});

after(async () => {
  assert.deepEqual(bob?.errors ?? [], []);
  await e2e?.close();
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
  const shrunk = await until(
    () => stored((f) => f.name === 'noise-compressed.gif' && f.readableByLink),
    WAIT_MS,
    'the shrunk GIF',
  );
  assert.equal(shrunk.owner, 'alice');
  assert.equal(shrunk.bytes.subarray(0, 3).toString(), 'GIF');
  assert.ok(shrunk.bytes.length < bytes.length, `${shrunk.bytes.length} of ${bytes.length}`);
  const message = await until(
    () =>
      standIn.directory.messages
        .get(SYSTEM_TEXT_CHANNEL_ID)
        ?.find((m) => m.fileData?.hash === shrunk.id),
    WAIT_MS,
    'the message',
  );
  assert.deepEqual(
    [message.fileData.name, message.fileData.size, message.type],
    ['noise.gif', bytes.length, 'image'],
  );

  const bobToken = standIn.directory.issueAccessToken('bob');
  const read = await host.evaluate(readMedia(shrunk.id, bobToken));
  assert.deepEqual(read.value, { status: 200, sha: sha(shrunk.bytes) });

  // Bob's browser animates it from what it fetched with his own token.
  const layer = bob.locator(`.message[data-id="${message.id}"] .media-gif-layer`);
  await pictureSeen(message, 'bob', async () =>
    layer.evaluate((g) => g.src.startsWith('blob:') && g.complete && g.naturalWidth === 240),
  );
});

test("a private file is not read through the media scheme with another user's token until public", async () => {
  const file = standIn.drive.addFile({
    owner: 'alice',
    name: 'private.bin',
    bytes: Buffer.from('private bytes '.repeat(100)),
    readableByLink: false,
  });
  const bobToken = standIn.directory.issueAccessToken('bob');
  // The scheme answers that the file is not there (404) or that Drive failed on the way (502,
  // here the key's try, which the stand-in refuses as invalid): no bytes either way.
  const refused = await host.evaluate(readMedia(file.id, bobToken));
  assert.ok([404, 502].includes(refused.value?.status), JSON.stringify(refused));
  file.readableByLink = true;
  assert.deepEqual((await host.evaluate(readMedia(file.id, bobToken))).value, {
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
  const voice = await until(
    () => stored((f) => f.name.startsWith('program memo')),
    WAIT_MS,
    'the voice message',
  );
  assert.equal(voice.name, 'program memo.mp3');
  assert.equal(voice.mimeType, 'audio/mpeg');
  assert.ok(
    voice.bytes[0] === 0xff && (voice.bytes[1] & 0xe0) === 0xe0,
    voice.bytes.subarray(0, 4).toString('hex'),
  );
  await bob.locator('.message', { hasText: 'program memo.mp3' }).waitFor();
});

test("alice's picked and written files reach bob; bob's picked, dropped and recorded ones reach alice", async () => {
  // Alice: a picture from the disk through the chooser, and a text file written in the creator.
  const picture = join(work, 'widok.png');
  writeFileSync(picture, await fixtures.png(320, 200));
  await pick(picture);
  const alicePicture = await until(() => messageNamed('widok.png'), WAIT_MS, 'her picture');
  await pictureSeen(alicePicture, 'bob', () =>
    bob
      .locator(`.message[data-id="${alicePicture.id}"] .media-preview-image`)
      .evaluate((i) => i.src.startsWith('blob:')),
  );
  await act(`document.querySelector('.chat-input-area textarea').focus()`);
  await host.send('Input.insertText', { text: 'Notes from the program' });
  await act(`document.querySelector('.input-icon-plus').dispatchEvent(
    new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))`);
  await host.waitFor('document.querySelectorAll(".upload-context-menu-item").length === 3');
  await clickText('.upload-context-menu-item', 'Utwórz plik tekstowy');
  await host.waitFor(`document.querySelector('.text-file-creator .modal-text-input')?.value
    === 'Notes_from_the_program'`);
  await clickText('.text-file-creator button', 'Wyślij plik');
  await bob.locator('.message', { hasText: 'Notes_from_the_program.txt' }).waitFor();
  assert.equal(
    stored((f) => f.name === 'Notes_from_the_program.txt').bytes.toString(),
    'Notes from the program',
  );
  assert.equal(
    (await host.evaluate(`document.querySelector('.chat-input-area textarea').value`)).value,
    'Notes from the program',
  );

  // Bob: a picked picture, a dropped file and a voice message; Alice's program shows them, the
  // picture read through the host's media scheme with her token.
  await bob.locator('.chat-input-area input[type=file]').setInputFiles({
    name: 'kadr.png',
    mimeType: 'image/png',
    buffer: await fixtures.png(200, 120, { from: 'green', to: 'white' }),
  });
  const bobPicture = await until(() => messageNamed('kadr.png'), WAIT_MS, 'his picture');
  await pictureSeen(
    bobPicture,
    'alice',
    async () => (await host.evaluate(blobIn(inMessage(bobPicture, '.media-preview-image')))).value,
  );
  await dropFiles(bob, [{ name: 'upuszczony.txt', text: 'dropped by bob', type: 'text/plain' }]);
  await host.waitFor(`[...document.querySelectorAll('.message')]
    .some((m) => m.textContent.includes('upuszczony.txt'))`);
  await bob.locator('.input-icon-plus').click({ button: 'right' });
  await bob.locator('.upload-context-menu-item', { hasText: 'Wyślij wiadomość głosową' }).click();
  const recorder = bob.locator('.voice-recorder-modal');
  await recorder.locator('.voice-record-btn').click();
  await recorder.locator('.voice-elapsed', { hasText: '0:01' }).waitFor();
  // It pulses while recording, so it never stands still for a pointer click.
  await recorder.locator('.voice-record-btn').dispatchEvent('click');
  await recorder.locator('.modal-text-input').fill('bob memo');
  await recorder.locator('.modal-dropdown-trigger').click();
  await recorder.locator('.modal-dropdown-item', { hasText: '.ogg' }).click();
  await recorder.locator('.modal-btn-primary').click();
  await host.waitFor(`[...document.querySelectorAll('.message')]
    .some((m) => m.textContent.includes('bob memo.ogg'))`);
  assert.equal(
    stored((f) => f.name === 'bob memo.ogg')
      .bytes.subarray(0, 4)
      .toString(),
    'OggS',
  );
});

test("they lend each other drive space and each uploads into the other one's drive", async () => {
  // Bob lends Alice space in his browser, Alice lends Bob space in the program.
  await bob.locator('.user-panel .control-btn[data-tooltip="Ustawienia użytkownika"]').click();
  await bob.locator('.settings-tab[data-tab="dysk"]').click();
  await bob.locator('.drive-sub-tab', { hasText: 'Znajomi' }).click();
  await bob
    .locator('.drive-share-card', { hasText: 'Alice Nowak' })
    .locator('[role=switch]')
    .click();
  await bob.locator('.settings-modal [aria-label="close"]').click();
  await lendInProgram('Bobby <h1>Tables</h1>');
  const lent = (from, to) => standIn.directory.users.get(from).cloudConfig?.sharedWith?.[to];
  await until(
    () => lent('alice', 'bob')?.enabled && lent('bob', 'alice')?.enabled,
    WAIT_MS,
    'both shares',
  );

  // Alice picks Bob's drive in the program and uploads into it.
  await host.waitFor(`document.querySelector('.cloud-menu-trigger')?.textContent.includes('▼')`);
  await act(`document.querySelector('.cloud-menu-trigger').click()`);
  await host.waitFor(`document.querySelector('.cloud-menu-item') !== null`);
  await clickText('.cloud-menu-item', 'Dysk Znajomego');
  await host.waitFor(
    `document.querySelector('.cloud-menu-trigger').textContent.includes('Użytkownik:')`,
  );
  const intoBob = join(work, 'do-bob.txt');
  writeFileSync(intoBob, 'in bob drive');
  await pick(intoBob);
  await bob.locator('.message', { hasText: 'do-bob.txt' }).waitFor();
  const inBobs = await until(
    () => stored((f) => f.name === 'do-bob.txt' && f.readableByLink),
    WAIT_MS,
    'the file in his drive',
  );
  assert.equal(inBobs.owner, 'bob');

  // Bob picks Alice's drive in the browser and uploads into it.
  const trigger = bob.locator('.cloud-menu-trigger');
  await trigger.filter({ hasText: '▼' }).click();
  await bob.locator('.cloud-menu-item', { hasText: 'Dysk Znajomego' }).click();
  await trigger.filter({ hasText: 'Użytkownik:' }).waitFor();
  await bob.locator('.chat-input-area input[type=file]').setInputFiles({
    name: 'do-alice.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('in alice drive'),
  });
  await host.waitFor(`[...document.querySelectorAll('.message')]
    .some((m) => m.textContent.includes('do-alice.txt'))`);
  const inAlices = await until(
    () => stored((f) => f.name === 'do-alice.txt' && f.readableByLink),
    WAIT_MS,
    'the file in her drive',
  );
  assert.equal(inAlices.owner, 'alice');
});
