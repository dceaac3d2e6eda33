// The real program's video proxy on 127.0.0.1:1422 and the three video commands through the
// bridge, with a loopback stand-in for the Drive API.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';
import { listenOnLoopback, startHost } from './host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const HEAD = 3145729;
const TOTAL = HEAD + 1000;

function pattern(from, count) {
  const out = Buffer.alloc(count);
  for (let i = 0; i < count; i++) out[i] = (from + i) % 251;
  return out;
}

// Answers every ranged GET with the matching part of a TOTAL-byte video.
function driveStandIn() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push({ url: req.url, range: req.headers.range, auth: req.headers.authorization });
    const m = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range ?? '');
    if (!m) {
      res.writeHead(400).end();
      return;
    }
    const from = Number(m[1]);
    const to = Math.min(Number(m[2]), TOTAL - 1);
    res.writeHead(206, {
      'Content-Type': 'video/mp4',
      'Content-Range': `bytes ${from}-${to}/${TOTAL}`,
    });
    res.end(pattern(from, to - from + 1));
  });
  return listenOnLoopback(server).then((url) => ({ server, requests, url }));
}

// One raw request to the proxy; `received()` is what arrived so far, `done` all of it.
function rawGet(query, range) {
  const chunks = [];
  const ranged = range ? `Range: ${range}\r\n` : '';
  const socket = connect(1422, '127.0.0.1', () =>
    socket.write(`GET /media?${query} HTTP/1.1\r\nHost: 127.0.0.1:1422\r\n${ranged}\r\n`),
  );
  socket.on('data', (d) => chunks.push(d));
  const done = new Promise((resolve, reject) => {
    socket.on('end', () => resolve(Buffer.concat(chunks)));
    socket.on('error', reject);
  });
  return { done, received: () => Buffer.concat(chunks).length };
}

