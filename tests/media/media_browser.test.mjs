// The media views in headless Debian Chromium against the stand-in: Alice posts images, videos
// and sounds from her own connection; Bob's page shows them as messages (the views of ui/media in
// a scrolling list with the lightbox) and loads their files through media.localhost, which the
// harness maps to the stand-in's /media. What Bob's page fetched is read from the Drive log.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { sharedSetUp, startE2E, until } from '../../ui/e2e/harness.mjs';
import { sessionClient } from '../server/testClients.js';
import * as fixtures from './fixtures.mjs';
import { openMediaPage, postAttachment, previewIn } from './mediaPage.mjs';

let e2e;
let drive;
let alice;
let bobFeed;
let page;
let closePage;
const seen = []; // messages that reached Bob, in order

async function setUp() {
  e2e = await startE2E();
  drive = e2e.standIn.drive;
  alice = await sessionClient(e2e.standIn, 'alice');
  bobFeed = await sessionClient(e2e.standIn, 'bob');
  ({ page, close: closePage } = await openMediaPage(
    e2e,
    'bob',
    e2e.standIn.directory.issueAccessToken('bob'),
  ));
  await page.setViewportSize({ width: 1000, height: 720 });
  // Bob's chat connection hands every new message to his page, as the chat area would show it.
  bobFeed.socket.on('DISPATCH', (e) => {
    if (e.t !== 'MESSAGE_CREATE') return;
    seen.push(e.d);
    if (held) held.push(e.d);
    else void page.evaluate((m) => window.__mediaPage.addMessages([m]), e.d).catch(() => {});
  });
}

sharedSetUp(setUp, {
  undo: async () => {
    alice?.socket.close();
    bobFeed?.socket.close();
    closePage?.();
    await e2e?.close();
  },
});

// While set, new messages wait here and then reach Bob's page together (a burst of posts).
let held = null;
const holdFeed = () => (held = []);
async function releaseFeed(count) {
  await until(() => held.length >= count, 20000, `${count} messages`);
  const burst = held;
  held = null;
  await page.evaluate((ms) => window.__mediaPage.addMessages(ms), burst);
}

after(async () => {
  alice?.socket.close();
  bobFeed?.socket.close();
  closePage?.();
  await e2e?.close();
});

const previewOf = (bytes, kind) => previewIn(page, bytes, kind);

/** Alice posts a file of her drive; answers the file and the message id. */
const post = (file) => postAttachment(e2e.standIn, alice, { owner: 'alice', ...file });

const mediaRequests = (ids) =>
  drive.requests.filter((r) => r.kind === 'media' && ids.includes(r.id));

/** Sources of the base images of the given messages, in order. */
const imageSources = (messageIds) =>
  page.evaluate(
    (ids) =>
      ids.map(
        (id) =>
          document
            .querySelector(`[data-message-id="${id}"] .media-preview-image`)
            ?.getAttribute('src') ?? null,
      ),
    messageIds,
  );

const allBlobs = async (messageIds) =>
  (await imageSources(messageIds)).every((s) => s?.startsWith('blob:'));

/** Nudges the scheduler (a scroll of the list) and waits for it to walk `n` more times. */
async function walks(n = 2) {
  const start = await page.evaluate(() => {
    window.__mediaPage.list().dispatchEvent(new Event('scroll'));
    return window.__mediaPage.walks() - 1;
  });
  await until(async () => (await page.evaluate(() => window.__mediaPage.walks())) >= start + n);
}

const NAMES = ['red', 'green', 'blue', 'purple', 'teal', 'maroon'];
const firstBatch = [];
const LONG_CLIP = { size: '32x24', rate: 2 };
// One picture serves every image message: each is a file of its own on Alice's drive.
const picture = () => fixtures.png(1600, 900);

// Everything the suite posts, made side by side before the first check.
before(() =>
  Promise.all([
    picture(),
    fixtures.webm(200, LONG_CLIP),
    fixtures.webm(4),
    fixtures.opus(3),
    fixtures.darkStartWebm(),
  ]),
);

/** Requests for the files that ran to their end, in the order they started. */
const completed = (ids) =>
  mediaRequests(ids)
    .filter((r) => !r.aborted)
    .sort((a, b) => a.at - b.at);

