// The real program under Xvfb against the stand-in: the device settings are asked for under the
// host's device id, the Windows switches write the system's autostart entry, and the settings
// window's update check installs a signed package on the test build (throw-away key, loopback
// endpoint) without restarting.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { scramble } from '../../ui/e2e/harness.mjs';
import { endpoint, keyPair, signature } from '../facilities/update_endpoint.mjs';
import { startStandIn } from '../server/server.js';
import { LOAD_LIMIT_MS, startHost, until } from '../shell/host_process.mjs';

const exe = process.env.KOLVANE_EXE;
const testBuild = process.env.KOLVANE_TEST_BUILD;
const WAIT_MS = LOAD_LIMIT_MS;
let standIn;

before(async () => {
  standIn = await startStandIn();
});
after(() => standIn?.close());

function standInEnv() {
  return {
    KOLVANE_CHAT_SERVER_URL: standIn.url,
    KOLVANE_GOOGLE_AUTHORIZE_URL: `${standIn.url}/o/oauth2/v2/auth`,
    KOLVANE_GOOGLE_ACCOUNTS_URL: standIn.url,
    KOLVANE_SIGN_IN_REDIRECT_URL: `${standIn.url}/login`,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
  };
}

/** Signs the program's page in as `username` with a stand-in session, in English. */
async function signIn(host, username) {
  await host.connect();
  // The page may have made up an id before the host's answer replaced it.
  const deviceId = (await host.invoke('get_device_id')).value;
  await host.waitFor(`localStorage.getItem('device_id') === ${JSON.stringify(deviceId)}`);
  const token = scramble(standIn.directory.issueSessionToken(username), deviceId);
  await host.evaluate(`(() => {
    localStorage.setItem('app_session_token', ${JSON.stringify(token)});
    localStorage.setItem('kolv_language', 'en');
    sessionStorage.setItem('kolv_auth_warning_shown_${username}', 'true');
    location.reload();
  })()`);
  await host.waitFor('document.querySelector(".user-panel-wrapper") !== null', WAIT_MS);
  return deviceId;
}

