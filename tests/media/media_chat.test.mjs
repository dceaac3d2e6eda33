// The media views inside the chat area of the built interface, in headless Debian Chromium
// against the stand-in: Alice posts an image, a GIF, a video and a sound from her own connection
// (her previews made by the test page of the views, as her upload would make them); Bob, signed
// in, sees them in his open channel, enlarges the image in the root's lightbox, copies its address
// from its menu, plays the video and the sound, and gets the missing-file texts for a file Alice
// keeps private. Bob opens the delete confirmation of his own image and video and cancels it:
// both stay his list's to load and to play.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { LOAD_MS, sharedSetUp, startE2E, until } from '../../ui/e2e/harness.mjs';
import { sessionClient } from '../server/testClients.js';
import * as fixtures from './fixtures.mjs';
import { openMediaPage, postAttachment, previewIn } from './mediaPage.mjs';

let e2e;
let drive;
let alice;
let helper; // Alice's side: the test page, for the previews her upload computes
let bob;
let bobSender; // Bob's second connection, posting his own messages

async function setUp() {
  e2e = await startE2E();
  drive = e2e.standIn.drive;
  alice = await sessionClient(e2e.standIn, 'alice');
  helper = await openMediaPage(e2e, 'alice', e2e.standIn.directory.issueAccessToken('alice'));
  bobSender = await sessionClient(e2e.standIn, 'bob');
  bob = await e2e.client('bob');
  await bob.setViewportSize({ width: 1200, height: 800 });
  await bob.locator('.chat-messages').waitFor({ timeout: LOAD_MS });
  await Promise.all([fixtures.png(1600, 900), fixtures.gif(), fixtures.webm(4), fixtures.opus(3)]);
}

sharedSetUp(setUp, {
  undo: async () => {
    alice?.socket.close();
    bobSender?.socket.close();
    helper?.close();
    await e2e?.close();
  },
});

after(async () => {
  alice?.socket.close();
  bobSender?.socket.close();
  helper?.close();
  await e2e?.close();
});

const previewOf = (bytes, kind) => previewIn(helper.page, bytes, kind);

/** Alice (or `sender`) posts a file; `in(selector)` finds a part of its message on Bob's page. */
async function post(file, sender = alice, owner = 'alice') {
  const posted = await postAttachment(e2e.standIn, sender, { owner, ...file });
  return {
    ...posted,
    in: (selector) => bob.locator(`.message[data-id="${posted.id}"] ${selector}`),
  };
}

test("Bob sees Alice's image and GIF, enlarges the image and copies its address", async () => {
  const png = await fixtures.png(1600, 900);
  const image = await post({
    name: 'obraz.png',
    mimeType: 'image/png',
    bytes: png,
    type: 'image',
    preview: await previewOf(png),
  });
  const gifBytes = await fixtures.gif();
  const gif = await post({
    name: 'taniec.gif',
    mimeType: 'image/gif',
    bytes: gifBytes,
    type: 'image',
    preview: await previewOf(gifBytes),
  });
  const base = image.in('.media-preview-image');
  await until(
    async () => (await base.getAttribute('src'))?.startsWith('blob:'),
    20000,
    'the image',
  );
  await until(
    async () => (await gif.in('.media-gif-layer').getAttribute('src'))?.startsWith('blob:'),
    20000,
    'the GIF animating',
  );

  await base.scrollIntoViewIfNeeded();
  await base.click();
  const big = bob.locator('.lightbox-image');
  await big.waitFor();
  await until(
    () => big.evaluate((el) => el.complete && el.naturalWidth === 1600),
    20000,
    'the image in the lightbox',
  );
  await bob.mouse.move(3, 400);
  await bob.mouse.down();
  await bob.mouse.up();
  await bob.locator('.lightbox-overlay').waitFor({ state: 'detached' });

  // The menu copies the drive's file page of the link.
  await bob.evaluate(() => {
    window.__copied = [];
    document.execCommand = () => {
      window.__copied.push(document.activeElement.value);
      return true;
    };
  });
  await base.click({ button: 'right' });
  await bob.locator('.media-context-menu .status-menu-item').first().click();
  assert.deepEqual(await bob.evaluate(() => window.__copied), [
    `${e2e.standIn.url}/file/d/${image.file.id}/view`,
  ]);
});