test('images posted while the channel is open load one at a time, nearest first', async () => {
  const bytes = await picture();
  const preview = await previewOf(bytes);
  assert.deepEqual([preview.width, preview.height], [480, 270]);
  assert.match(preview.preview, /^data:image\/webp;base64,/);
  // Answers wait until every message is on Bob's screen, so the order is the scheduler's alone.
  let release;
  drive.hold = new Promise((resolve) => (release = resolve));
  drive.slow = { chunkBytes: 4096, delayMs: 40 };
  try {
    const posted = await Promise.all(
      NAMES.map((name) =>
        post({ name: `${name}.png`, mimeType: 'image/png', bytes, type: 'image', preview }),
      ),
    );
    firstBatch.push(...posted);
    const messageIds = posted.map((p) => p.id);
    await until(
      async () => (await imageSources(messageIds)).every((s) => s !== null),
      20000,
      'every message on screen',
    );
    await walks();
    release();
    await until(() => allBlobs(messageIds), 20000, 'every image shown from its blob');
    const fileIds = posted.map((p) => p.file.id);
    const done = completed(fileIds);
    assert.deepEqual(
      done.map((r) => [r.id, r.status]).sort(),
      fileIds.map((id) => [id, 200]).sort(),
      'each image fetched whole once',
    );
    for (let i = 1; i < done.length; i++) {
      assert.ok(done[i].at >= done[i - 1].done, `load ${i} started before ${i - 1} ended`);
    }
    // The lowest message is on screen: the nearest to it first, up the list.
    assert.deepEqual(
      done.map((r) => fileIds.indexOf(r.id)),
      [5, 4, 3, 2, 1, 0],
    );
  } finally {
    drive.hold = null;
    release();
    drive.slow = null;
  }
});

test('nothing new loads while the list scrolls; a load under way is withdrawn', async () => {
  const bytes = await picture();
  const preview = await previewOf(bytes);
  drive.slow = { chunkBytes: 2048, delayMs: 60 };
  try {
    const posted = [];
    for (const name of NAMES) {
      posted.push(
        await post({ name: `w-${name}.png`, mimeType: 'image/png', bytes, type: 'image', preview }),
      );
    }
    const fileIds = posted.map((p) => p.file.id);
    await until(() => mediaRequests(fileIds).length > 0, 20000, 'a first load');
    // Scrolled from inside the page; the scroll events' own times say when the list moved.
    const scrolls = await page.evaluate(async () => {
      const list = window.__mediaPage.list();
      const times = [];
      const note = () => times.push(Date.now());
      list.addEventListener('scroll', note);
      const end = Date.now() + 900;
      while (Date.now() < end) {
        list.scrollTop -= 60;
        await new Promise((r) => setTimeout(r, 40));
      }
      list.removeEventListener('scroll', note);
      return times;
    });
    await until(() => allBlobs(posted.map((p) => p.id)), 30000, 'every image after the scroll');
    // A burst lasts until 200 ms after its last scroll event.
    const bursts = [];
    for (const t of scrolls) {
      const last = bursts.at(-1);
      if (last && t - last.end < 200) last.end = t;
      else bursts.push({ start: t, end: t });
    }
    const during = mediaRequests(fileIds).filter((r) =>
      bursts.some((b) => r.at > b.start + 50 && r.at < b.end + 150),
    );
    assert.deepEqual(during, [], 'no load started while scrolling');
    // A load still running well after a scroll began was told to hold, and cut.
    const running = mediaRequests(fileIds).filter((r) =>
      bursts.some((b) => r.at < b.start && (r.done ?? Infinity) > b.start + 300),
    );
    assert.ok(
      running.every((r) => r.aborted),
      `loads running through a scroll: ${JSON.stringify(running)}`,
    );
  } finally {
    drive.slow = null;
  }
});

test('large images are kept shrunk in the Cache API, and a reopened page fetches none again', async () => {
  const { file } = firstBatch[0];
  const stored = await page.evaluate(async (id) => {
    const cache = await caches.open('kolvane-media-cache');
    const hit = await cache.match(window.__mediaPage.mediaCacheKey(id));
    const blob = await hit.blob();
    const bitmap = await createImageBitmap(blob);
    return { type: blob.type, width: bitmap.width, height: bitmap.height };
  }, file.id);
  assert.deepEqual(stored, { type: 'image/webp', width: 1200, height: 675 });

  const imageMessages = seen.filter((m) => m.type === 'image');
  const ids = imageMessages.map((m) => m.fileData.hash);
  const before = mediaRequests(ids).length;
  await page.reload();
  await page.waitForFunction(() => window.__mediaPage);
  await page.evaluate((ms) => window.__mediaPage.setMessages(ms), imageMessages);
  await until(() => allBlobs(imageMessages.map((m) => m.id)), 20000, 'images from the cache');
  await walks();
  assert.equal(mediaRequests(ids).length, before, 'nothing fetched again');
});

