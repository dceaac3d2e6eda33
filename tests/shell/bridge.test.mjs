// The shell on its test program: the bridge, grants, events, the page's policy, the media seam,
// and the refusal of frames and pages of other origins.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { after, test } from 'node:test';
import { listenOnLoopback, poll, startHost } from './host_process.mjs';
import { sharedSetUp } from '../../ui/e2e/harness.mjs';

const exe = process.env.KOLVANE_TEST_HOST;
let host;
let remote; // a loopback server for pages of another origin
let remoteOrigin;

const FRAME = `<!doctype html><script>
const report = { bridge: typeof window.__KOLVANE__, transport: typeof window.qt };
try { report.parentBridge = typeof parent.__KOLVANE__; } catch (e) { report.parentBridge = 'blocked'; }
try {
  parent.dispatchEvent(new CustomEvent('__kolvane_call', { detail: '1\\nplugin:window|close\\n{}' }));
  report.forged = 'sent';
} catch (e) { report.forged = 'blocked'; }
const outcome = (p) => p.then(() => 'read', () => 'failed');
Promise.all([
  outcome(fetch('http://media.localhost/echo')),
  outcome(fetch('http://bridge.localhost/invoke?command=echo&key=b', { method: 'POST', body: 'x' })),
]).then(([media, bytes]) => parent.postMessage({ frameReport: { ...report, media, bytes } }, '*'));
</script>`;

async function setUp() {
  remote = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(req.url.startsWith('/frame') ? FRAME : '<!doctype html><p>remote</p>');
  });
  remoteOrigin = await listenOnLoopback(remote);
  host = await startHost(exe);
  await host.connect();
}

sharedSetUp(setUp, { undo: tearDown });

async function tearDown() {
  await host?.stop();
  remote?.close();
}

after(tearDown);

test('the window starts hidden and shows when the page asks', async () => {
  assert.deepEqual(await host.invoke('plugin:window|is_visible'), { value: false });
  assert.deepEqual(await host.invoke('plugin:window|show'), { value: null });
  assert.deepEqual(await host.invoke('plugin:window|is_visible'), { value: true });
  const size = await host.invoke('plugin:window|inner_size');
  assert.ok(size.value.width >= 300 && size.value.height >= 200, JSON.stringify(size));
});

test('Ctrl with the mouse wheel does not zoom the page', async () => {
  await host.invoke('plugin:window|set_focus');
  const pos = (await host.invoke('plugin:window|inner_position')).value;
  const x = (...args) => execFileSync('xdotool', args.map(String));
  x('mousemove', pos.x + 100, pos.y + 100);
  x('keydown', 'ctrl');
  for (let i = 0; i < 3; i++) x('click', 4);
  x('keyup', 'ctrl');
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await host.evaluate('window.devicePixelRatio'), { value: 1 });
});

test('calls answer with their result or error text', async () => {
  const PERMISSION = /^Permission denied: /;
  const UNSUPPORTED = /^Unsupported: /;
  const cases = [
    ['echo', { a: [1, 'ż'], b: null }, { value: { a: [1, 'ż'], b: null } }],
    ['fail', {}, { rejected: 'boom "quoted"\n' }],
    ['later', { from: 'thread' }, { value: { from: 'thread' } }],
    ['nope', {}, { rejected: 'Command nope not found' }],
    ['plugin:app|version', {}, { value: '9.8.7' }],
    ['plugin:app|identifier', {}, { value: 'test.kolvane.shell' }],
    ['plugin:window|title', {}, { value: 'ShellTest' }],
    ['plugin:window|get_all_windows', {}, { value: ['main'] }],
    ['plugin:window|minimize', { label: 'other' }, { rejected: 'window not found: other' }],
    ['plugin:window|set_size', { size: { width: 1, height: 1 } }, PERMISSION],
    ['plugin:window|set_position', {}, PERMISSION],
    ['plugin:clipboard-manager|write_text', { text: 'x' }, PERMISSION],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, PERMISSION],
    ['plugin:opener|open_url', { url: 'JaVaScRiPt:alert(1)' }, PERMISSION],
    ['plugin:opener|open_url', { url: ' https://example.test' }, PERMISSION],
    ['plugin:fs|read_text_file', { path: '/etc/passwd' }, PERMISSION],
    ['plugin:opener|open_url', { url: 'mailto:a@example.test' }, UNSUPPORTED],
    ['plugin:updater|check', {}, UNSUPPORTED],
    ['plugin:nothing|at_all', {}, PERMISSION],
    ['plugin:event|listen', { event: 'bad name!', handler: 1 }, { rejected: /alphanumeric/ }],
  ];
  for (const [command, args, expected] of cases) {
    const got = await host.invoke(command, args);
    const label = `${command} ${JSON.stringify(args)} -> ${JSON.stringify(got)}`;
    if (expected instanceof RegExp) {
      assert.match(String(got.rejected), expected, label);
    } else if (expected.rejected instanceof RegExp) {
      assert.match(String(got.rejected), expected.rejected, label);
    } else {
      assert.deepEqual(got, expected, label);
    }
  }
});

