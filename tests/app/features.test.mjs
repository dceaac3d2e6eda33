// The root's features in the real program (its test build) under Xvfb, against the stand-in: the
// window menu switches the layout, downloads report their progress as toasts, and an update
// signed with the build's key is installed and started at once while a badly signed one is
// refused.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { endpoint, keyPair, signature } from '../facilities/update_endpoint.mjs';
import { chooseInSaveDialog, listenOnLoopback, poll, startHost } from '../shell/host_process.mjs';
import { signIn, standInEnv, testBuild, useStandIn, value, WAIT_MS } from './program_support.mjs';

const standIn = useStandIn();

test('the window menu switches the layout; downloads report their percentage', async () => {
  const host = await startHost(testBuild, { env: standInEnv(standIn) });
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
    await signIn(host, standIn);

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
    assert.equal(await chooseInSaveDialog(host, path), path);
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
    ...standInEnv(standIn),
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
