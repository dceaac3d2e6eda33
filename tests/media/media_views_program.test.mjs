// The media views in the real program under Xvfb (its test build answers the save dialog), signed
// in as Bob against the stand-in (chat and Drive): Alice's image, GIF, video (fullscreen in and
// out) and sound in his chat area come through the host's media scheme; the image opens in the
// lightbox; downloads from the menu go through the dialog and the host with their progress (cancel
// sends nothing); an attachment whose link is a data: address saves; after a restart with Drive
// unreachable the seen image and the played clip still show.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { startStandIn } from '../server/server.js';
import { poll, startHost } from '../shell/host_process.mjs';
import * as fixtures from './fixtures.mjs';
import { postAttachment } from './mediaPage.mjs';
import { scramble, sharedSetUp } from '../../ui/e2e/harness.mjs';
import { sessionClient } from '../server/testClients.js';

const testBuild = process.env.KOLVANE_TEST_BUILD;

let standIn;
let drive;
let root;
let files;

async function setUp() {
  standIn = await startStandIn();
  drive = standIn.drive;
  root = mkdtempSync(join(tmpdir(), 'kolvane-media-views-'));
  for (const sub of ['data', 'config', 'run', 'saved']) mkdirSync(join(root, sub));
  const alice = await sessionClient(standIn, 'alice');
  const post = (name, mimeType, bytes, type, link) =>
    postAttachment(standIn, alice, {
      owner: 'alice',
      name,
      mimeType,
      bytes,
      type,
      link,
      width: type === 'image' ? 1600 : 96,
      height: type === 'image' ? 900 : 72,
    }).then(({ file, id }) => ({ file, message: { id } }));
  files = {};
  files.note = await post(
    'notatka.txt',
    'text/plain',
    Buffer.from('hello, data'),
    'image',
    `data:text/plain;base64,${Buffer.from('hello, data').toString('base64')}`,
  );
  files.image = await post('obraz.png', 'image/png', await fixtures.png(1600, 900), 'image');
  files.gif = await post('taniec.gif', 'image/gif', await fixtures.gif(), 'image');
  files.video = await post('film.webm', 'video/webm', await fixtures.webm(4), 'video');
  files.sound = await post('dzwiek.webm', 'audio/webm', await fixtures.opus(3), 'audio');
  alice.socket.close();
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await standIn?.close();
  if (root) rmSync(root, { recursive: true, force: true });
}

after(tearDown);

