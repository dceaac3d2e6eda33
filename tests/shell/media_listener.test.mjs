// The real program's media listener as another local process meets it: without the run's key a
// connection gets no thread, a head must arrive in time however it trickles in, and running out
// of descriptors makes the listener wait rather than spin. With the key: a declared body holds no
// memory before it arrives, a length that cannot be trusted is refused, and the page reads every
// answer, errors too, while none is kept in the web engine's disk cache. Downloads that Drive
// holds never hold the page's next picture back, and stop once the page gives them up.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { listenOnLoopback, poll, startHost } from './host_process.mjs';
import { sharedSetUp } from '../../ui/e2e/harness.mjs';

const exe = process.env.KOLVANE_EXE;
let host;
let listener; // { port, key }

async function setUp() {
  host = await startHost(exe);
  await host.connect();
  const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');
  writeFileSync(join(cache, 'clip'), 'cached');
  // The page's media requests are redirected to the listener, key and all.
  const url = new URL(
    (
      await host.evaluate(
        `fetch('http://media.localhost/media?fileId=clip&token=').then((r) => r.url)`,
      )
    ).value,
  );
  listener = { port: Number(url.port), key: url.pathname.split('/')[1] };
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await host?.stop();
}

after(tearDown);

const threads = () => readdirSync(`/proc/${host.child.pid}/task`).length;

function open(onClose) {
  const socket = connect(listener.port, '127.0.0.1');
  socket.on('error', () => {});
  socket.on('close', onClose);
  return socket;
}

async function pageReadsMedia() {
  const read = await host.evaluate(
    `fetch('http://media.localhost/media?fileId=clip&token=').then((r) => r.text())`,
  );
  assert.deepEqual(read, { value: 'cached' });
}

test('keyless, silent and trickling connections get no thread and are closed in time', async () => {
  const baseline = threads();
  let closed = 0;
  const sockets = [];
  for (let i = 0; i < 300; i++) sockets.push(open(() => closed++));
  // One byte at a time, each well within any per-byte time-out.
  const trickle = open(() => closed++);
  sockets.push(trickle);
  const head = `GET /${listener.key}/media/media?fileId=x HTTP/1.1\r\nHost: a\r\nX-Pad: ${'p'.repeat(200)}\r\n\r\n`;
  let sent = 0;
  const dripping = setInterval(() => {
    if (sent < head.length - 4 && !trickle.destroyed) trickle.write(head[sent++]);
  }, 100);
  // A complete head with a wrong key is refused at once.
  const wrong = await new Promise((resolve) => {
    const socket = connect(listener.port, '127.0.0.1', () =>
      socket.write(`GET /${'0'.repeat(listener.key.length)}/media/x HTTP/1.1\r\n\r\n`),
    );
    let text = '';
    socket.on('data', (d) => (text += d));
    socket.on('close', () => resolve(text));
  });
  assert.match(wrong, /^HTTP\/1\.1 403 Forbidden\r\n/);

  let peak = 0;
  try {
    const done = await poll(
      () => {
        peak = Math.max(peak, threads());
        return closed === sockets.length;
      },
      { limitMs: 60000, everyMs: 100 },
    );
    assert.ok(done, `${closed} of ${sockets.length} closed`);
  } finally {
    clearInterval(dripping);
    for (const socket of sockets) socket.destroy();
  }
  console.log(`threads: ${baseline} before, ${peak} at most with 301 keyless connections`);
  assert.ok(peak <= baseline + 4, `${peak} threads (were ${baseline})`);
  assert.ok(sent < head.length - 4, 'closed while the head was still trickling in');
  await pageReadsMedia();
});