test('calls in flight together each get their own answer', async () => {
  const got = await host.evaluate(`Promise.all(Array.from({ length: 300 }, (_, i) =>
    window.__KOLVANE__.invoke(i % 2 ? 'later' : 'echo', { i }).then((r) => r.i)))`);
  assert.deepEqual(
    got.value,
    Array.from({ length: 300 }, (_, i) => i),
  );
});

test('host events arrive in order until unlistened', async () => {
  const got = await host.evaluate(`(async () => {
    const k = window.__KOLVANE__;
    const a = [], b = [];
    const unA = await k.listen('burst', (e) => a.push(e.payload));
    const unB = await k.listen('burst', (e) => b.push(e.event + ':' + e.payload));
    await k.invoke('emit_burst', { count: 500 });
    while (a.length < 500 || b.length < 500) await new Promise((r) => setTimeout(r, 10));
    await unA();
    await k.invoke('emit_burst', { count: 3 });
    while (b.length < 503) await new Promise((r) => setTimeout(r, 10));
    await unB();
    return { a, b };
  })()`);
  assert.deepEqual(
    got.value.a,
    Array.from({ length: 500 }, (_, i) => i),
  );
  assert.deepEqual(
    got.value.b,
    [...Array.from({ length: 500 }, (_, i) => i), 0, 1, 2].map((i) => `burst:${i}`),
  );
});

test('the page finds the run-time settings and its content security policy', async () => {
  const got = await host.evaluate(`({
    settings: window.__KOLVANE__.settings,
    policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
    inlineRan: window.inlineRan === true,
    blocked: await fetch(${JSON.stringify(remoteOrigin)} + '/x').then(() => false, () => true),
  })`);
  assert.deepEqual(got.value.settings, { chatServerUrl: 'http://127.0.0.1:9' });
  // The listener's origin beside the scheme's, once for each of its lanes.
  assert.match(
    got.value.policy,
    /^default-src 'self'; img-src 'self' http:\/\/media\.localhost( http:\/\/127\.0\.0\.1:\d+){4}; /,
  );
  assert.equal(got.value.blocked, true, 'connect-src does not list the remote origin');
  // The page's inline script runs only because its hash joined script-src at build time.
  assert.match(got.value.policy, / script-src 'self' 'sha256-[A-Za-z0-9+/]{43}=';$/);
  assert.equal(got.value.inlineRan, true);
});