/** The program with its chat server and every Google host on the stand-in, kept in `root`. */
async function startProgram({ signIn }) {
  const host = await startHost(testBuild, {
    root,
    env: {
      KOLVANE_CHAT_SERVER_URL: standIn.url,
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
    if (method === 'Runtime.exceptionThrown') {
      host.pageErrors.push(`uncaught: ${params.exceptionDetails.exception?.description}`);
    }
    if (method === 'Runtime.consoleAPICalled' && params.type === 'error') {
      host.pageErrors.push(params.args.map((a) => a.value ?? a.description).join(' '));
    }
  });
  await host.send('Runtime.enable');
  if (signIn) {
    // Bob's stand-in session, stored as the session stores it; the page signs in by it.
    // The host's id, stored before the page may replace its own with it (the key follows it).
    const device = (await host.invoke('get_device_id')).value;
    const session = scramble(standIn.directory.issueSessionToken('bob'), device);
    await host.evaluate(`(localStorage.setItem('device_id', ${JSON.stringify(device)}),
      localStorage.setItem('app_username', 'bob'),
      localStorage.setItem('app_session_token', ${JSON.stringify(session)}),
      sessionStorage.setItem('kolv_auth_warning_shown_bob', 'true'), window.__before = true,
      location.reload(), true)`);
    await host.waitFor(`!window.__before && typeof window.__KOLVANE__ === 'object'`);
  }
  // A hidden window's media is held back by the web view; players are shown on screen.
  assert.equal((await host.invoke('plugin:window|show')).rejected, undefined);
  try {
    await host.waitFor(`Boolean(document.querySelector('.chat-messages .message'))`);
  } catch (e) {
    console.log(
      (
        await host.evaluate(
          `({ ls: { ...localStorage }, body: document.body.innerText.slice(0, 500), html: document.body.innerHTML.slice(0, 1500) })`,
        )
      ).value,
      host.pageErrors,
    );
    throw e;
  }
  // Every toast text the root shows, and every progress event the host sends.
  await host.evaluate(`(window.__toasts = [], window.__progress = [],
    new MutationObserver(() => {
      const t = document.querySelector('.global-toast-text')?.textContent;
      if (t && window.__toasts.at(-1) !== t) window.__toasts.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true }),
    window.__KOLVANE__.listen('download-progress', (e) => window.__progress.push(e.payload)),
    true)`);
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
  `document.querySelector('.message[data-id="${message.id}"] ${selector}')`;

async function waitFor(host, expression, what) {
  const value = await poll(async () => (await host.evaluate(expression)).value, {
    limitMs: 20000,
  });
  assert.ok(value, `timed out waiting for ${what}`);
  return value;
}

/** Presses Escape in the program's window (xdotool on the test's own display). */
async function pressEscape(host) {
  const title = (await host.invoke('plugin:window|title')).value;
  const env = { ...process.env, DISPLAY: host.display };
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env })
    .toString()
    .trim()
    .split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id], { env });
  execFileSync('xdotool', ['key', '--window', id, 'Escape'], { env });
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
  const host = await startProgram({ signIn: true });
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
    // Entered once the page has the whole screen (an exit asked for before is not heard).
    await waitFor(
      host,
      `document.fullscreenElement?.classList.contains('chat-video-player-container')
        && innerWidth === screen.width && innerHeight === screen.height`,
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
    // Escape leaves it too, as in a browser.
    await act(
      host,
      `${inMessage(video.message, '.chat-video-controls-row .chat-video-btn:last-child')}.click()`,
    );
    await waitFor(
      host,
      `Boolean(document.fullscreenElement) && innerWidth === screen.width`,
      'fullscreen again',
    );
    await pressEscape(host);
    await waitFor(host, `document.fullscreenElement === null`, 'fullscreen left by Escape');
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
    drive.slow = { chunkBytes: 2048, delayMs: 30 };
    await chooseFromMenu(host, image.message, 1);
    const shown = await answerDialog(host, target);
    assert.equal(shown.title, 'Pobierz plik');
    assert.equal(shown.name, 'obraz.png');
    await waitFor(host, `window.__toasts.includes('Pobieranie zakończone!')`, 'the download');
    drive.slow = null;
    assert.ok(readFileSync(target).equals(image.file.bytes));
    const progress = (await host.evaluate('window.__progress')).value;
    assert.equal(progress.at(-1), '100%');
    assert.ok(progress.length > 1, `progress ${progress}`);
    const toasts = (await host.evaluate('window.__toasts')).value;
    assert.equal(toasts[0], 'Pobieranie rozpoczęte...');
    assert.equal(toasts.at(-1), 'Pobieranie zakończone!');
    assert.ok(
      toasts.some((t) => /^Pobieranie w toku: \d+%$/.test(t)),
      `progress toasts in ${toasts}`,
    );
    assert.equal(drive.requestsFor(image.file.id, 'uc').length, 1);

    // Cancelled: an error toast, and nothing is asked of the host or the drive.
    await chooseFromMenu(host, image.message, 1);
    await answerDialog(host, null);
    await waitFor(host, `window.__toasts.includes('Błąd pobierania / Anulowano')`, 'the cancel');
    assert.equal(drive.requestsFor(image.file.id, 'uc').length, 1);

    // An attachment whose link is a data: address: read in the page, saved by the host.
    const note = join(root, 'saved', 'notatka.txt');
    await chooseFromMenu(host, files.note.message, 1);
    await answerDialog(host, note);
    await poll(() => existsSync(note) && readFileSync(note, 'utf8') === 'hello, data');
    assert.equal(readFileSync(note, 'utf8'), 'hello, data');
    // Nothing thrown; of the media views' own logs only the refusal of the first play, which
    // comes before the source.
    const mediaLog =
      /^(uncaught|\[CACHE\]|\[COMPRESSION\]|Error (reading|downloading|exiting|entering)|PiP)/;
    // The bridge's own script is left out: a call still owed to the page the sign-in reloads
    // can be answered into the new page's channel, which throws there.
    assert.deepEqual(
      host.pageErrors.filter(
        (e) => mediaLog.test(e) && !e.includes('userscript:kolvane-bridge-channel'),
      ),
      [],
    );
  } finally {
    await host.stop({ keepFolders: true });
  }

  // Drive unreachable: the image comes from the Cache API, the clip from the host's cache.
  drive.offline = true;
  const asked = drive.requests.length;
  const again = await startProgram({ signIn: false });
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
