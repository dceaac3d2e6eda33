// The real program under Xvfb: start-up and setup, host commands through the bridge, the page's
// policy and settings, and how the program ends.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { startHost, until } from './host_process.mjs';

const exe = process.env.KOLVANE_EXE;

test('setup opens the cache in the data folder, commands round-trip, closing ends with 0', async () => {
  const host = await startHost(exe);
  try {
    await host.connect();
    const dbPath = join(host.root, 'data', 'Kolvane', 'data', 'chat_history.db');
    assert.match(host.stdout, new RegExp(`^\\[DB\\] Otwieram bazę w: ${dbPath}$`, 'm'));

    const message = { id: '42', accountOwner: 'ala', author: 'ala', text: 'cześć', channel: 'c1' };
    assert.deepEqual(await host.invoke('save_message', message), { value: null });
    const page = await host.invoke('get_messages', {
      channel: 'c1',
      accountOwner: 'ala',
      limit: 5,
    });
    assert.deepEqual(
      page.value.map((m) => [m.id, m.text]),
      [['42', 'cześć']],
    );
    assert.match((await host.invoke('get_messages', { channel: 'c1' })).rejected, /accountOwner/);
    assert.deepEqual(await host.invoke('no_such_command'), {
      rejected: 'Command no_such_command not found',
    });
    assert.deepEqual(await host.invoke('plugin:app|version'), { value: '0.5.4' });

    // The media scheme reaches the host's handler, which answers from the cache folder.
    const cache = join(host.root, 'data', 'Kolvane', 'data', 'media_cache');
    writeFileSync(join(cache, 'file42'), 'cached bytes');
    writeFileSync(join(cache, 'file42.meta'), 'text/plain');
    const media = await host.evaluate(
      `fetch('http://media.localhost/media?fileId=file42&token=').then(async (r) => [r.status, await r.text()])`,
    );
    assert.deepEqual(media, { value: [200, 'cached bytes'] });

    await host.closeEndsProgram();
    host.invoke('plugin:window|close').catch(() => {});
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  } finally {
    await host.stop();
  }
});

test(
  'without a GPU the window draws in software, with no GL rasteriser in the process',
  { skip: existsSync('/dev/dri') && 'this machine has a GPU' },
  async () => {
    const host = await startHost(exe);
    try {
      await host.connect();
      await host.startupWindowShown();
      await host.waitFor('document.querySelector(".app-root") !== null');
      const maps = readFileSync(`/proc/${host.child.pid}/maps`, 'utf8');
      assert.doesNotMatch(maps, /libLLVM|swrast_dri|llvmpipe/);
      // The window is drawn: the screen holds the page's many colours, not a blank area.
      const screen = execFileSync('import', ['-display', host.display, '-window', 'root', 'png:-']);
      const colours = Number(execFileSync('identify', ['-format', '%k', '-'], { input: screen }));
      assert.ok(colours > 50, `${colours} colours on the screen`);
    } finally {
      await host.stop();
    }
  },
);

test('a page whose renderer dies is loaded again, soon and then later, and answers the bridge', async () => {
  const host = await startHost(exe);
  try {
    await host.connect();
    // A dead page answers nothing: each look is bounded, and looks repeat until one answers.
    const fresh = () =>
      Promise.race([
        host
          .evaluate(
            `window.__beforeTheCrash === undefined && typeof window.__KOLVANE__ === 'object'`,
          )
          .then(
            (r) => r.value,
            () => false,
          ),
        new Promise((resolve) => setTimeout(() => resolve(false), 2000)),
      ]);
    // The first death reloads at once; a second soon after waits a second.
    for (const wait of [0, 1000]) {
      await host.evaluate('(window.__beforeTheCrash = true)');
      host.send('Page.crash').catch(() => {});
      await until('the page back after its renderer died', fresh, { limitMs: 120000 });
      assert.deepEqual(await host.invoke('plugin:app|version'), { value: '0.5.4' });
      assert.match(
        host.stderr,
        new RegExp(
          `the page's renderer \\w+[ \\w]* \\(exit code -?\\d+\\); reloading it in ${wait} ms`,
        ),
      );
    }
  } finally {
    await host.stop();
  }
});

test('cache commands leave the event loop, keep their order, and end before the program', async () => {
  const first = await startHost(exe);
  let root;
  try {
    await first.connect();
    root = first.root;
    const batch = (from) => `Array.from({ length: 20000 }, (_, i) => ({
      id: String(${from} + i), account_owner: 'ala', author: 'ola', text: 'wiadomość ' + i, channel: 'c',
    }))`;
    const got = await first.evaluate(`(async () => {
      const k = window.__KOLVANE__;
      const order = [];
      const note = (name, call) => call.then((v) => (order.push(name), v));
      // Calls through the channel reach the host in the order made.
      const saved = note('save', k.invoke('save_messages_batch', { messages: ${batch(1)} }));
      const quick = note('quick', k.invoke('get_cli_args'));
      const read = note('read', k.invoke('get_messages', { channel: 'c', accountOwner: 'ala', limit: 2 }));
      await Promise.all([saved, quick, read]);
      return { order, page: (await read).map((m) => m.id) };
    })()`);
    assert.deepEqual(got.value, { order: ['quick', 'save', 'read'], page: ['19999', '20000'] });

    // A batch still being written when the window closes is in the file for the next start.
    await first.closeEndsProgram();
    first
      .evaluate(
        `(() => {
          window.__KOLVANE__.invoke('save_messages_batch', { messages: ${batch(20001)} });
          window.__KOLVANE__.invoke('plugin:window|close');
        })()`,
      )
      .catch(() => {});
    assert.equal((await first.exited).code, 0);
  } finally {
    await first.stop({ keepFolders: true });
  }
  const second = await startHost(exe, { root });
  try {
    await second.connect();
    const page = await second.invoke('get_messages', {
      channel: 'c',
      accountOwner: 'ala',
      limit: 1,
    });
    assert.deepEqual(
      page.value.map((m) => m.id),
      ['40000'],
    );
  } finally {
    await second.stop();
  }
});