test('the media scheme reaches its handler, whole or streamed', async () => {
  const got = await host.evaluate(`(async () => {
    const byte = (i) => 97 + ((i * 7 + Math.floor(i / 251)) % 26);
    const check = async (url) => {
      const res = await fetch(url);
      const bytes = new Uint8Array(await res.arrayBuffer());
      let bad = -1;
      for (let i = 0; i < bytes.length && bad < 0; i++) if (bytes[i] !== byte(i)) bad = i;
      return { status: res.status, length: bytes.length, bad };
    };
    const echo = await fetch('http://media.localhost/echo?fileId=a%20b&token=');
    const img = new Image();
    img.src = 'http://media.localhost/image.svg';
    await img.decode();
    return {
      echo: [echo.status, await echo.text()],
      listener: echo.url,
      chunked: await check('http://media.localhost/stream?size=3000001'),
      sized: await check('http://media.localhost/stream?size=70000&sized'),
      empty: await check('http://media.localhost/stream?size=0'),
      image: img.naturalWidth,
      dropped: (await fetch('http://media.localhost/dropped')).status,
      missing: (await fetch('http://media.localhost/missing')).status,
    };
  })()`);
  const v = got.value;
  assert.ok(v, JSON.stringify(got));
  assert.deepEqual(v.echo, [200, 'GET http://media.localhost/echo?fileId=a%20b&token=']);
  assert.deepEqual(v.chunked, { status: 200, length: 3000001, bad: -1 });
  assert.deepEqual(v.sized, { status: 200, length: 70000, bad: -1 });
  assert.deepEqual(v.empty, { status: 200, length: 0, bad: -1 });
  assert.equal(v.image, 3);
  assert.equal(v.dropped, 500);
  assert.equal(v.missing, 404);

  // The listener answers only requests that carry the run's key.
  const url = new URL(v.listener);
  const [, key] = url.pathname.split('/');
  assert.equal(url.hostname, '127.0.0.1');
  const direct = await fetch(`${url.origin}/${key}/media/echo`);
  assert.equal(direct.status, 200);
  for (const path of [
    `/${'0'.repeat(key.length)}/media/echo`,
    '/media/echo',
    `/${key}x/media/echo`,
  ]) {
    assert.equal((await fetch(url.origin + path)).status, 403, path);
  }
});

test('a scheme served beside the loop answers while the loop is held', async () => {
  const listener = new URL(
    (await host.evaluate(`fetch('http://media.localhost/echo').then((r) => r.url)`)).value,
  );
  const [, key] = listener.pathname.split('/');
  const beside = (path) => fetch(`${listener.origin}/${key}/beside${path}`).then((r) => r.text());
  // The command keeps the loop thread until the scheme is asked for /release (10 s at most).
  const held = host.invoke('hold_loop');
  assert.equal(await poll(async () => (await beside('/state')) === 'holding'), true);
  await beside('/release');
  assert.deepEqual(await held, { value: 'released' });
});