test('only the nearest video gets a source; a fourth start pauses the first', async () => {
  const clip = await fixtures.webm(200, LONG_CLIP);
  const poster = await previewOf(clip, 'video');
  // Shown together: a video shown alone first would be the nearest for a while, and keep the
  // source it got then.
  holdFeed();
  const posted = [];
  for (let i = 0; i < 4; i++) {
    posted.push(
      await post({
        name: `v${i}.webm`,
        mimeType: 'video/webm',
        bytes: clip,
        type: 'video',
        preview: poster,
      }),
    );
  }
  await releaseFeed(4);
  const videos = () =>
    page.evaluate(
      (ids) =>
        ids.map((id) => {
          const v = document.querySelector(`[data-message-id="${id}"] video`);
          return { src: v?.getAttribute('src') ?? null, paused: v?.paused ?? null };
        }),
      posted.map((p) => p.id),
    );
  await until(async () => (await videos()).some((v) => v.src), 20000, 'a video source');
  await walks();
  assert.deepEqual(
    (await videos()).map((v) => Boolean(v.src)),
    [false, false, false, true],
    'only the nearest video has a source',
  );

  for (const p of posted) {
    const centre = page.locator(`[data-message-id="${p.id}"] .chat-video-center-btn`);
    await centre.scrollIntoViewIfNeeded();
    await centre.click();
    await until(
      async () => (await videos())[posted.indexOf(p)].paused === false,
      20000,
      `video ${posted.indexOf(p)} playing`,
    );
  }
  assert.deepEqual(
    (await videos()).map((v) => v.paused),
    [true, false, false, false],
  );
  await page.evaluate(() => document.querySelectorAll('video').forEach((v) => v.pause()));
});

test('the lightbox shows an image with its lens and zoom, and the backdrop closes it', async () => {
  const { id, file } = firstBatch[1];
  const image = page.locator(`[data-message-id="${id}"] .media-preview-image`);
  await image.scrollIntoViewIfNeeded();
  await image.click();
  const big = page.locator('.lightbox-image');
  await big.waitFor();
  assert.match(
    await big.getAttribute('src'),
    new RegExp(`^http://media\\.localhost/media\\?fileId=${file.id}&token=`),
  );
  await until(() => drive.requestsFor(file.id, 'media').length >= 2, 10000, 'the lightbox blob');
  // Measured once the opening animation has ended.
  await big.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
  const box = await big.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 5, box.y + box.height / 2 + 5);
  const lens = page.locator('.lightbox-zoom-layer');
  await lens.waitFor();
  const sized = await lens.evaluate((el) => ({ w: el.style.width, bg: el.style.backgroundSize }));
  assert.equal(sized.w, '400px');
  assert.equal(sized.bg, `${box.width * 2}px ${box.height * 2}px`);
  await page.mouse.wheel(0, -200);
  await until(
    async () =>
      (await lens.evaluate((el) => el.style.backgroundSize)) ===
      `${box.width * 3}px ${box.height * 3}px`,
  );
  await page.mouse.up();
  await lens.waitFor({ state: 'detached' });
  await page.mouse.move(5, 5);
  await page.mouse.down();
  await page.mouse.up();
  await page.locator('.lightbox-overlay').waitFor({ state: 'detached' });
});