// CPU time (clock ticks) of the program's thread of that name.
function cpuOf(name) {
  for (const tid of readdirSync(`/proc/${host.child.pid}/task`)) {
    const base = `/proc/${host.child.pid}/task/${tid}`;
    if (readFileSync(`${base}/comm`, 'utf8').trim() !== name) continue;
    const fields = readFileSync(`${base}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]); // utime + stime
  }
  throw new Error(`no thread ${name}`);
}

test('out of descriptors, the listener waits instead of spinning', async () => {
  const pid = String(host.child.pid);
  const original = execFileSync('prlimit', [
    '--pid',
    pid,
    '--nofile',
    '--raw',
    '--noheadings',
    '--output=SOFT,HARD',
  ])
    .toString()
    .trim()
    .split(/\s+/);
  const inUse = readdirSync(`/proc/${pid}/fd`).length;
  const sockets = [];
  try {
    execFileSync('prlimit', ['--pid', pid, `--nofile=${inUse + 2}:${original[1]}`]);
    for (let i = 0; i < 20; i++) sockets.push(open(() => {}));
    await poll(() => readdirSync(`/proc/${pid}/fd`).length >= inUse + 2);
    // A window of one second: a spinning accept loop would use all of it.
    const start = cpuOf('media-listener');
    const startedAt = Date.now();
    await poll(() => Date.now() - startedAt >= 1000, { limitMs: 2000 });
    const used = cpuOf('media-listener') - start;
    console.log(`listener CPU while out of descriptors: ${used} ticks in 1 s`);
    assert.ok(used < 20, `${used} clock ticks in one second`);
  } finally {
    execFileSync('prlimit', ['--pid', pid, `--nofile=${original[0]}:${original[1]}`]);
    for (const socket of sockets) socket.destroy();
  }
  await pageReadsMedia();
});

// One raw exchange on a connection of its own: everything the listener sent until it closed.
function exchange(bytes) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = connect(listener.port, '127.0.0.1', () => socket.write(bytes));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', () => {});
    socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
  });
}

const keyedRequest = (headers, body = '') =>
  `POST /${listener.key}/media/media?fileId=clip&token= HTTP/1.1\r\nHost: a\r\n${headers}` +
  `Connection: close\r\n\r\n${body}`;

test('a length that cannot be trusted is refused, and a body over the limit is too large', async () => {
  // A whole second request as the body: read as a request, it would be answered too.
  const smuggled = keyedRequest('');
  const cases = [
    ['Content-Length: 12abc\r\n', smuggled, 400],
    ['Content-Length: -5\r\n', smuggled, 400],
    ['Content-Length: +5\r\n', smuggled, 400],
    ['Content-Length: 18446744073709551621\r\n', smuggled, 400],
    ['Content-Length:\r\n', smuggled, 400],
    ['Content-Length: 5, 5\r\n', smuggled, 400],
    ['Content-Length: 5\r\nContent-Length: 6\r\n', smuggled, 400],
    ['Transfer-Encoding: chunked\r\n', '0\r\n\r\n', 400],
    // A blank before the colon, or a line folded onto the one before (RFC 9112 5.1, 5.2).
    ['Content-Length : 5\r\n', smuggled, 400],
    ['Content-Length\t: 5\r\n', smuggled, 400],
    ['X-Before: a\r\n Content-Length: 5\r\n', smuggled, 400],
    ['Content-Length: 5\r\n\t7\r\n', 'hello', 400],
    [`Content-Length: ${64 * 1024 * 1024 + 1}\r\n`, 'x', 413],
    ['Content-Length:  5 \r\n', 'hello', 200],
    ['Content-Length: 5\r\ncontent-length: 05\r\n', 'hello', 200],
  ];
  for (const [headers, body, status] of cases) {
    const answer = await exchange(keyedRequest(headers, body));
    const lines = answer.match(/^HTTP\/1\.1 \d+/gm) ?? [];
    assert.deepEqual(lines, [`HTTP/1.1 ${status}`], JSON.stringify(headers));
    assert.match(answer, /\r\nAccess-Control-Allow-Origin: \*\r\n/, JSON.stringify(headers));
    if (status === 200) assert.match(answer, /\r\n\r\ncached$/);
  }
  await pageReadsMedia();
});

// The program's peak resident memory since it was last reset (root may reset it).
const peakBytes = () =>
  Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${host.child.pid}/status`, 'utf8'))[1]) *
  1024;

