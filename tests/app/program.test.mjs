// The root in the real program under Xvfb, against the stand-in chat server: the hidden window is
// shown once the page has loaded (not when the system started it minimised), its title bar moves,
// maximises and closes the frameless window, closing hides to the tray unless the user said
// otherwise, the window menu switches the layout, downloads report their progress as toasts, and
// an update signed with the build's key is installed and started at once while a badly signed
// one is refused. The test build answers `test_close_to_tray`, so a test can wait until the
// interface has set close-to-tray.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scramble } from '../../ui/e2e/harness.mjs';
import { endpoint, keyPair, signature } from '../facilities/update_endpoint.mjs';
import { startStandIn } from '../server/server.js';
import { listenOnLoopback, poll, startHost } from '../shell/host_process.mjs';

const testBuild = process.env.KOLVANE_TEST_BUILD;
const WAIT_MS = 30000;
let standIn;

before(async () => {
  standIn = await startStandIn();
});

after(async () => {
  await standIn?.close();
});

const standInEnv = () => ({
  KOLVANE_CHAT_SERVER_URL: standIn.url,
  KOLVANE_GOOGLE_AUTHORIZE_URL: `${standIn.url}/o/oauth2/v2/auth`,
  KOLVANE_GOOGLE_ACCOUNTS_URL: standIn.url,
  KOLVANE_SIGN_IN_REDIRECT_URL: `${standIn.url}/login`,
});

const value = async (host, command, args) => (await host.invoke(command, args)).value;

/** Stores a stand-in session for `username` in the page and reloads it: it signs in by session. */
async function signIn(host, username = 'alice') {
  const deviceId = await value(host, 'get_device_id');
  const token = scramble(standIn.directory.issueSessionToken(username), deviceId);
  await host.evaluate(`(localStorage.setItem('device_id', ${JSON.stringify(deviceId)}),
    localStorage.setItem('app_username', ${JSON.stringify(username)}),
    localStorage.setItem('app_session_token', ${JSON.stringify(token)}),
    sessionStorage.setItem('kolv_auth_warning_shown_${username}', 'true'),
    location.reload(), true)`);
  await host.waitFor('document.querySelector(".app-root > .app-container") !== null', WAIT_MS);
}

/** Mouse presses at the middle of the page element `selector` (or at `at`), as a user would. */
async function click(host, { selector, at, clickCount = 1 }) {
  const point =
    at ??
    (
      await host.evaluate(`(() => {
        const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      })()`)
    ).value;
  for (let n = 1; n <= clickCount; n++) {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await host.send('Input.dispatchMouseEvent', {
        type,
        ...point,
        button: 'left',
        buttons: type === 'mousePressed' ? 1 : 0,
        clickCount: n,
      });
    }
  }
}

const closeToTray = (host, on) =>
  host.waitFor(`window.__KOLVANE__.invoke('test_close_to_tray').then((v) => v === ${on})`);

test('the title bar drives the window; closing hides it unless the user said otherwise', async () => {
  const host = await startHost(testBuild, { env: standInEnv() });
  try {
    await host.connect();
    await host.watchConsole();
    await host.evaluate('(location.reload(), true)');
    // Shown once the page has loaded, without being asked.
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
    await signIn(host);
    // The program's engine runs the interface without a complaint.
    assert.deepEqual(host.exceptions(), []);
    const errors = host.consoleLines('error').filter((l) => !l.startsWith('Autoupdater w tle'));
    assert.deepEqual(errors, []);

    const maximized = (on) =>
      host.waitFor(
        `window.__KOLVANE__.invoke('plugin:window|is_maximized').then((v) => v === ${on})`,
      );
    await click(host, { selector: '.sys-btn:nth-child(2)' });
    await maximized(true);
    await click(host, { selector: '.sys-btn:nth-child(2)' });
    await maximized(false);
    // A double click on the bar maximises; on one of its buttons it does not.
    await click(host, { at: { x: 300, y: 16 }, clickCount: 2 });
    await maximized(true);
    await click(host, { selector: '.titlebar-nav .nav-btn:nth-child(1)', clickCount: 2 });
    assert.equal(await value(host, 'plugin:window|is_maximized'), true);
    await click(host, { at: { x: 300, y: 16 }, clickCount: 2 });
    await maximized(false);

    await click(host, { selector: '.sys-btn:nth-child(1)' });
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_minimized')`);
    await host.invoke('plugin:window|unminimize');

    // Close to tray is on by default: the close button hides the window, the program runs on.
    await closeToTray(host, true);
    await click(host, { selector: '.sys-btn.close' });
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible').then((v) => !v)`);
    assert.equal(host.child.exitCode, null);
    await host.invoke('plugin:window|show');

    // The user's own choice, read after a reload: closing ends the program.
    await host.evaluate(`(localStorage.setItem('kolv_min_to_tray_alice', 'false'),
      location.reload(), true)`);
    await closeToTray(host, false);
    await host.waitFor('document.querySelector(".sys-btn.close") !== null');
    // The program may end before it answers the click.
    click(host, { selector: '.sys-btn.close' }).catch(() => {});
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  } finally {
    await host.stop();
  }
});