test('two sounds play at once; a recording without a duration reads 0:00; the end goes back to 0', async () => {
  const recording = await page.evaluate(async () => {
    const context = new AudioContext();
    const tone = context.createOscillator();
    const out = context.createMediaStreamDestination();
    tone.connect(out);
    tone.start();
    const recorder = new MediaRecorder(out.stream, { mimeType: 'audio/webm;codecs=opus' });
    const chunks = [];
    recorder.ondataavailable = (e) => chunks.push(e.data);
    const stopped = new Promise((r) => (recorder.onstop = r));
    // Recorded in slices, as a voice message is streamed: the muxer then writes no duration (a
    // recording kept whole gets one from newer engines).
    recorder.start(250);
    await new Promise((r) => setTimeout(r, 1500));
    recorder.stop();
    await stopped;
    tone.stop();
    await context.close();
    const bytes = new Uint8Array(await new Blob(chunks).arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  });
  const voice = await post({
    name: 'glosowa.webm',
    mimeType: 'audio/webm',
    bytes: Buffer.from(recording, 'base64'),
    type: 'audio',
  });
  const song = await post({
    name: 'ton.webm',
    mimeType: 'audio/webm',
    bytes: await fixtures.opus(3),
    type: 'audio',
  });
  const player = (id) => page.locator(`[data-message-id="${id}"] .chat-audio-player`);
  await player(song.id).waitFor();
  await until(
    async () => (await player(song.id).locator('.chat-audio-time').textContent()) === '0:00 / 0:03',
  );
  assert.equal(await player(voice.id).locator('.chat-audio-time').textContent(), '0:00 / 0:00');
  // What each element reports, and when.
  await page.evaluate(
    (ids) => {
      window.__sounds = [];
      ids.forEach((id, which) => {
        const a = document.querySelector(`[data-message-id="${id}"] audio`);
        for (const type of ['playing', 'pause', 'ended']) {
          a.addEventListener(type, () =>
            window.__sounds.push({ which, type, at: performance.now() }),
          );
        }
      });
    },
    [voice.id, song.id],
  );
  await player(voice.id).locator('.chat-audio-btn').click();
  await player(song.id).locator('.chat-audio-btn').click();
  await until(
    async () =>
      (await player(song.id).locator('.chat-audio-btn').getAttribute('data-tooltip')) === 'WŁ',
    10000,
    'the sound ended',
  );
  await until(() =>
    page.evaluate(() => window.__sounds.some((e) => e.which === 0 && e.type === 'ended')),
  );
  const sounds = await page.evaluate(() => window.__sounds);
  const first = (which, type) => sounds.find((e) => e.which === which && e.type === type)?.at;
  // The voice played on to its end while the sound started: starting one stops no other.
  assert.ok(first(1, 'playing') < first(0, 'ended'), JSON.stringify(sounds));
  assert.ok(
    first(0, 'pause') >= first(0, 'ended') - 50,
    `the voice was paused early: ${JSON.stringify(sounds)}`,
  );
  // The time goes back with the element's own report after its end, which may come a moment later.
  await until(
    async () => (await player(song.id).locator('.chat-audio-time').textContent()) === '0:00 / 0:03',
    10000,
    'the time back at 0:00',
  );
});

test("Alice's private files show Bob the missing-file texts", async () => {
  const clip = await fixtures.webm(4);
  const privateVideo = await post({
    name: 'p.webm',
    mimeType: 'video/webm',
    bytes: clip,
    type: 'video',
    readableByLink: false,
  });
  const privateSound = await post({
    name: 'p-ton.webm',
    mimeType: 'audio/webm',
    bytes: await fixtures.opus(3),
    type: 'audio',
    readableByLink: false,
  });
  const text = 'Plik nie został znaleziony w chmurze właściciela';
  const sound = page.locator(`[data-message-id="${privateSound.id}"] .chat-audio-title`);
  await until(async () => (await sound.textContent()) === `⚠️ ${text}`, 10000, 'the sound error');
  const centre = page.locator(`[data-message-id="${privateVideo.id}"] .chat-video-center-btn`);
  await centre.scrollIntoViewIfNeeded();
  await centre.click();
  const layer = page.locator(`[data-message-id="${privateVideo.id}"] .chat-video-error`);
  await layer.waitFor();
  assert.match(await layer.textContent(), new RegExp(text));
  assert.ok(drive.requestsFor(privateVideo.file.id, 'media').every((r) => r.status === 404));
});

test("a video's poster skips its dark first second", async () => {
  const poster = await previewOf(await fixtures.darkStartWebm(), 'video');
  assert.ok(
    poster.thumbnailTimestamp >= 1 && poster.thumbnailTimestamp <= 1.2,
    `poster at ${poster.thumbnailTimestamp} s`,
  );
  assert.deepEqual([poster.width, poster.height], [160, 120]);
  const dark = await page.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    canvas.getContext('2d').drawImage(image, 0, 0);
    return window.__mediaPage.isMostlyDark(canvas);
  }, poster.preview);
  assert.equal(dark, false);
  assert.deepEqual(page.errors, []);
});