test('Bob plays her video and her sound', async () => {
  const clip = await fixtures.webm(4);
  const video = await post({
    name: 'film.webm',
    mimeType: 'video/webm',
    bytes: clip,
    type: 'video',
    preview: await previewOf(clip, 'video'),
  });
  // Named as the recorder names a voice message: the title takes the room, the time keeps a line.
  const sound = await post({
    name: 'voice-message-1797520680000.ogg',
    mimeType: 'audio/ogg',
    bytes: await fixtures.opus(3),
    type: 'audio',
  });
  const time = sound.in('.chat-audio-time');
  await until(async () => (await time.textContent()) === '0:00 / 0:03', 20000, 'the duration');
  const lines = await time.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.bottom))).size;
  });
  assert.equal(lines, 1, 'the time on one line');
  const centre = video.in('.chat-video-center-btn');
  await centre.scrollIntoViewIfNeeded();
  await centre.click();
  await until(() => video.in('video').evaluate((v) => v.currentTime > 0.3), 20000, 'the video');
  await sound.in('.chat-audio-btn').click();
  await until(() => sound.in('audio').evaluate((a) => a.currentTime > 0.3), 20000, 'the sound');
  assert.equal(await video.in('video').evaluate((v) => v.paused), false, 'both play at once');
});

test("Alice's private video and sound show Bob the missing-file texts", async () => {
  const text = 'Plik nie został znaleziony w chmurze właściciela';
  const video = await post({
    name: 'p.webm',
    mimeType: 'video/webm',
    bytes: await fixtures.webm(4),
    type: 'video',
    readableByLink: false,
  });
  const sound = await post({
    name: 'p-ton.webm',
    mimeType: 'audio/webm',
    bytes: await fixtures.opus(3),
    type: 'audio',
    readableByLink: false,
  });
  await until(
    async () => (await sound.in('.chat-audio-title').textContent()) === `⚠️ ${text}`,
    20000,
    'the sound error',
  );
  await video.in('.chat-video-center-btn').scrollIntoViewIfNeeded();
  await video.in('.chat-video-center-btn').click();
  await video.in('.chat-video-error').waitFor();
  assert.match(await video.in('.chat-video-error').textContent(), new RegExp(text));
  assert.deepEqual(bob.errors, []);
});

/** Opens the delete confirmation of Bob's own message and cancels it. */
async function openAndCancelDelete(posted) {
  const message = bob.locator(`.message[data-id="${posted.id}"]`);
  await message.scrollIntoViewIfNeeded();
  await message.hover();
  await message.locator('.delete-action').click();
  const dialog = bob.locator('.delete-message-modal');
  await dialog.locator('.message-preview-container .media-preview-container').waitFor();
  await dialog.locator('.cancel-modal-btn').click();
  await dialog.waitFor({ state: 'detached' });
}

test('a cancelled delete confirmation leaves the list its image to load and its video to play', async () => {
  const png = await fixtures.png(1600, 900);
  let release;
  drive.hold = new Promise((r) => (release = r));
  try {
    // One load at a time, the lowest first: the second image's load is held, so the first has
    // not had its turn when its confirmation opens.
    const first = await post(
      {
        name: 'pierwszy.png',
        mimeType: 'image/png',
        bytes: png,
        type: 'image',
        preview: await previewOf(png),
      },
      bobSender,
      'bob',
    );
    const second = await post(
      {
        name: 'drugi.png',
        mimeType: 'image/png',
        bytes: await fixtures.png(1600, 900, { from: 'green', to: 'white' }),
        type: 'image',
        preview: await previewOf(png),
      },
      bobSender,
      'bob',
    );
    await until(
      () => drive.requests.some((r) => r.id === second.file.id),
      20000,
      'the second image asked for',
    );
    // Had the first been asked for before the second came, its load was withdrawn then.
    await until(
      () => !drive.requests.some((r) => r.id === first.file.id && !r.done),
      20000,
      'no load of the first image running',
    );
    await openAndCancelDelete(first);
    release();
    await until(
      async () => (await first.in('.media-preview-image').getAttribute('src'))?.startsWith('blob:'),
      20000,
      'the first image loaded in the list',
    );
  } finally {
    release();
    drive.hold = null;
  }

  const clip = await fixtures.webm(4);
  const video = await post(
    {
      name: 'moj-film.webm',
      mimeType: 'video/webm',
      bytes: clip,
      type: 'video',
      preview: await previewOf(clip, 'video'),
    },
    bobSender,
    'bob',
  );
  await video.in('.chat-video-center-btn').waitFor();
  await openAndCancelDelete(video);
  await video.in('.chat-video-center-btn').click();
  // Picture, not only sound: the playing element stands in the list's box, drawn at its size.
  await until(
    () =>
      video
        .in('.chat-video-player-container > video')
        .evaluate(
          (v) => v.currentTime > 0.3 && v.videoWidth > 0 && v.getBoundingClientRect().width > 0,
        ),
    20000,
    'the video playing in the list',
  );
  assert.deepEqual(bob.errors, []);
});
