// The media views in the real program under Xvfb (its test build answers the save dialog), against
// the stand-in's Drive: an image, a video (fullscreen in and out) and a sound come through the
// host's media scheme; downloads from the menu go through the dialog and the host (cancel sends
// nothing); a data: address saves; after a restart with Drive unreachable the seen image and the
// played clip still show. The views are the test page of ui/media, loaded into the program's page.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startStandIn } from '../server/server.js';
import { poll, startHost } from '../shell/host_process.mjs';
import * as fixtures from './fixtures.mjs';
import { showMediaPageInProgram } from './mediaPage.mjs';

const testBuild = process.env.KOLVANE_TEST_BUILD;

let standIn;
let drive;
let token;
let root;
let messages;
let files;

before(async () => {
  standIn = await startStandIn();
  drive = standIn.drive;
  token = standIn.directory.issueAccessToken('bob');
  root = mkdtempSync(join(tmpdir(), 'kolvane-media-views-'));
  for (const sub of ['data', 'config', 'run', 'saved']) mkdirSync(join(root, sub));
  const add = (name, mimeType, bytes, type) => {
    const file = drive.addFile({ owner: 'alice', name, mimeType, bytes });
    return {
      file,
      message: {
        id: `${10 + Object.keys(files ?? {}).length}`,
        author: 'alice',
        text: name,
        channel: '000000000000000001',
        type,
        fileData: {
          name,
          size: bytes.length,
          hash: file.id,
          preview: '',
          link: drive.linkFor(file.id),
          compressedLink: '',
          width: type === 'image' ? 1600 : 96,
          height: type === 'image' ? 900 : 72,
          cloudOwner: 'alice',
        },
      },
    };
  };
  files = {};
  files.image = add('obraz.png', 'image/png', await fixtures.png(1600, 900), 'image');
  files.video = add('film.webm', 'video/webm', await fixtures.webm(4), 'video');
  files.sound = add('dzwiek.webm', 'audio/webm', await fixtures.opus(3), 'audio');
  files.gif = add('taniec.gif', 'image/gif', await fixtures.gif(), 'image');
  messages = [files.image.message, files.video.message, files.sound.message, files.gif.message];
});