test('the page keeps its storage between runs', async () => {
  const first = await startHost(exe);
  let root;
  try {
    await first.connect();
    root = first.root;
    await first.evaluate(`localStorage.setItem('kept', 'zażółć')`);
    await first.closeEndsProgram();
    first.invoke('plugin:window|close').catch(() => {});
    assert.equal((await first.exited).code, 0);
  } finally {
    await first.stop({ keepFolders: true });
  }
  const second = await startHost(exe, { root });
  try {
    await second.connect();
    assert.deepEqual(await second.evaluate(`localStorage.getItem('kept')`), { value: 'zażółć' });
  } finally {
    await second.stop();
  }
});

test('a database file that is not SQLite ends the program at setup', async () => {
  const host = await startHost(exe, {
    prepare(root) {
      const folder = join(root, 'data', 'Kolvane', 'data');
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, 'chat_history.db'), 'this is not a database '.repeat(200));
    },
  });
  try {
    const { code } = await host.exited;
    assert.notEqual(code, 0);
    assert.match(host.stderr, /^Nie udało się utworzyć tabeli: .+$/m);
  } finally {
    await host.stop();
  }
});

test('the page gets the policy with its hosts and the run-time overrides', async () => {
  const host = await startHost(exe, {
    env: {
      KOLVANE_CHAT_SERVER_URL: 'http://127.0.0.1:4555',
      KOLVANE_GOOGLE_API_URL: 'http://127.0.0.1:4556/drive',
      KOLVANE_STUN_SERVERS: 'stun:127.0.0.1:3478,stun:127.0.0.1:3479',
      KOLVANE_DRIVE_API_KEY: 'not-an-address',
      // Start-up replaces what the environment brings.
      WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: '--autoplay-policy=user-gesture-required',
    },
  });
  try {
    await host.connect();
    const got = await host.evaluate(`({
      userAgent: navigator.userAgent,
      settings: window.__KOLVANE__.settings,
      policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
    })`);
    // The window's own user agent.
    assert.equal(
      got.value.userAgent,
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) ' +
        'Chrome/123.0.0.0 Safari/537.36',
    );
    assert.deepEqual(got.value.settings, {
      chatServerUrl: 'http://127.0.0.1:4555',
      googleApiUrl: 'http://127.0.0.1:4556/drive',
      stunServers: ['stun:127.0.0.1:3478', 'stun:127.0.0.1:3479'],
    });
    const directives = Object.fromEntries(
      got.value.policy
        .split(';')
        .map((d) => d.trim().split(' '))
        .filter((d) => d[0])
        .map(([name, ...sources]) => [name, sources]),
    );
    assert.deepEqual(Object.keys(directives), [
      'default-src',
      'img-src',
      'script-src',
      'connect-src',
      'frame-src',
      'media-src',
    ]);
    for (const source of [
      'http://localhost:3000',
      'http://media.localhost',
      'http://127.0.0.1:4555',
      'ws://127.0.0.1:4555',
      'http://127.0.0.1:4556',
    ]) {
      assert.ok(directives['connect-src'].includes(source), source);
    }
    const media = directives['media-src'];
    assert.match(media[media.indexOf('http://media.localhost') + 1], /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.deepEqual(directives['default-src'], ["'self'"]);

    // Media plays without a user gesture in every web view of the process.
    const played = await host.evaluate(`(async () => {
      const rate = 8000, n = 800;
      const buf = new DataView(new ArrayBuffer(44 + n * 2));
      const text = (at, s) => [...s].forEach((c, i) => buf.setUint8(at + i, c.charCodeAt(0)));
      text(0, 'RIFF'); buf.setUint32(4, 36 + n * 2, true); text(8, 'WAVEfmt ');
      buf.setUint32(16, 16, true); buf.setUint16(20, 1, true); buf.setUint16(22, 1, true);
      buf.setUint32(24, rate, true); buf.setUint32(28, rate * 2, true);
      buf.setUint16(32, 2, true); buf.setUint16(34, 16, true); text(36, 'data');
      buf.setUint32(40, n * 2, true);
      const audio = new Audio(URL.createObjectURL(new Blob([buf], { type: 'audio/wav' })));
      return audio.play().then(() => 'played', (e) => e.name);
    })()`);
    assert.deepEqual(played, { value: 'played' });
  } finally {
    await host.stop();
  }
});