test('large byte arguments and results cross the bridge as they are', async () => {
  const got = await host.evaluate(`(async () => {
    const k = window.__KOLVANE__;
    const outcome = (p) => p.then((value) => ({ value }), (rejected) => ({ rejected }));
    // More than the socket and the pipes to the page hold, answered on the event-loop thread.
    const big = new Uint8Array(24 * 1024 * 1024 + 3).map((_, i) => (i * 31 + (i >> 11)) & 255);
    const answer = await k.invokeBytes('echo_bytes', {}, 'bytes', big);
    const echoed = new Uint8Array(await answer.arrayBuffer());
    let same = answer instanceof Blob && echoed.length === big.length;
    for (let i = 0; same && i < big.length; i++) same = echoed[i] === big[i];
    const gif = new Blob(['GIF89a'], { type: 'image/gif' });
    const listener = await fetch('http://bridge.localhost/invoke?command=take_bytes&key=b', {
      method: 'POST',
      body: 'x',
    });
    return {
      same,
      listener: listener.url,
      seen: await outcome(k.invokeBytes('take_bytes', { text: 'ż &a=1+2%20 ?#' }, 'file', gif)),
      empty: await outcome(k.invokeBytes('take_bytes', {}, 'bytes', new Uint8Array(0))),
      later: await outcome(k.invokeBytes('later', { from: 'thread' }, 'bytes', big)),
      failing: await outcome(k.invokeBytes('fail', {}, 'bytes', big)),
      missing: await outcome(k.invokeBytes('nope', {}, 'bytes', big)),
      notBytes: await outcome(k.invokeBytes('echo_bytes', {}, 'bytes', 'text')),
      tooLarge: await outcome(
        k.invokeBytes('echo_bytes', {}, 'bytes', new Blob([new ArrayBuffer(64 * 1024 * 1024 + 1)])),
      ),
      // Without a byte argument a byte result comes as a list of numbers.
      list: await outcome(k.invoke('echo_bytes', {})),
    };
  })()`);
  const v = got.value;
  assert.ok(v, JSON.stringify(got));
  assert.equal(v.same, true, 'the bytes came back unchanged');
  assert.deepEqual(v.seen, {
    value: { args: { text: 'ż &a=1+2%20 ?#' }, key: 'file', size: 6 },
  });
  assert.deepEqual(v.empty, { value: { args: {}, key: 'bytes', size: 0 } });
  assert.deepEqual(v.later, { value: { from: 'thread' } });
  assert.deepEqual(v.failing, { rejected: 'boom "quoted"\n' });
  assert.deepEqual(v.missing, { rejected: 'Command nope not found' });
  assert.match(v.notBytes.rejected, /must be a Blob/);
  assert.match(v.tooLarge.rejected, /too large/);
  assert.deepEqual(v.list, { value: [0, 7, 255] });

  // Only requests with the run's key reach the bridge, and a body over the bound is not read.
  const url = new URL(v.listener);
  const [, key] = url.pathname.split('/');
  const call = (prefix) =>
    fetch(`${url.origin}${prefix}/bridge/invoke?command=take_bytes&key=b`, {
      method: 'POST',
      body: new Uint8Array(10),
    });
  assert.deepEqual(await (await call(`/${key}`)).json(), { args: {}, key: 'b', size: 10 });
  assert.equal((await call(`/${'0'.repeat(key.length)}`)).status, 403);
  const refused = await new Promise((resolve) => {
    const socket = connect(Number(url.port), '127.0.0.1', () =>
      socket.write(
        `POST /${key}/bridge/invoke?command=take_bytes&key=b HTTP/1.1\r\nHost: x\r\n` +
          `Content-Length: ${64 * 1024 * 1024 + 1}\r\n\r\nabc`,
      ),
    );
    let answer = '';
    socket.on('data', (d) => (answer += d));
    socket.on('close', () => resolve(answer));
    socket.on('error', () => {});
  });
  // Refused unread, in an answer the page can read.
  assert.match(refused, /^HTTP\/1\.1 413 [^\r]*\r\nAccess-Control-Allow-Origin: \*\r\n/);
});

test('a double click on the drag region toggles maximized, but not on a no-drag part', async () => {
  const button = await host.evaluate(`(() => {
    document.body.style.margin = '0';
    const bar = document.createElement('header');
    bar.style.cssText = 'app-region: drag; height: 40px; display: flex';
    const button = document.createElement('button');
    button.style.cssText = 'app-region: no-drag; margin-left: 100px';
    button.textContent = 'x';
    bar.append(button);
    const marked = document.createElement('div');
    marked.setAttribute('data-kolvane-drag-region', '');
    marked.style.height = '40px';
    document.body.prepend(bar, marked);
    const r = button.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  })()`);
  const doubleClick = async (x, y) => {
    for (const clickCount of [1, 2]) {
      for (const type of ['mousePressed', 'mouseReleased']) {
        await host.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount });
      }
    }
    // Window state changes arrive through the window system.
    await new Promise((r) => setTimeout(r, 300));
    return (await host.invoke('plugin:window|is_maximized')).value;
  };
  const cases = [
    ['styled region', 50, 20, true],
    ['styled region again', 50, 20, false],
    ['no-drag button inside it', button.value.x, button.value.y, false],
    ['element with the attribute', 50, 60, true],
    ['element with the attribute again', 50, 60, false],
    ['outside every region', 50, 150, false],
  ];
  for (const [name, x, y, maximized] of cases) {
    assert.equal(await doubleClick(x, y), maximized, name);
  }
});

