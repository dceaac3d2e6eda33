// Close-to-tray, the tray's items and clicks, stop signals, and the single instance with deep
// links, on the real program under Xvfb. Xvfb has no tray area, so the test build's stand-in
// commands stand in for one and deliver the tray's clicks and menu choices to the same handlers a
// real tray would.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readdirSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  chooseInSaveDialog,
  listenOnLoopback,
  secondStart,
  startHost,
  until,
} from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const testBuild = process.env.KOLVANE_TEST_BUILD;

const visible = async (host) => (await host.invoke('plugin:window|is_visible')).value;

async function shown(host) {
  await host.connect();
  await host.startupWindowShown();
  assert.deepEqual(await host.invoke('plugin:window|show'), { value: null });
  assert.equal(await visible(host), true);
}

const minimized = async (host) => (await host.invoke('plugin:window|is_minimized')).value;

test('without a tray area closing minimises the window while close-to-tray is on, and ends the program when off', async () => {
  for (const [toTray, ends] of [
    [true, false],
    [false, true],
  ]) {
    const host = await startHost(exe);
    try {
      await shown(host);
      // On and off again must leave it off.
      if (!toTray) await host.invoke('set_minimize_to_tray', { enabled: true });
      assert.deepEqual(await host.invoke('set_minimize_to_tray', { enabled: toTray }), {
        value: null,
      });
      host.invoke('plugin:window|close').catch(() => {});
      if (ends) {
        assert.deepEqual(await host.exited, { code: 0, signal: null });
      } else {
        // Xvfb has no tray area and no task bar: nothing but a second start brings it back.
        await host.waitFor(
          `window.__KOLVANE__.invoke('plugin:window|is_minimized').then((v) => v === true)`,
        );
        assert.equal(await visible(host), true);
        assert.equal(host.child.exitCode, null);
        const second = await secondStart(exe, host, []);
        assert.deepEqual([second.code, second.signal], [0, null], second.stderr);
        await host.waitFor(
          `window.__KOLVANE__.invoke('plugin:window|is_minimized').then((v) => v === false)`,
        );
        assert.equal(await visible(host), true);
      }
    } finally {
      await host.stop();
    }
  }
  const host = await startHost(exe);
  try {
    await host.connect();
    assert.match(
      (await host.invoke('set_minimize_to_tray', { enabled: 'yes' })).rejected,
      /enabled/,
    );
  } finally {
    await host.stop();
  }
});

test('where the tray shows its icon, closing hides the window; the tray brings it back and its quit item ends with 0', async () => {
  const host = await startHost(testBuild);
  try {
    await shown(host);
    await host.invoke('set_minimize_to_tray', { enabled: true });
    await host.invoke('test_tray_area', { present: true });
    for (const [hide, tray, expectVisible] of [
      ['plugin:window|close', { command: 'test_tray_click', args: { button: 'right' } }, false],
      [
        'plugin:window|close',
        { command: 'test_tray_click', args: { button: 'left', double: true } },
        false,
      ],
      ['plugin:window|close', { command: 'test_tray_click', args: { button: 'left' } }, true],
      ['plugin:window|hide', { command: 'test_tray_menu', args: { id: 'show' } }, true],
      ['plugin:window|hide', { command: 'test_tray_menu', args: { id: 'unknown' } }, false],
    ]) {
      await host.invoke(hide);
      await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible').then((v) => !v)`);
      assert.equal(await minimized(host), false);
      assert.deepEqual(await host.invoke(tray.command, tray.args), { value: null });
      if (expectVisible) {
        await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
      } else {
        assert.equal(await visible(host), false, JSON.stringify(tray));
        await host.invoke('test_tray_menu', { id: 'show' });
        await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
      }
    }
    // A minimised window comes back too, restored, from the item and from a left click.
    for (const tray of [
      { command: 'test_tray_menu', args: { id: 'show' } },
      { command: 'test_tray_click', args: { button: 'left' } },
    ]) {
      await host.invoke('plugin:window|minimize');
      await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_minimized')`);
      assert.deepEqual(await host.invoke(tray.command, tray.args), { value: null });
      await host.waitFor(
        `window.__KOLVANE__.invoke('plugin:window|is_minimized').then((v) => v === false)`,
      );
      assert.equal(await visible(host), true, JSON.stringify(tray));
    }
    host.invoke('test_tray_menu', { id: 'quit' }).catch(() => {});
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  } finally {
    await host.stop();
  }
});

// How long an orderly end may take: far more than it needs on a loaded machine, far less than
// never, which is what a vetoed end looks like.
const END_LIMIT_MS = 30000;

test('a stop signal ends the program with 0 while close-to-tray is on, with what the page stored', async () => {
  let root;
  let stored = null;
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP', null]) {
    const host = await startHost(exe, { root });
    root = host.root;
    try {
      await host.connect();
      // What the page stored just before the last run's end is there.
      if (stored) {
        assert.equal(
          (await host.evaluate(`localStorage.getItem('kolv_signal_test')`)).value,
          stored,
        );
      }
      if (!signal) break;
      await host.startupWindowShown();
      await host.invoke('set_minimize_to_tray', { enabled: true });
      await host.evaluate(`(localStorage.setItem('kolv_signal_test', '${signal}'), true)`);
      host.child.kill(signal);
      const end = await Promise.race([
        host.exited,
        new Promise((resolve) => setTimeout(() => resolve('still running'), END_LIMIT_MS)),
      ]);
      assert.deepEqual(end, { code: 0, signal: null }, signal);
      stored = signal;
    } finally {
      await host.stop({ keepFolders: signal !== null });
    }
  }
});