async function until(check, what, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('setup starts the proxy; prefetch fills the head; play releases the paused rest', async () => {
  const drive = await driveStandIn();
  const host = await startHost(exe, { env: { KOLVANE_GOOGLE_API_URL: drive.url } });
  try {
    await host.connect();
    await until(
      () => /^Video Proxy Server running on http:\/\/127\.0\.0\.1:1422$/m.test(host.stdout),
      'the proxy line',
    );
    const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');

    assert.deepEqual(await host.invoke('prefetch_video_head', { fileId: 'vid', token: '' }), {
      rejected: 'No token provided',
    });
    assert.deepEqual(await host.invoke('prefetch_video_head', { fileId: 'vid', token: 'tok' }), {
      value: null,
    });
    assert.deepEqual(drive.requests, [
      {
        url: '/drive/v3/files/vid?alt=media&acknowledgeAbuse=true&supportsAllDrives=true',
        range: 'bytes=0-3145728',
        auth: 'Bearer tok',
      },
    ]);
    assert.equal(readFileSync(join(cache, 'vid.head')).length, HEAD);
    assert.equal(readFileSync(join(cache, 'vid.meta'), 'utf8'), `video/mp4|${TOTAL}`);
    assert.match(host.stdout, /^MediaProxy \[PREFETCH\]: Pobrano bufor w tle \(fileId: vid\)$/m);

    const answer = rawGet('fileId=vid&token=tok');
    await until(() => /Usypiam watek i czekam na play \(fileId: vid\)/.test(host.stdout), 'pause');
    assert.equal(drive.requests.length, 1);
    assert.deepEqual(await host.invoke('play_video_stream', { fileId: 'vid' }), { value: null });
    const bytes = await answer.done;
    const split = bytes.indexOf('\r\n\r\n');
    const head = bytes.subarray(0, split).toString();
    assert.match(head, /^HTTP\/1\.1 206 Partial Content\r\n/);
    assert.match(head, new RegExp(`\r\nContent-Range: bytes 0-${TOTAL - 1}/${TOTAL}(\r\n|$)`));
    assert.ok(bytes.subarray(split + 4).equals(pattern(0, TOTAL)));
    assert.equal(drive.requests[1].range, `bytes=${HEAD}-${TOTAL - 1}`);

    assert.deepEqual(await host.invoke('stop_video_stream', { fileId: 'vid' }), { value: null });
    assert.match((await host.invoke('play_video_stream', {})).rejected, /fileId/);
    assert.ok(!existsSync(join(cache, 'vid')));
  } finally {
    await host.stop();
    drive.server.close();
  }
});

test('neither the proxy nor the prefetch keeps an answer that is not the file', async () => {
  // Drive answers with a part from elsewhere or with a sign-in page, whatever is asked.
  const wrong = {
    shifted: [206, 'video/mp4', 'bytes 100-199/5000', pattern(100, 100)],
    page: [200, 'text/html; charset=utf-8', null, Buffer.from('<html>Zaloguj się</html>')],
  };
  const server = createServer((req, res) => {
    const [status, type, range, body] = wrong[/files\/(\w+)\?/.exec(req.url)[1]];
    res.writeHead(status, { 'Content-Type': type, ...(range ? { 'Content-Range': range } : {}) });
    res.end(body);
  });
  const url = await listenOnLoopback(server);
  const host = await startHost(exe, { env: { KOLVANE_GOOGLE_API_URL: url } });
  try {
    await host.connect();
    await until(() => host.stdout.includes('Video Proxy Server running'), 'the proxy line');
    const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');

    // The player still gets what Drive said.
    const passed = (await rawGet('fileId=shifted&token=tok', 'bytes=0-').done).toString('latin1');
    assert.match(passed, /^HTTP\/1\.1 206 Partial Content\r\n/);
    assert.match(passed, /\r\nContent-Range: bytes 100-199\/5000\r\n/);
    for (const id of Object.keys(wrong)) {
      assert.match(
        (await host.invoke('prefetch_video_head', { fileId: id, token: 'tok' })).rejected,
        /^Drive API error: /,
        id,
      );
    }
    assert.deepEqual(readdirSync(cache), []);
    // So the page's first bytes of the video come from nowhere, not from byte 100.
    const first = await host.evaluate(
      `fetch('http://media.localhost/media?fileId=shifted&token=', { headers: { Range: 'bytes=0-15' } }).then((r) => r.status)`,
    );
    assert.deepEqual(first, { value: 404 });
  } finally {
    await host.stop();
    server.close();
  }
});

// A page on another origin in the user's own browser (headless Debian Chromium) asks the proxy.
test('pages in the user’s browser read nothing from the proxy; local players do', async () => {
  const { openChromium } = await import('../../ui/scripts/chromium.mjs');
  const page = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><p>elsewhere</p>');
  });
  const pageOrigin = await listenOnLoopback(page);
  const host = await startHost(exe);
  let browser;
  try {
    await host.connect();
    await until(() => host.stdout.includes('Video Proxy Server running'), 'the proxy line');
    const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');
    writeFileSync(join(cache, 'viewed'), 'a private attachment');
    writeFileSync(join(cache, 'viewed.meta'), 'text/plain');

    const local = rawGet('fileId=viewed');
    assert.match((await local.done).toString(), /\r\n\r\na private attachment$/);

    browser = await openChromium();
    const tab = await browser.context.newPage();
    await tab.goto(`${pageOrigin}/`);
    const seen = await tab.evaluate(async () => {
      const base = 'http://127.0.0.1:1422/media?fileId=viewed';
      const read = await fetch(base).then(
        (r) => r.text(),
        (e) => e.name,
      );
      const ranged = await fetch(base, { headers: { Range: 'bytes=0-' } }).then(
        (r) => r.text(),
        (e) => e.name,
      );
      const opaque = await fetch(base, { mode: 'no-cors' }).then(
        () => 'answered',
        (e) => e.name,
      );
      return { read, ranged, opaque };
    });
    assert.deepEqual(seen, { read: 'TypeError', ranged: 'TypeError', opaque: 'TypeError' });
  } finally {
    await browser?.close();
    await host.stop();
    page.close();
  }
});

function threadsOf(pid) {
  return readdirSync(`/proc/${pid}/task`).length;
}

test('connections that send nothing are closed in time and hold few threads', async () => {
  const host = await startHost(exe);
  const sockets = [];
  try {
    await host.connect();
    await until(() => host.stdout.includes('Video Proxy Server running'), 'the proxy line');
    const baseline = threadsOf(host.child.pid);
    let closed = 0;
    // In batches within the listen backlog: a burst beyond it has its handshakes dropped and
    // retried by the kernel for longer than the wait below on a loaded machine.
    for (let batch = 0; batch < 8; batch++) {
      const opened = [];
      for (let i = 0; i < 250; i++) {
        const socket = connect(1422, '127.0.0.1');
        socket.on('error', () => {});
        socket.on('close', () => closed++);
        opened.push(
          new Promise((resolve) => socket.once('connect', resolve).once('close', resolve)),
        );
        sockets.push(socket);
      }
      await Promise.all(opened);
    }
    let peak = 0;
    await until(
      () => {
        peak = Math.max(peak, threadsOf(host.child.pid));
        return closed === sockets.length;
      },
      'every idle connection closed by the proxy',
      60000,
    );
    console.log(`threads: ${baseline} before, ${peak} at most with 2000 idle connections`);
    assert.ok(peak <= baseline + 256 + 16, `${peak} threads (were ${baseline})`);
    // And it still serves.
    const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');
    writeFileSync(join(cache, 'after'), 'served');
    assert.match((await rawGet('fileId=after').done).toString(), /\r\n\r\nserved$/);
  } finally {
    for (const socket of sockets) socket.destroy();
    await host.stop();
  }
});