test('started by the system with start-minimised on, the window stays hidden', async () => {
  const first = await startHost(testBuild, { env: standInEnv() });
  let root;
  try {
    await first.connect();
    root = first.root;
    await first.evaluate(`(localStorage.setItem('app_username', 'alice'),
      localStorage.setItem('kolv_start_minimized_alice', 'true'), true)`);
    await closeToTray(first, true);
    first.invoke('test_tray_menu', { id: 'quit' }).catch(() => {});
    assert.equal((await first.exited).code, 0);
  } finally {
    await first.stop({ keepFolders: true });
  }
  const second = await startHost(testBuild, { root, args: ['--autostart'], env: standInEnv() });
  try {
    await second.connect();
    await closeToTray(second, true);
    // Both runs of the start-up logic (300 ms after the start and with the device id) are over
    // once a timer set now has fired.
    await second.evaluate('new Promise((resolve) => setTimeout(resolve, 500))');
    assert.equal(await value(second, 'plugin:window|is_visible'), false);
  } finally {
    await second.stop();
  }
});

test('the window menu switches the layout; downloads report their percentage', async () => {
  const host = await startHost(testBuild, { env: standInEnv() });
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-download-'));
  const body = Buffer.alloc(4 * 1024 * 1024, 7);
  const server = createServer(async (req, res) => {
    res.writeHead(200, { 'Content-Length': body.length });
    for (let at = 0; at < body.length; at += 256 * 1024) {
      res.write(body.subarray(at, at + 256 * 1024));
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    res.end();
  });
  try {
    await host.connect();
    await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
    await signIn(host);

    const title = await value(host, 'plugin:window|title');
    const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])
      .toString()
      .trim()
      .split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', '--delay', '100', 'alt+space']);
    // The menu needs a moment to show before the keys that move in it.
    execFileSync('sleep', ['0.5']);
    // View Mode, then its fourth item: the channel column alone.
    const keys = [...Array(9).fill('Down'), 'Right', ...Array(3).fill('Down'), 'Return'];
    execFileSync('xdotool', ['key', '--delay', '100', ...keys]);
    await host.waitFor(`localStorage.getItem('kolv_viewPreset') === '3'`);
    assert.deepEqual(
      await host.evaluate(`[document.querySelector('.app-left-column').style.width,
        document.querySelector('.chat-area') === null]`),
      { value: ['100%', true] },
    );

    const base = await listenOnLoopback(server);
    await host.evaluate(`(window.__toasts = [], new MutationObserver(() => {
      const text = document.querySelector('.global-toast')?.textContent;
      if (text && window.__toasts.at(-1) !== text) window.__toasts.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true }), true)`);
    const path = join(folder, 'file.bin');
    assert.deepEqual(await host.invoke('download_file_to_path', { url: `${base}/file`, path }), {
      value: null,
    });
    await host.waitFor(`window.__toasts.at(-1) === 'Pobieranie w toku: 100%'`);
    const toasts = (await host.evaluate('window.__toasts')).value;
    assert.ok(toasts.length > 1, toasts.join());
    for (const t of toasts) assert.match(t, /^Pobieranie w toku: \d+%$/);
    assert.equal(statSync(path).size, body.length);
  } finally {
    await host.stop();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('an update signed with the build key installs and restarts unasked; a bad one does not', async () => {
  const key = keyPair();
  const other = keyPair();
  const { state, server, base } = await endpoint();
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-update-'));
  const installed = join(folder, 'kolvane');
  const marker = join(folder, 'relaunched.txt');
  const good = Buffer.from(`#!/bin/sh\nprintf 'started\\n' > "$KOLVANE_RELAUNCH_MARKER"\n`);
  const env = {
    ...standInEnv(),
    KOLVANE_TEST_UPDATER_PUBLIC_KEY: key.setting,
    KOLVANE_UPDATER_ENDPOINT: `${base}/update`,
    KOLVANE_RELAUNCH_MARKER: marker,
  };
  const offer = (sig) => ({ version: '9.0.0', url: `${base}/package`, signature: sig });
  try {
    // Signed with another key: downloaded, refused, the program runs on unchanged.
    copyFileSync(testBuild, installed);
    const original = readFileSync(installed);
    Object.assign(state, { answer: offer(signature(other, good)), package: good });
    const refused = await startHost(installed, { env });
    try {
      await refused.connect();
      await refused.watchConsole();
      await refused.evaluate('(location.reload(), true)');
      assert.ok(
        await poll(
          () => refused.consoleLines('error').some((l) => l.startsWith('Autoupdater w tle')),
          { limitMs: WAIT_MS },
        ),
        'the failed update is logged',
      );
      assert.ok(state.requests.includes('/package'), 'the package was fetched');
      assert.ok(readFileSync(installed).equals(original));
      assert.equal(refused.child.exitCode, null);
      assert.equal(existsSync(marker), false);
    } finally {
      await refused.stop();
    }

    // Signed with the build key: installed and started in place of the running program.
    Object.assign(state, { answer: offer(signature(key, good)) });
    const updated = await startHost(installed, { env });
    try {
      assert.deepEqual(await updated.exited, { code: 0, signal: null });
      assert.ok(readFileSync(installed).equals(good));
      assert.ok(await poll(() => existsSync(marker), { limitMs: WAIT_MS }), 'relaunched');
      assert.equal(readFileSync(marker, 'utf8'), 'started\n');
    } finally {
      await updated.stop();
    }
  } finally {
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
