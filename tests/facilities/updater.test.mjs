// Signed updates against a loopback update endpoint, with a throw-away minisign key pair made
// here (update_endpoint.mjs). The test build takes the public key from the test; the shipped
// program has no way to be given one at run time. A good package replaces the executable and
// `relaunch` starts it.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { poll, startHost } from '../shell/host_process.mjs';
import { endpoint, keyPair, signature } from './update_endpoint.mjs';

const exe = process.env.KOLVANE_EXE;
const testBuild = process.env.KOLVANE_TEST_BUILD;

test('only a newer package signed with the build key is installed, then relaunch starts it', async () => {
  const key = keyPair();
  const otherKey = keyPair();
  const { state, server, base } = await endpoint();
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-update-'));
  const installed = join(folder, 'kolvane');
  copyFileSync(testBuild, installed);
  const original = readFileSync(installed);
  const marker = join(folder, 'relaunched.txt');
  const good = Buffer.from(`#!/bin/sh\nprintf '%s\\n' "$@" > "$KOLVANE_RELAUNCH_MARKER"\n`);

  const host = await startHost(installed, {
    args: ['--autostart', 'kolvane://join/5'],
    env: {
      KOLVANE_TEST_UPDATER_PUBLIC_KEY: key.setting,
      KOLVANE_UPDATER_ENDPOINT: `${base}/update`,
      KOLVANE_RELAUNCH_MARKER: marker,
    },
  });
  try {
    await host.connect();
    // The interface checks once at start; let it meet the endpoint's empty answer first.
    assert.ok(await poll(() => state.requests.includes('/update')), 'the interface checked');
    await host.evaluate(
      `window.__KOLVANE__.listen('update-progress', (e) => (window.__progress ??= []).push(e.payload))`,
    );
    const offer = (version, data, sig) => ({
      version,
      notes: 'Poprawki',
      pub_date: '2026-12-01T10:00:00Z',
      url: `${base}/package`,
      signature: sig ?? signature(key, data),
    });
    const flipped = Buffer.from(good);
    flipped[12] ^= 1;
    const cases = [
      ['same version', 200, offer('0.5.4', good), good, null],
      ['older version', 200, offer('0.5.3', good), good, null],
      ['nothing to offer', 204, null, good, null],
      ['a flipped byte', 200, offer('0.6.0', good), flipped, /does not verify/],
      ['a truncated package', 200, offer('0.6.0', good), good.subarray(0, 20), /does not verify/],
      ['another key', 200, offer('0.6.0', good, signature(otherKey, good)), good, /another key/],
      [
        'another key under our key id',
        200,
        offer('0.6.0', good, signature(otherKey, good, { id: key.id })),
        good,
        /does not verify/,
      ],
      [
        'a changed trusted comment',
        200,
        offer('0.6.0', good, signature(key, good, { tamper: 'comment' })),
        good,
        /trusted comment/,
      ],
    ];
    for (const [name, status, answer, served, refusal] of cases) {
      Object.assign(state, { status, answer, package: served });
      const checked = await host.invoke('plugin:updater|check');
      if (!refusal) {
        assert.deepEqual(checked, { value: null }, name);
        continue;
      }
      assert.equal(checked.value.version, '0.6.0', name);
      const result = await host.invoke('plugin:updater|download_and_install', {
        rid: checked.value.rid,
      });
      assert.match(String(result.rejected), refusal, name);
      assert.ok(readFileSync(installed).equals(original), `${name}: the executable was replaced`);
      assert.match(
        String((await host.invoke('plugin:updater|install', { rid: checked.value.rid })).rejected),
        /no verified download/,
        name,
      );
    }

    // The good package, offered in the per-platform form.
    Object.assign(state, {
      status: 200,
      package: good,
      answer: {
        version: '0.6.0',
        notes: 'Poprawki',
        pub_date: '2026-12-01T10:00:00Z',
        platforms: { 'linux-x86_64': { url: `${base}/package`, signature: signature(key, good) } },
      },
    });
    const checked = (await host.invoke('plugin:updater|check')).value;
    assert.deepEqual(
      [checked.currentVersion, checked.version, checked.body, checked.date],
      ['0.5.4', '0.6.0', 'Poprawki', '2026-12-01T10:00:00Z'],
    );
    assert.deepEqual(
      await host.invoke('plugin:updater|download_and_install', {
        rid: checked.rid,
        onEvent: 'update-progress',
      }),
      { value: null },
    );
    assert.ok(readFileSync(installed).equals(good));
    await host.waitFor(`window.__progress?.at(-1)?.event === 'Finished'`);
    const events = (await host.evaluate('window.__progress')).value;
    assert.deepEqual(events[0], { event: 'Started', data: { contentLength: good.length } });
    const chunks = events.slice(1, -1);
    assert.ok(chunks.every((e) => e.event === 'Progress'));
    assert.equal(
      chunks.reduce((n, e) => n + e.data.chunkLength, 0),
      good.length,
    );

    host.invoke('relaunch').catch(() => {});
    assert.deepEqual(await host.exited, { code: 0, signal: null });
    await poll(() => existsSync(marker));
    assert.deepEqual(readFileSync(marker, 'utf8').split('\n'), [
      '--autostart',
      'kolvane://join/5',
      '',
    ]);
  } finally {
    await host.stop();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('the shipped program takes no update key from its environment', async () => {
  const key = keyPair();
  const { state, server, base } = await endpoint();
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-update-'));
  const installed = join(folder, 'kolvane');
  copyFileSync(exe, installed);
  const data = Buffer.from('#!/bin/sh\nexit 0\n');
  Object.assign(state, {
    package: data,
    answer: { version: '99.0.0', url: `${base}/package`, signature: signature(key, data) },
  });
  const host = await startHost(installed, {
    env: {
      KOLVANE_TEST_UPDATER_PUBLIC_KEY: key.setting,
      KOLVANE_UPDATER_PUBLIC_KEY: key.setting,
      KOLVANE_UPDATER_ENDPOINT: `${base}/update`,
    },
  });
  try {
    await host.connect();
    // Refused at the check when the build has no key, else at the signature.
    const checked = await host.invoke('plugin:updater|check');
    if (checked.rejected) {
      assert.match(checked.rejected, /no update public key/);
    } else {
      const result = await host.invoke('plugin:updater|download_and_install', {
        rid: checked.value.rid,
      });
      assert.match(String(result.rejected), /another key|does not verify/);
    }
    assert.ok(!readFileSync(installed).equals(data));
  } finally {
    await host.stop();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