test('without a system frame the edges resize the window and the drag region moves it', async () => {
  const x = (...args) => execFileSync('xdotool', args.map(String));
  const state = async () => ({
    ...(await host.invoke('plugin:window|inner_position')).value,
    ...(await host.invoke('plugin:window|inner_size')).value,
  });
  // Presses at (fx, fy) of the window, moves the mouse by (dx, dy) and lets go.
  const drag = async (fx, fy, dx, dy) => {
    const s = await state();
    const px = s.x + Math.round(fx * (s.width - 1));
    const py = s.y + Math.round(fy * (s.height - 1));
    x('mousemove', px, py);
    x('mousedown', 1);
    await new Promise((r) => setTimeout(r, 150));
    x('mousemove', px + Math.round(dx / 2), py + Math.round(dy / 2));
    x('mousemove', px + dx, py + dy);
    await new Promise((r) => setTimeout(r, 150));
    x('mouseup', 1);
    await new Promise((r) => setTimeout(r, 300));
    const after = await state();
    return [after.x - s.x, after.y - s.y, after.width - s.width, after.height - s.height];
  };
  await host.invoke('plugin:window|set_focus');
  assert.deepEqual(await drag(1, 1, 40, 30), [0, 0, 40, 30], 'bottom-right corner');
  assert.deepEqual(await drag(0, 0.5, 20, 99), [20, 0, -20, 0], 'left edge');
  const s = await state();
  // Far inwards: the minimum size (300 x 200) holds.
  assert.deepEqual(await drag(1, 1, 20 - s.width, 20 - s.height), [
    0,
    0,
    300 - s.width,
    200 - s.height,
  ]);
  // The drag region from the earlier test, 20 pixels below the top: the window follows the mouse.
  const before = await state();
  x('mousemove', before.x + 50, before.y + 20);
  x('mousedown', 1);
  await new Promise((r) => setTimeout(r, 200));
  x('mousemove', before.x + 80, before.y + 45);
  x('mousemove', before.x + 110, before.y + 70);
  await new Promise((r) => setTimeout(r, 150));
  x('mouseup', 1);
  await new Promise((r) => setTimeout(r, 300));
  const moved = await state();
  assert.deepEqual([moved.x - before.x, moved.y - before.y], [60, 50], 'moved with the mouse');
});

test('frames of other origins cannot reach the bridge, nor remote pages the window', async () => {
  const got = await host.evaluate(`(async () => {
    const frame = document.createElement('iframe');
    frame.src = ${JSON.stringify(remoteOrigin)} + '/frame.html';
    document.body.appendChild(frame);
    while (!window.frameReports.length) await new Promise((r) => setTimeout(r, 20));
    return window.frameReports[0];
  })()`);
  assert.deepEqual(got.value, {
    bridge: 'undefined',
    transport: 'undefined',
    parentBridge: 'blocked',
    forged: 'blocked',
    media: 'failed',
    bytes: 'failed',
  });
  assert.deepEqual(await host.invoke('plugin:window|is_visible'), { value: true });

  // Nor can the window itself show a remote page.
  const navigated = await host.send('Page.navigate', { url: `${remoteOrigin}/remote.html` });
  assert.equal(navigated.errorText, 'net::ERR_ABORTED');
  assert.deepEqual(await host.evaluate('location.origin'), { value: 'kolvane-app://localhost' });
});

test('microphone, camera and notifications go to the application’s own pages only', async () => {
  const asker = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><script>
      navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(
        (s) => parent.postMessage({ tracks: s.getTracks().length }, '*'),
        (e) => parent.postMessage({ tracks: e.name }, '*'));
    </script>`);
  });
  const origin = await listenOnLoopback(asker);
  const own = await startHost(exe, {
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
  });
  try {
    await own.connect();
    const mine = await own.evaluate(
      `navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then((s) => s.getTracks().length)`,
    );
    assert.deepEqual(mine, { value: 2 });
    // A frame of another origin, even one the page lets ask, gets nothing.
    const framed = await own.evaluate(`new Promise((resolve) => {
      window.addEventListener('message', (e) => resolve(e.data), { once: true });
      const frame = document.createElement('iframe');
      frame.allow = 'microphone; camera';
      frame.src = ${JSON.stringify(`${origin}/ask`)};
      document.body.appendChild(frame);
    })`);
    assert.deepEqual(framed, { value: { tracks: 'NotAllowedError' } });
  } finally {
    await own.stop();
    asker.close();
  }
});