test('a second start hands its links to the running instance and ends with 0', async () => {
  // A socket file left by an instance that crashed does not keep the first start from running.
  const host = await startHost(exe, {
    args: ['kolvane://join/1'],
    prepare(root) {
      writeFileSync(join(root, 'run', `com.tormel.kolvane-${process.getuid()}.sock`), '');
    },
  });
  try {
    await host.connect();
    assert.deepEqual(await host.invoke('plugin:deep-link|get_current'), {
      value: ['kolvane://join/1'],
    });
    // The start's own link reaches the page once it listens, once: the interface's own listener
    // (its session) registers first and logs what it gets; the page's console keeps that line.
    const logged = [];
    host.ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      if (msg.method === 'Runtime.consoleAPICalled') logged.push(msg.params.args);
    });
    await host.send('Runtime.enable');
    const received = () => logged.filter((args) => args[0]?.value === '[DEEP LINK] Otrzymano URL:');
    await until('the start link at the page', () => received().length > 0);
    assert.equal(received().length, 1);
    const list = await host.send('Runtime.callFunctionOn', {
      objectId: received()[0][1].objectId,
      functionDeclaration: 'function () { return this; }',
      returnByValue: true,
    });
    assert.deepEqual(list.result.value, ['kolvane://join/1']);
    // A listener that comes later gets only what later starts hand over.
    await host.evaluate(`window.__KOLVANE__.listen('deep-link://new-url', (e) => {
      (window.__links ??= []).push(e.payload);
    })`);
    assert.equal((await host.evaluate('window.__links?.length ?? 0')).value, 0);
    // Hidden again after the interface's own start-up show, so each start below must bring it.
    await host.startupWindowShown();
    await host.invoke('plugin:window|hide');
    assert.equal(await visible(host), false);

    const cases = [
      [['kolvane://join/123'], ['kolvane://join/123']],
      [
        ['--flag', 'KOLVANE://auth?code=a&state=b', 'https://example.com/', 'kolvane:x'],
        ['KOLVANE://auth?code=a&state=b', 'kolvane:x'],
      ],
      [[], null],
    ];
    for (const [args, links] of cases) {
      const before = (await host.evaluate('window.__links?.length ?? 0')).value;
      const second = await secondStart(exe, host, args);
      assert.deepEqual([second.code, second.signal], [0, null], second.stderr);
      if (links) {
        await host.waitFor(`(window.__links?.length ?? 0) > ${before}`);
        assert.deepEqual((await host.evaluate('window.__links.at(-1)')).value, links);
      } else {
        assert.equal((await host.evaluate('window.__links?.length ?? 0')).value, before);
      }
      // The running instance's window comes forward.
      await host.waitFor(`window.__KOLVANE__.invoke('plugin:window|is_visible')`);
      await host.invoke('plugin:window|hide');
    }
    assert.equal(host.child.exitCode, null);
  } finally {
    await host.stop();
  }
});

// A download that never ends: a first part at once, then a trickle, for ever.
async function endlessDownload() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Length': String(1024 * 1024 * 1024) });
    res.write(Buffer.alloc(64 * 1024, 1));
    const drip = setInterval(() => res.write(Buffer.alloc(1024, 2)), 200);
    res.on('close', () => clearInterval(drip));
  });
  return { server, url: await listenOnLoopback(server) };
}

test('quitting during a download ends the program at once, without the partial file', async () => {
  const { server, url } = await endlessDownload();
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-download-'));
  const host = await startHost(testBuild);
  let again;
  try {
    await host.connect();
    const path = join(folder, 'big.bin');
    assert.equal(await chooseInSaveDialog(host, path), path);
    await host.evaluate(`(window.__download = window.__KOLVANE__.invoke('download_file_to_path',
      ${JSON.stringify({ url, path })}), true)`);
    await until('the download under way', () => readdirSync(folder).length > 0);

    host.invoke('test_tray_menu', { id: 'quit' }).catch(() => {});
    const quitAt = Date.now();
    // The download would never end: the program must not wait for it.
    await until('the program ended', () => host.child.exitCode !== null);
    console.log(`ended ${Date.now() - quitAt} ms after quit`);
    assert.deepEqual(await host.exited, { code: 0, signal: null });
    assert.deepEqual(readdirSync(folder), []);

    // A new start is the one instance, with the video proxy's port.
    await host.stop({ keepFolders: true });
    again = await startHost(testBuild, { root: host.root });
    await again.connect();
    const proxy = await fetch('http://127.0.0.1:1422/media?fileId=x', { method: 'OPTIONS' });
    assert.equal(proxy.status, 200);
    const second = await secondStart(exe, again, []);
    assert.deepEqual([second.code, second.signal], [0, null], second.stderr);
    assert.equal(again.child.exitCode, null);
  } finally {
    await (again ?? host).stop();
    server.closeAllConnections();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a restart whose new process cannot start leaves this one running, as the instance', async () => {
  // The program started from a copy that is gone by the time it restarts.
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-relaunch-'));
  const copy = join(folder, 'kolvane');
  copyFileSync(testBuild, copy);
  const host = await startHost(copy);
  try {
    await host.connect();
    unlinkSync(copy);
    const answer = await host.invoke('relaunch');
    assert.match(answer.rejected ?? '', /^Nie udało się ponownie uruchomić programu: ./);
    assert.equal((await host.invoke('get_cli_args')).value[0], copy);
    const second = await secondStart(exe, host, ['kolvane://join/5']);
    assert.deepEqual([second.code, second.signal], [0, null], second.stderr);
    assert.equal(host.child.exitCode, null);
  } finally {
    await host.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
