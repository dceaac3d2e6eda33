// The real program's media listener as another local process meets it: without the run's key a
// connection gets no thread, a head must arrive in time however it trickles in, and running out
// of descriptors makes the listener wait rather than spin.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { poll, startHost } from './host_process.mjs';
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