const click = (host, selector) =>
  host.evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`);

async function openSettingsTab(host, tab) {
  await host.evaluate(`(() => {
    if (!document.querySelector('.settings-modal'))
      document.querySelectorAll('.user-controls .control-btn')[2].click();
  })()`);
  await host.waitFor('document.querySelector(".settings-modal") !== null');
  await click(host, `.settings-tab[data-tab="${tab}"]`);
}

const checked = async (host, selector) =>
  (
    await host.evaluate(
      `document.querySelector(${JSON.stringify(selector)}).getAttribute('aria-checked')`,
    )
  ).value;

test('device settings are asked for under the host device id; the autostart switch writes the entry', async () => {
  const host = await startHost(exe, { env: standInEnv() });
  try {
    const deviceId = await signIn(host, 'alice');
    const fromHost = (await host.invoke('get_device_id')).value;
    assert.equal(deviceId, fromHost);
    const asked = await until('device-settings:get', () =>
      standIn.received.find((r) => r.event === 'device-settings:get' && r.username === 'alice'),
    );
    assert.deepEqual(asked.payload, { deviceId: fromHost });

    // Every tab draws in the program's own engine without an error.
    await host.evaluate(`(() => {
      window.__errors = [];
      addEventListener('error', (e) => window.__errors.push(String(e.message)));
      addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
    })()`);
    await openSettingsTab(host, 'moje-konto');
    const tabs = (
      await host.evaluate(
        `[...document.querySelectorAll('.settings-tab[data-tab]')].map((t) => t.dataset.tab)`,
      )
    ).value;
    assert.equal(tabs.length, 9);
    for (const tab of tabs) {
      await click(host, `.settings-tab[data-tab="${tab}"]`);
      await host.waitFor(`document.querySelector('.settings-tab.active').dataset.tab === '${tab}'`);
    }
    assert.deepEqual((await host.evaluate('window.__errors')).value, []);

    const entry = join(host.root, 'config', 'autostart', 'kolvane.desktop');
    await openSettingsTab(host, 'ustawienia-windows');
    assert.equal(await checked(host, '#toggle-autostart'), 'false');
    await click(host, '#toggle-autostart');
    await until('the autostart entry', () => existsSync(entry));
    assert.match(readFileSync(entry, 'utf8'), /^Exec=.*--autostart/m);
    await host.waitFor(
      `document.querySelector('#toggle-autostart').getAttribute('aria-checked') === 'true'`,
    );
    await click(host, '#toggle-start-minimized');
    await host.waitFor(`localStorage.getItem('kolv_start_minimized_alice') === 'true'`);

    await click(host, '#toggle-autostart');
    await until('the entry removed', () => !existsSync(entry));
    await host.waitFor(
      `document.querySelector('#toggle-start-minimized').getAttribute('aria-checked') === 'false'`,
    );
    assert.equal(
      (await host.evaluate(`localStorage.getItem('kolv_start_minimized_${deviceId}')`)).value,
      'false',
    );

    // The shipped build carries no update key: the check says that updates are off, as no failure.
    await openSettingsTab(host, 'aktualizacje');
    await click(host, '.settings-content-body button');
    await host.waitFor(
      `document.querySelector('.settings-update-status')?.textContent === 'Updates are turned off in this build of the program.'`,
    );
  } finally {
    await host.stop();
  }
});

test('the update button installs a signed package without restarting; a flipped byte is an error', async () => {
  const key = keyPair();
  const { state, server, base } = await endpoint();
  const folder = mkdtempSync(join(tmpdir(), 'kolvane-update-'));
  const installed = join(folder, 'kolvane');
  copyFileSync(testBuild, installed);
  // Large enough to arrive in several chunks, so progress shows between start and end.
  const good = Buffer.from(`#!/bin/sh\nexit 0\n#${'x'.repeat(4 * 1024 * 1024)}\n`);
  // Nothing to offer at start, so the silent check leaves the program alone.
  state.status = 204;
  const host = await startHost(installed, {
    env: {
      ...standInEnv(),
      KOLVANE_TEST_UPDATER_PUBLIC_KEY: key.setting,
      KOLVANE_UPDATER_ENDPOINT: `${base}/update`,
    },
  });
  try {
    await signIn(host, 'bob');
    await openSettingsTab(host, 'aktualizacje');
    // Every text the status box shows, in order.
    await host.evaluate(`(() => {
      window.__updateTexts = [];
      const body = document.querySelector('.settings-content-body');
      new MutationObserver(() => {
        const text = document.querySelector('.settings-update-status')?.textContent;
        if (text && window.__updateTexts.at(-1) !== text) window.__updateTexts.push(text);
      }).observe(body, { subtree: true, childList: true, characterData: true });
    })()`);
    const texts = async () => (await host.evaluate('window.__updateTexts')).value;
    const press = () => click(host, '.settings-content-body button');
    // Offers `version`, signed for the good package, and serves `data` as the package.
    const serve = (version, data) => {
      const answer = { version, url: `${base}/package`, signature: signature(key, good) };
      Object.assign(state, { status: 200, answer, package: data });
    };

    // The interface checks once at start; only then offer a package, so the button installs it.
    await until('the start-up check', () => state.requests.includes('/update'));
    serve('0.6.0', good);
    await press();
    await host.waitFor(
      `window.__updateTexts.at(-1)?.startsWith('Installation successful!')`,
      WAIT_MS,
    );
    const shown = await texts();
    assert.equal(shown[0], 'Checking for updates in the cloud...');
    assert.match(shown[1], /^Found a new version r0\.6\.0!/);
    // The start and the first chunk may land in one drawing.
    for (const t of shown.filter((t) => t.startsWith('Download started'))) {
      assert.equal(t, `Download started (Package size: ${good.length} B)`);
    }
    const percents = shown
      .map((t) => /^Downloaded (\d+)% \.\.\.$/.exec(t)?.[1])
      .filter(Boolean)
      .map(Number);
    assert.ok(percents.length > 0, 'progress shown');
    assert.deepEqual(
      percents,
      [...percents].sort((x, y) => x - y),
    );
    assert.ok(percents.every((p) => p > 0 && p <= 100));
    // The finished text follows the download's end; the file is swapped right after.
    await until('the executable replaced', () => readFileSync(installed).equals(good));
    assert.equal(host.child.exitCode, null, 'and the program still runs');

    const flipped = Buffer.from(good);
    flipped[12] ^= 1;
    serve('0.6.0', flipped);
    await press();
    await host.waitFor(
      `window.__updateTexts.at(-1)?.startsWith('Connection or signature error:')`,
      WAIT_MS,
    );
    assert.ok(readFileSync(installed).equals(good));

    serve('0.5.4', good);
    await press();
    await host.waitFor(
      `window.__updateTexts.at(-1)?.includes('No new updates found (v0.5.4)')`,
      WAIT_MS,
    );
    assert.equal(host.child.exitCode, null);
  } finally {
    await host.stop();
    server.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