test('bodies that are declared but not sent hold no memory, and media is served meanwhile', async () => {
  const baseline = threads();
  writeFileSync(`/proc/${host.child.pid}/clear_refs`, '5');
  const before = peakBytes();
  const sockets = [];
  const connections = 24;
  try {
    for (let i = 0; i < connections; i++) {
      const socket = open(() => {});
      socket.write(keyedRequest(`Content-Length: ${64 * 1024 * 1024}\r\n`, 'ab'));
      sockets.push(socket);
    }
    // Each keyed connection has its thread once its head is read, and waits for its body there.
    assert.ok(await poll(() => threads() >= baseline + connections), `${threads()} threads`);
    await pageReadsMedia();
    const grown = peakBytes() - before;
    console.log(
      `peak memory grew by ${(grown / 2 ** 20).toFixed(1)} MiB with ${connections} bodies`,
    );
    assert.ok(grown < 256 * 2 ** 20, `${grown} bytes more at the peak`);
  } finally {
    for (const socket of sockets) socket.destroy();
  }
});

test('the page reads every media answer, errors too, and none goes into the disk cache', async () => {
  const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');
  writeFileSync(join(cache, 'known'), 'twelve bytes');
  writeFileSync(join(cache, 'known.meta'), 'text/plain|12');
  const seen = await host.evaluate(`(async () => {
    const read = async (id, init) => {
      try {
        const r = await fetch('http://media.localhost/media?fileId=' + id + '&token=', init);
        return [r.status, r.headers.get('content-range'), r.headers.get('cache-control')];
      } catch (e) {
        return [e.name];
      }
    };
    return {
      missing: await read('missing'),
      pastTheEnd: await read('known', { headers: { Range: 'bytes=12-' } }),
      part: await read('known', { headers: { Range: 'bytes=2-5' } }),
      tooLarge: await read('known', { method: 'POST', body: new Uint8Array(64 * 1024 * 1024 + 1) }),
    };
  })()`);
  assert.deepEqual(seen, {
    value: {
      missing: [404, null, 'no-store'],
      pastTheEnd: [416, 'bytes */12', 'no-store'],
      part: [206, 'bytes 2-5/12', 'no-store'],
      tooLarge: [413, null, null],
    },
  });
});

test('where the page asks for an image, a Drive page is no file; a text file that is a page arrives', async () => {
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
    'base64',
  );
  const signIn = '<html>Zaloguj się</html>';
  // The token's try gets Drive's sign-in page, the key's try the file.
  const drive = createServer((req, res) => {
    if (req.headers.authorization) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(signIn);
    } else {
      res.writeHead(200, { 'Content-Type': 'image/png' }).end(png);
    }
  });
  const url = await listenOnLoopback(drive);
  const own = await startHost(exe, { env: { KOLVANE_GOOGLE_API_URL: url } });
  try {
    await own.connect();
    const media = (id) => `http://media.localhost/media?fileId=${id}&token=tok`;
    const seen = await own.evaluate(`(async () => {
      const element = await new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve('drawn');
        image.onerror = () => resolve('broken');
        image.src = ${JSON.stringify(media('byElement'))};
      });
      const fetched = await fetch(${JSON.stringify(media('byFetch'))}, {
        headers: { Accept: 'image/*' },
      }).then((r) => r.blob()).then((b) => b.size);
      const text = await fetch(${JSON.stringify(media('textFile'))}).then((r) => r.text());
      return { element, fetched, text };
    })()`);
    assert.deepEqual(seen, { value: { element: 'drawn', fetched: png.length, text: signIn } });
    const cache = join(own.root, 'data', 'Kolvane', 'data', 'media_cache');
    for (const id of ['byElement', 'byFetch']) assert.ok(readFileSync(join(cache, id)).equals(png));
    assert.equal(readFileSync(join(cache, 'textFile'), 'utf8'), signIn);
  } finally {
    await own.stop();
    drive.close();
  }
});

