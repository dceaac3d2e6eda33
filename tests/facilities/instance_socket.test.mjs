// The single-instance socket as other local processes meet it, on the real program under Xvfb:
// it lives in a folder private to the user, is handed to no process of another user, takes
// nothing from one, and a hand-over that stalls is cut off. The cases of another user need root
// (to run a helper as `nobody`) and are skipped otherwise.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  chmodSync,
  chownSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
  statSync,
} from 'node:fs';
import { connect } from 'node:net';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { poll, secondStart, startHost } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const NOBODY = 65534;
const asRoot = process.getuid() === 0;
const socketName = `com.tormel.kolvane-${process.getuid()}.sock`;
const LINK = 'kolvane://auth?code=secret&state=s';

// A node script run as `nobody`.
function asNobody(script) {
  const child = spawn(process.execPath, ['-e', script], {
    uid: NOBODY,
    gid: NOBODY,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  return { child, output: () => out };
}

// Processes of another user listening on `paths`; `received()` is all they were sent.
function strangerListening(paths) {
  const { child, output } = asNobody(`
    const net = require('net');
    let ready = 0;
    for (const path of ${JSON.stringify(paths)}) {
      net.createServer((s) => s.on('data', (d) => process.stdout.write('got:' + d.length + '\\n')))
        .listen(path, () => { if (++ready === ${paths.length}) process.stdout.write('ready\\n'); });
    }`);
  return {
    ready: poll(() => output().includes('ready')),
    received: () => output().includes('got:'),
    stop: () => child.kill('SIGKILL'),
  };
}

// The frame a second start sends: a length, then the arguments and the folder as Qt writes them.
function handOverFrame(args, cwd) {
  const qstring = (s) => {
    const utf16 = Buffer.from(s, 'utf16le').swap16();
    const length = Buffer.alloc(4);
    length.writeUInt32BE(utf16.length);
    return Buffer.concat([length, utf16]);
  };
  const count = Buffer.alloc(4);
  count.writeUInt32BE(args.length);
  const body = Buffer.concat([count, ...args.map(qstring), qstring(cwd)]);
  const size = Buffer.alloc(4);
  size.writeUInt32BE(body.length);
  return Buffer.concat([size, body]);
}

async function listenForLinks(host) {
  await host.evaluate(`(window.__KOLVANE__.listen('deep-link://new-url', (e) => {
    (window.__links ??= []).push(...e.payload);
  }), true)`);
}

const links = async (host) => (await host.evaluate('window.__links ?? []')).value;

test('without a runtime folder the socket lives in a private folder, never a stranger’s', async (t) => {
  const temp = mkdtempSync(join(tmpdir(), 'kolvane-tmp-'));
  const folder = join(temp, `kolvane-${process.getuid()}`);
  const env = { XDG_RUNTIME_DIR: '', TMPDIR: temp };
  let host;
  let stranger;
  try {
    host = await startHost(exe, { env });
    await host.connect();
    const info = statSync(folder);
    assert.equal(info.mode & 0o777, 0o700);
    assert.equal(info.uid, process.getuid());
    assert.ok(existsSync(join(folder, socketName)));
    await listenForLinks(host);
    assert.equal((await secondStart(exe, host, ['kolvane://join/7'], env)).code, 0);
    await host.waitFor('(window.__links ?? []).length > 0');
    assert.deepEqual(await links(host), ['kolvane://join/7']);
    await host.stop();
    host = undefined;

    if (!asRoot) return t.skip('needs root to act as another user');
    // Another user got there first: the folders a start might fall back to are theirs, and so
    // are sockets in them and in the shared temporary folder.
    rmSync(folder, { recursive: true, force: true });
    chmodSync(temp, 0o1777);
    for (const squatted of [folder, join(temp, `runtime-${userInfo().username}`)]) {
      rmSync(squatted, { recursive: true, force: true });
      mkdirSync(squatted);
      chmodSync(squatted, 0o777);
      chownSync(squatted, NOBODY, NOBODY);
    }
    stranger = strangerListening([join(temp, socketName), join(folder, socketName)]);
    await stranger.ready;
    // The victim's start with a sign-in link runs on its own and keeps the link.
    host = await startHost(exe, { args: [LINK], env });
    await host.connect();
    assert.deepEqual(await host.invoke('plugin:deep-link|get_current'), { value: [LINK] });
    assert.equal(stranger.received(), false);
  } finally {
    stranger?.stop();
    await host?.stop();
    rmSync(temp, { recursive: true, force: true });
  }
});

test('a start hands nothing to a socket of another user in its runtime folder', async (t) => {
  if (!asRoot) return t.skip('needs root to act as another user');
  let stranger;
  let host;
  const root = mkdtempSync(join(tmpdir(), 'kolvane-shell-'));
  try {
    for (const sub of ['data', 'config', 'run']) mkdirSync(join(root, sub));
    // The folder is the user's own and private, but a stranger's process listens in it.
    chmodSync(root, 0o711);
    chmodSync(join(root, 'run'), 0o777);
    stranger = strangerListening([join(root, 'run', socketName)]);
    await stranger.ready;
    chmodSync(join(root, 'run'), 0o700);
    host = await startHost(exe, { args: [LINK], root });
    await host.connect();
    assert.deepEqual(await host.invoke('plugin:deep-link|get_current'), { value: [LINK] });
    assert.equal(stranger.received(), false);
    // It has become the instance itself.
    await listenForLinks(host);
    assert.equal((await secondStart(exe, host, ['kolvane://join/8'])).code, 0);
    await host.waitFor(`(window.__links ?? []).includes('kolvane://join/8')`);
  } finally {
    stranger?.stop();
    await host?.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('the instance takes nothing from another user and cuts off a stalled hand-over', async (t) => {
  const host = await startHost(exe);
  try {
    await host.connect();
    await listenForLinks(host);
    const socket = join(host.root, 'run', socketName);

    if (asRoot) {
      // Reachable for once, a stranger's hand-over is dropped unread.
      chmodSync(join(host.root, 'run'), 0o711);
      chmodSync(socket, 0o777);
      const frame = handOverFrame(['kolvane', 'kolvane://join/666'], '/').toString('base64');
      const { child, output } = asNobody(`
        const s = require('net').connect(${JSON.stringify(socket)}, () =>
          s.write(Buffer.from('${frame}', 'base64')));
        s.on('data', () => process.stdout.write('answered\\n'));
        s.on('close', () => process.stdout.write('closed\\n'));
        s.on('error', () => {});`);
      await poll(() => output().includes('closed'), { limitMs: 20000 });
      child.kill('SIGKILL');
      assert.equal(output().includes('answered'), false);
      chmodSync(join(host.root, 'run'), 0o700);
    } else {
      t.diagnostic('the case of another user needs root');
    }

    // A length and then nothing: cut off in time rather than held.
    const stalled = connect(socket);
    stalled.on('error', () => {});
    let cut = false;
    stalled.on('close', () => (cut = true));
    stalled.on('connect', () => stalled.write(Buffer.from([0, 0, 3, 232])));
    await poll(() => cut, { limitMs: 30000 });
    assert.equal(cut, true, 'the stalled hand-over was closed');

    // A message that claims four billion arguments in eight bytes is refused unanswered.
    const forged = connect(socket);
    forged.on('error', () => {});
    let answered = false;
    forged.on('data', () => (answered = true));
    const refused = new Promise((resolve) => forged.on('close', resolve));
    forged.on('connect', () =>
      forged.write(Buffer.from([0, 0, 0, 8, 255, 255, 255, 255, 0, 0, 0, 0])),
    );
    await refused;
    assert.equal(answered, false, 'the forged hand-over was not answered');

    // A start of the user's own still hands over.
    assert.equal((await secondStart(exe, host, ['kolvane://join/7'])).code, 0);
    await host.waitFor('(window.__links ?? []).length > 0');
    assert.deepEqual(await links(host), ['kolvane://join/7']);
  } finally {
    await host.stop();
  }
});