after(async () => {
  await standIn?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

/** The program with every Google host on the stand-in, its folders kept in `root`. */
async function startProgram() {
  const host = await startHost(testBuild, {
    root,
    env: {
      KOLVANE_GOOGLE_API_URL: standIn.url,
      KOLVANE_DRIVE_IMAGE_URL: standIn.url,
      KOLVANE_DRIVE_WEB_URL: standIn.url,
      KOLVANE_DRIVE_CONTENT_URL: standIn.url,
    },
  });
  await host.connect();
  // The page's uncaught errors and console errors (Chromium 102 meets the built views here).
  host.pageErrors = [];
  host.ws.on('message', (data) => {
    const { method, params } = JSON.parse(data.toString());
    if (method === 'Runtime.exceptionThrown') host.pageErrors.push(params.exceptionDetails.text);
    if (method === 'Runtime.consoleAPICalled' && params.type === 'error') {
      host.pageErrors.push(params.args.map((a) => a.value ?? a.description).join(' '));
    }
  });
  await host.send('Runtime.enable');
  // A hidden window's media is held back by the web view; players are shown on screen.
  assert.equal((await host.invoke('plugin:window|show')).rejected, undefined);
  // The views, holding Bob's access token, with the messages.
  await showMediaPageInProgram(host, token);
  await host.evaluate(`(window.__mediaPage.setMessages(${JSON.stringify(messages)}), true)`);
  await host.evaluate(`(window.__progress = [],
    window.__KOLVANE__.listen('download-progress', (e) => window.__progress.push(e.payload)), true)`);
  return host;
}

/** Runs script in the page as if the user acted (user activation for fullscreen and playing). */
async function act(host, expression) {
  const result = await host.send('Runtime.evaluate', {
    expression,
    userGesture: true,
    awaitPromise: true,
    returnByValue: true,
  });
  if (result.exceptionDetails) throw new Error(JSON.stringify(result.exceptionDetails));
  return result.result.value;
}

const inMessage = (message, selector) =>
  `document.querySelector('[data-message-id="${message.id}"] ${selector}')`;

async function waitFor(host, expression, what) {
  const value = await poll(async () => (await host.evaluate(expression)).value, {
    limitMs: 20000,
  });
  assert.ok(value, `timed out waiting for ${what}`);
  return value;
}

/** Opens the attachment's menu with a right-click and chooses its item `index`. */
async function chooseFromMenu(host, message, index) {
  await act(
    host,
    `${inMessage(message, '.media-preview-container')}.dispatchEvent(new MouseEvent('contextmenu',
      { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }))`,
  );
  await waitFor(host, `Boolean(document.querySelector('.media-context-menu'))`, 'the menu');
  await act(
    host,
    `document.querySelectorAll('.media-context-menu .status-menu-item')[${index}].click()`,
  );
}

/** Answers the open save dialog: a path to accept, or null to cancel; answers what it showed. */
async function answerDialog(host, path) {
  const seen = await poll(
    async () =>
      (await host.invoke('test_save_dialog', { accept: path !== null, name: path })).value,
    { limitMs: 20000 },
  );
  assert.ok(seen, 'the save dialog opened');
  return seen;
}

test('in the program: images, videos and sounds through the host, downloads, and the cache after a restart', async () => {
  const host = await startProgram();
  try {
    const { image, video, sound } = files;
    // The image: fetched by the page through the host, shrunk and kept.
    await waitFor(
      host,
      `${inMessage(image.message, '.media-preview-image')}?.getAttribute('src')?.startsWith('blob:')`,
      'the image',
    );
    assert.ok(drive.requestsFor(image.file.id).some((r) => r.user === 'bob' && r.status === 200));

    // The GIF animates from its blob; the image opens in the lightbox, shown through the host.
    await waitFor(
      host,
      `(() => { const g = ${inMessage(files.gif.message, '.media-gif-layer')};
        return g?.src.startsWith('blob:') && g.complete && g.naturalWidth === 96; })()`,
      'the GIF animating',
    );
    await act(host, `${inMessage(image.message, '.media-preview-image')}.click()`);
    await waitFor(
      host,
      `(() => { const i = document.querySelector('.lightbox-image');
        return i?.src.startsWith('http://media.localhost/media?fileId=${image.file.id}&token=')
          && i.complete && i.naturalWidth === 1600; })()`,
      'the image in the lightbox',
    );
    await act(host, `document.querySelector('.lightbox-close').click()`);
    await waitFor(
      host,
      `document.querySelector('.lightbox-overlay') === null`,
      'the lightbox closed',
    );

    // The video plays through the host; fullscreen takes the whole window and gives it back.
    await act(host, `${inMessage(video.message, '.chat-video-center-btn')}.click()`);
    await waitFor(
      host,
      `${inMessage(video.message, 'video')}.currentTime > 0.5`,
      'the video playing',
    );
    await act(
      host,
      `${inMessage(video.message, '.chat-video-controls-row .chat-video-btn:last-child')}.click()`,
    );
    await waitFor(
      host,
      `document.fullscreenElement?.classList.contains('chat-video-player-container')`,
      'fullscreen',
    );
    await poll(async () => (await host.invoke('plugin:window|is_fullscreen')).value === true);
    assert.equal((await host.invoke('plugin:window|is_fullscreen')).value, true);
    await act(
      host,
      `${inMessage(video.message, '.chat-video-controls-row .chat-video-btn:last-child')}.click()`,
    );
    await waitFor(host, `document.fullscreenElement === null`, 'fullscreen left');
    await poll(async () => (await host.invoke('plugin:window|is_fullscreen')).value === false);
    assert.equal((await host.invoke('plugin:window|is_fullscreen')).value, false);
    await act(host, `${inMessage(video.message, 'video')}.pause()`);

    // The sound plays; the engine offers no picture-in-picture, so no button for it.
    await act(host, `${inMessage(sound.message, '.chat-audio-btn')}.click()`);
    await waitFor(
      host,
      `${inMessage(sound.message, 'audio')}.currentTime > 0.3`,
      'the sound playing',
    );
    assert.equal(
      (
        await host.evaluate(
          `document.querySelector('.chat-video-pip-btn') === null && !document.pictureInPictureEnabled`,
        )
      ).value,
      true,
    );

    // Download from the menu: the dialog, the host's download with its progress, the bytes.
    const target = join(root, 'saved', 'obraz.png');
    await chooseFromMenu(host, image.message, 1);
    const shown = await answerDialog(host, target);
    assert.equal(shown.title, 'Pobierz plik');
    assert.equal(shown.name, 'obraz.png');
    await waitFor(
      host,
      `window.__mediaPage.toasts.includes('Pobieranie zakończone!')`,
      'the download',
    );
    assert.ok(readFileSync(target).equals(image.file.bytes));
    assert.deepEqual((await host.evaluate('window.__progress')).value, ['100%']);
    assert.equal(drive.requestsFor(image.file.id, 'uc').length, 1);

    // Cancelled: an error toast, and nothing is asked of the host or the drive.
    await chooseFromMenu(host, image.message, 1);
    await answerDialog(host, null);
    await waitFor(
      host,
      `window.__mediaPage.toasts.includes('Błąd pobierania / Anulowano')`,
      'the cancel',
    );
    assert.equal(drive.requestsFor(image.file.id, 'uc').length, 1);

    // A data: address is read in the page and saved by the host.
    const note = join(root, 'saved', 'notatka.txt');
    await host.evaluate(`(window.__saved = window.__mediaPage.downloadToPath(
      'data:text/plain;base64,' + btoa('hello, data'), 'notatka.txt'), true)`);
    await answerDialog(host, note);
    assert.equal((await host.evaluate('window.__saved')).value, true);
    assert.equal(readFileSync(note, 'utf8'), 'hello, data');
    // Only the refusal logged when the first play comes before the source.
    assert.deepEqual(
      host.pageErrors.filter((e) => !e.startsWith('Error playing video:')),
      [],
    );
  } finally {
    await host.stop({ keepFolders: true });
  }

  // Drive unreachable: the image comes from the Cache API, the clip from the host's cache.
  drive.offline = true;
  const asked = drive.requests.length;
  const again = await startProgram();
  try {
    const { image, video } = files;
    await waitFor(
      again,
      `${inMessage(image.message, '.media-preview-image')}?.getAttribute('src')?.startsWith('blob:')`,
      'the image from the cache',
    );
    await act(again, `${inMessage(video.message, '.chat-video-center-btn')}.click()`);
    await waitFor(
      again,
      `${inMessage(video.message, 'video')}.currentTime > 0.5`,
      'the clip from the cache',
    );
    assert.equal(drive.requests.length, asked, 'Drive was not asked');
    const errors = (await again.evaluate('document.querySelectorAll(".chat-video-error").length'))
      .value;
    assert.equal(errors, 0);
  } finally {
    await again.stop({ keepFolders: true });
    drive.offline = false;
  }
});
