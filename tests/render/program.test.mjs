// Message rendering inside the real program's engine (Qt WebEngine's Chromium), until the chat
// area draws messages: the rendering page's bundle is loaded into the program's own page, which
// then runs the dialect table and the hostile texts, shows a Drive text file through the real
// `media` scheme (of a 100 MB one only its start), and gives a loopback link no card and sends it
// no request.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { buildRenderPage, PLAYER_HOSTS } from '../../ui/e2e/renderPage.mjs';
import { GeneratedBytes, MEDIA_RANGE_BYTES } from '../server/drive.js';
import { startStandIn } from '../server/server.js';
import { listenOnLoopback, poll, startHost } from '../shell/host_process.mjs';
import { sharedSetUp } from '../../ui/e2e/harness.mjs';

const exe = process.env.KOLVANE_EXE;
const NOW = Date.UTC(2023, 10, 15, 0, 13, 20);

let bundle;
let standIn;
let loopback;
let loopbackRequests = 0;
let host;

async function setUp() {
  const assets = join(buildRenderPage(), 'assets');
  bundle = readFileSync(
    join(
      assets,
      readdirSync(assets).find((f) => f.endsWith('.js')),
    ),
    'utf8',
  );
  standIn = await startStandIn();
  const server = createServer((req, res) => {
    loopbackRequests++;
    res.end('<title>local</title>');
  });
  loopback = { server, url: await listenOnLoopback(server) };
  host = await startHost(exe, {
    env: {
      TZ: 'UTC',
      KOLVANE_GOOGLE_API_URL: standIn.url,
      KOLVANE_DRIVE_IMAGE_URL: standIn.url,
      KOLVANE_DRIVE_WEB_URL: standIn.url,
      KOLVANE_DRIVE_CONTENT_URL: standIn.url,
    },
  });
  await host.connect();
  // The page's clock stands still for relative times; the bundle then adds its checks.
  await host.evaluate(`(Date.now = () => ${NOW}, true)`);
  const loaded = await host.send('Runtime.evaluate', { expression: bundle });
  assert.equal(loaded.exceptionDetails, undefined, JSON.stringify(loaded.exceptionDetails));
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await host?.stop();
  loopback?.server.close();
  await standIn?.close();
}

after(tearDown);

test('the dialect table and the hostile texts in the program’s engine', async () => {
  const results = (await host.evaluate('window.__dialect()')).value;
  assert.ok(results.length > 30);
  for (const { name, html, expected } of results) assert.equal(html, expected, name);
  const hostile = (await host.evaluate(`window.__hostile(${JSON.stringify(PLAYER_HOSTS)})`)).value;
  for (const { name, problems } of hostile) assert.deepEqual(problems, [], name);
});

test('a Drive text file through the media scheme; a loopback link gets no card and no request', async () => {
  const file = standIn.drive.addFile({
    owner: 'bob',
    name: 'notatki.md',
    bytes: '# Notatki z <b>testu</b>\n\n- pierwszy\n- drugi',
  });
  const token = standIn.directory.issueAccessToken('bob');
  const fileData = { name: file.name, link: standIn.drive.linkFor(file.id), hash: file.id };
  await host.evaluate(`(window.__setAccessToken(${JSON.stringify(token)}),
    window.__mount('TextFilePreview', { fileData: ${JSON.stringify(fileData)} }), true)`);
  await host.waitFor(`document.querySelector('.rendered-markdown-content h1')?.textContent ===
    'Notatki z <b>testu</b>'`);
  assert.ok(standIn.drive.requestsFor(file.id).length > 0);

  // The preview asks the host, which refuses the loopback page: the card says so on the console.
  const address = `${loopback.url}/page`;
  await host.send('Runtime.enable');
  await host.evaluate(`(window.__mount('MessageText', { text: 'zobacz ${address}' }), true)`);
  const refused = await poll(() =>
    host.events.find(
      (e) =>
        e.method === 'Runtime.consoleAPICalled' &&
        e.params.args[0]?.value === 'Failed to fetch link metadata for' &&
        e.params.args[1]?.value === address,
    ),
  );
  assert.ok(refused, 'the preview was never refused');
  assert.match(refused.params.args[2].value, /non-public address/);
  const shown =
    await host.evaluate(`[...document.querySelectorAll('[data-mounted="MessageText"] a')]
    .map((a) => a.getAttribute('href')).concat(document.querySelectorAll('.standard-link-embed').length)`);
  assert.deepEqual(shown.value, [address, 0]);
  assert.equal(loopbackRequests, 0);
});

test('a 100 MB text file: only its start comes through the media scheme, and the card says so', async () => {
  const size = 100 * 1024 * 1024;
  const file = standIn.drive.addFile({
    owner: 'bob',
    name: 'duzy.txt',
    bytes: new GeneratedBytes(size, 'wiersz pliku\n'),
  });
  const token = standIn.directory.issueAccessToken('bob');
  const fileData = { name: file.name, size, link: standIn.drive.linkFor(file.id), hash: file.id };
  await host.evaluate(`(window.__setAccessToken(${JSON.stringify(token)}),
    window.__mount('TextFilePreview', { fileData: ${JSON.stringify(fileData)} }), true)`);
  const card = `[...document.querySelectorAll('[data-mounted="TextFilePreview"]')].at(-1)`;
  await host.waitFor(`${card}.querySelector('.text-file-cut')?.textContent.includes('100.0 MB')`);
  assert.ok((await host.evaluate(`${card}.textContent.includes('wiersz pliku')`)).value);
  // The host fills the file's head from Drive, never the whole file.
  const sent = standIn.drive.requestsFor(file.id).reduce((sum, r) => sum + r.bytes, 0);
  assert.ok(sent > 0 && sent <= MEDIA_RANGE_BYTES + 1, `${sent} bytes of the file left Drive`);
});