test('six downloads that Drive holds never hold an image back', async () => {
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
    'base64',
  );
  // Drive sends the first 1,000 bytes of a slow file, then a byte every few seconds, so that no
  // wait for bytes ever times out; the picture comes at once.
  const held = new Set();
  const drive = createServer((req, res) => {
    if (!req.url.includes('/slow')) {
      res.writeHead(200, { 'Content-Type': 'image/png' }).end(png);
      return;
    }
    if (req.headers.range) {
      res.writeHead(206, {
        'Content-Type': 'video/mp4',
        'Content-Range': 'bytes 0-3145727/50000000',
        'Content-Length': '3145728',
      });
    } else {
      res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': '50000000' });
    }
    res.write(Buffer.alloc(1000));
    const trickle = setInterval(() => res.write(Buffer.alloc(1)), 5000);
    held.add(res);
    res.on('close', () => {
      clearInterval(trickle);
      held.delete(res);
    });
  });
  const url = await listenOnLoopback(drive);
  const own = await startHost(exe, { env: { KOLVANE_GOOGLE_API_URL: url } });
  const media = (id) => `http://media.localhost/media?fileId=${id}&token=tok`;
  // A picture by a fetch (as the interface loads them) and by an element, each within the limit.
  const pictures = async () =>
    (
      await own.evaluate(`(async () => {
        const limit = () => new Promise((resolve) => setTimeout(() => resolve('still waiting'), 40000));
        const src = (how) => ${JSON.stringify(media('picture'))} + how + Date.now();
        const fetched = fetch(src('Fetched'), { headers: { Accept: 'image/*' } })
          .then((r) => r.blob())
          .then((b) => (b.size === ${png.length} ? 'loaded' : 'broken'));
        const drawn = new Promise((resolve) => {
          const image = new Image();
          image.onload = () => resolve('loaded');
          image.onerror = () => resolve('broken');
          image.src = src('Drawn');
        });
        return {
          fetched: await Promise.race([fetched, limit()]),
          drawn: await Promise.race([drawn, limit()]),
        };
      })()`)
    ).value;
  try {
    await own.connect();
    for (const slow of ['video', 'fetch']) {
      await own.evaluate(`(() => {
        window.slowDownloads = new AbortController();
        for (let i = 0; i < 6; i++) {
          const src = ${JSON.stringify(media('slow'))} + '${slow}' + i;
          if ('${slow}' === 'fetch') {
            fetch(src, { signal: slowDownloads.signal }).then((r) => r.blob()).catch(() => {});
            continue;
          }
          const video = document.createElement('video');
          video.muted = true;
          video.preload = 'auto';
          video.src = src;
          document.body.append(video);
        }
        return true;
      })()`);
      assert.ok(await poll(() => held.size >= 6, { limitMs: 60000 }), `${held.size} held`);
      const seen = await pictures();
      console.log(`pictures beside six held ${slow} downloads: ${JSON.stringify(seen)}`);
      assert.deepEqual(seen, { fetched: 'loaded', drawn: 'loaded' }, slow);
      await own.evaluate(`(() => {
        slowDownloads.abort();
        for (const video of document.querySelectorAll('video')) {
          video.removeAttribute('src');
          video.load();
          video.remove();
        }
        return true;
      })()`);
      // The page has given them up: the host stops asking Drive for them.
      assert.ok(await poll(() => held.size === 0, { limitMs: 30000 }), `${held.size} still held`);
    }
  } finally {
    for (const res of held) res.destroy();
    await own.stop();
    drive.close();
  }
});
