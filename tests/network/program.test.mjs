// The network commands through the real program's bridge: GIF shrinking, saving bytes, downloads
// with their progress events, and link metadata's refusal of local addresses. Files are written
// only where the save dialog answered: the test build stands in for the user at the dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { chooseInSaveDialog, listenOnLoopback, startHost } from '../shell/host_process.mjs';

const testBuild = process.env.KOLVANE_TEST_BUILD;

// One transparent pixel, played once.
const ONE_PIXEL_GIF = [
  ...Buffer.from(
    '47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b',
    'hex',
  ),
];
const BODY = Buffer.alloc(3_000_000, 7);

function startServer(requests) {
  const server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/file') {
      res.writeHead(200, { 'Content-Length': BODY.length });
      res.end(BODY);
    } else if (req.url === '/page') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<title>Local page</title>');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return server;
}

test('network commands answer through the bridge', async () => {
  const requests = [];
  const server = startServer(requests);
  const base = await listenOnLoopback(server);
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-network-'));
  // The dialog opens in the downloads folder of a home of the test's own.
  const host = await startHost(testBuild, { env: { HOME: folder } });
  try {
    await host.connect();

    const shrunk = await host.invoke('compress_gif', { bytes: ONE_PIXEL_GIF });
    const gif = Buffer.from(shrunk.value);
    assert.equal(gif.subarray(0, 6).toString(), 'GIF89a');
    assert.ok(gif.includes(Buffer.from('NETSCAPE2.0')));
    assert.equal(gif.at(-1), 0x3b);
    assert.deepEqual(
      await host.invoke('compress_gif', {
        bytes: [...Buffer.from('89504e470d0a1a0a0000000d', 'hex')],
      }),
      {
        rejected: 'Data is not in GIF format',
      },
    );

    // Paths are new when chosen: the dialog would ask before replacing a file.
    const saved = join(folder, 'saved.bin');
    assert.equal(await chooseInSaveDialog(host, saved), saved);
    writeFileSync(saved, 'an older and longer content');
    assert.deepEqual(
      await host.invoke('save_bytes_to_path', { bytes: [0, 1, 2, 255], path: saved }),
      {
        value: null,
      },
    );
    assert.deepEqual([...readFileSync(saved)], [0, 1, 2, 255]);

    await host.evaluate(
      `(window.progress = [], window.__KOLVANE__.listen('download-progress', (e) => window.progress.push(e.payload)))`,
    );
    const target = join(folder, 'download.bin');
    assert.equal(await chooseInSaveDialog(host, target), target);
    assert.deepEqual(
      await host.invoke('download_file_to_path', { url: `${base}/file`, path: target }),
      {
        value: null,
      },
    );
    assert.ok(readFileSync(target).equals(BODY));
    await host.waitFor(`window.progress.at(-1) === '100%'`);
    const progress = (await host.evaluate('window.progress')).value;
    const percents = progress.map((p) => Number(p.replace('%', '')));
    assert.deepEqual(
      [...percents].sort((a, b) => a - b),
      percents,
    );
    assert.equal(new Set(percents).size, percents.length);

    const kept = join(folder, 'kept.bin');
    assert.equal(await chooseInSaveDialog(host, kept), kept);
    writeFileSync(kept, 'keep');
    const missing = await host.invoke('download_file_to_path', {
      url: `${base}/none`,
      path: kept,
    });
    assert.deepEqual(missing, { rejected: 'Server returned error: 404 Not Found' });
    assert.equal(readFileSync(kept, 'utf8'), 'keep');

    const before = requests.length;
    const refused = await host.invoke('fetch_link_metadata', { url: `${base}/page` });
    assert.match(
      refused.rejected,
      /^Refused to fetch a page from a non-public address: 127\.0\.0\.1$/,
    );
    assert.equal(requests.length, before);
  } finally {
    await host.stop();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a script in the page writes nowhere the save dialog did not answer', async () => {
  const requests = [];
  const server = startServer(requests);
  const base = await listenOnLoopback(server);
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-network-'));
  mkdirSync(join(folder, 'home'));
  const host = await startHost(testBuild, { env: { HOME: join(folder, 'home') } });
  try {
    await host.connect();
    const autostart = join(host.root, 'config', 'autostart');
    mkdirSync(autostart);
    const fifo = join(folder, 'fifo');
    execFileSync('mkfifo', [fifo]);
    const comm = readFileSync(`/proc/${host.child.pid}/comm`, 'utf8');
    const refused = [
      'saved.bin',
      `${folder}/sub/../saved.bin`,
      join(autostart, 'x.desktop'),
      '/proc/self/comm',
      fifo,
      `${join(folder, 'saved.bin')}\u0000.desktop`,
    ];
    const chosen = join(folder, 'saved.bin');
    assert.equal(await chooseInSaveDialog(host, chosen), chosen);
    for (const path of refused) {
      const saved = await host.invoke('save_bytes_to_path', { bytes: [1], path });
      assert.match(saved.rejected, /^Refused/, path);
      const fetched = await host.invoke('download_file_to_path', { url: `${base}/file`, path });
      assert.match(fetched.rejected, /^Refused/, path);
    }
    assert.deepEqual(readdirSync(autostart), []);
    assert.deepEqual(readdirSync(folder).sort(), ['fifo', 'home']);
    assert.equal(readFileSync(`/proc/${host.child.pid}/comm`, 'utf8'), comm);
    assert.deepEqual(requests, []);

    // The answered path, once.
    assert.deepEqual(await host.invoke('save_bytes_to_path', { bytes: [1, 2], path: chosen }), {
      value: null,
    });
    assert.deepEqual([...readFileSync(chosen)], [1, 2]);
    const again = await host.invoke('save_bytes_to_path', { bytes: [3], path: chosen });
    assert.match(again.rejected, /^Refused to write to a path the save dialog did not answer/);
    assert.deepEqual([...readFileSync(chosen)], [1, 2]);
  } finally {
    await host.stop();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
