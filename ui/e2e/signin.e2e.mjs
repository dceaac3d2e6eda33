// End to end in headless Debian Chromium: the built interface signs in through the stand-in's
// authorization page and the deep link it hands back (delivered through a stand-in of the host
// bridge), keeps its tokens scrambled, and is still signed in by session after a reload.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startStandIn } from '../../tests/server/server.js';
import { openChromium } from '../scripts/chromium.mjs';
import {
  dist,
  ensureDist,
  hostBridgeStandIn,
  output,
  standInOverrides,
  unscramble,
} from './harness.mjs';
import { serveFolder } from './serveFolder.mjs';

const STEP_MS = 15000;

ensureDist();

const standIn = await startStandIn();
const app = await serveFolder(dist);
const browser = await openChromium();
try {
  await browser.context.addInitScript(hostBridgeStandIn, standInOverrides(standIn));
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.setDefaultTimeout(STEP_MS);

  // First start: nothing stored, the sign-in view; its button opens the provider's page.
  await page.goto(`${app.url}/`);
  await page.locator('.sign-in-card .sign-in-button').click();
  await page.waitForFunction(() => window.__openedUrls.length === 1);
  const authorizeUrl = await page.evaluate(() => window.__openedUrls[0]);
  await page.screenshot({ path: join(output, 'signin-view.png') });

  // The system browser's part: choose an account; the redirect page offers the deep link.
  const browserTab = await browser.context.newPage();
  await browserTab.goto(authorizeUrl);
  await Promise.all([
    browserTab.waitForURL(`${standIn.url}/login?**`, { waitUntil: 'commit' }),
    browserTab.locator('button[data-username="bob"]').click(),
  ]);
  const deepLink = await browserTab.locator('#open-app[href]').getAttribute('href');
  assert.match(deepLink, /^kolvane:\/\/auth\?code=.+&state=[0-9a-f]{32}$/);
  await browserTab.close();

  // The host hands the link over; the interface sends the code and is signed in.
  await page.evaluate((link) => window.__emitHostEvent('deep-link://new-url', [link]), deepLink);
  await page.locator('.warning-modal').waitFor();
  await page.screenshot({ path: join(output, 'signin-notice.png') });
  await page.locator('.warning-modal button').click();
  const stored = await page.evaluate(() => ({
    local: { ...localStorage },
    notice: sessionStorage.getItem('kolv_auth_warning_shown_bob'),
  }));
  // The notice's button writes its key under the store's username.
  assert.equal(stored.notice, 'true');
  assert.equal(stored.local.app_username, 'bob');
  assert.equal(stored.local.oauth_state, undefined, 'the state is used once');
  for (const name of ['app_session_token', 'google_access_token']) {
    assert.match(stored.local[name], /^[0-9a-f]+$/, `${name} is stored scrambled`);
  }
  const sessionToken = unscramble(stored.local.app_session_token, stored.local.device_id);
  assert.equal(standIn.directory.sessions.get(sessionToken), 'bob');
  assert.ok(!stored.local.app_session_token.includes(sessionToken));
  const firstSocket = standIn.received.find((e) => e.event === 'google-code-login').socketId;

  // Reload: the unload signs the page off, the new page identifies by session at once.
  await page.reload();
  const signedIn = () =>
    [...standIn.io.of('/').sockets.values()].find(
      (s) => s.id !== firstSocket && s.data.username === 'bob',
    );
  await page.waitForFunction(() => document.querySelector('.app-root') !== null);
  for (let waited = 0; !signedIn() && waited < STEP_MS; waited += 50) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const again = signedIn();
  assert.ok(again, 'still signed in after the reload');
  const eventsOf = (id) => standIn.received.filter((e) => e.socketId === id).map((e) => e.event);
  assert.deepEqual(eventsOf(again.id).slice(0, 1), ['session-login']);
  assert.ok(!eventsOf(again.id).includes('google-code-login'));
  assert.ok(eventsOf(firstSocket).includes('explicit-logout'), 'the unload signed off');
  assert.equal(await page.locator('.sign-in-card').count(), 0);
  assert.equal(await page.locator('.warning-modal').count(), 0, 'the notice shows once');

  // In a plain browser the provider's button gives an ID token, which signs in as well.
  const plain = await browser.context.newPage();
  plain.setDefaultTimeout(STEP_MS);
  await plain.goto(app.url.replace('127.0.0.1', 'localhost'));
  await plain
    .locator('.gsi-standin-account')
    .selectOption(standIn.directory.accountByUsername('karolina').sub);
  await plain.locator('.gsi-standin-button').click();
  await plain.locator('.warning-modal button').click();
  const plainStored = await plain.evaluate(() => ({
    idToken: localStorage.getItem('google_id_token'),
    notice: sessionStorage.getItem('kolv_auth_warning_shown_karolina'),
  }));
  assert.equal(plainStored.notice, 'true');
  assert.match(plainStored.idToken, /^[0-9a-f]+$/, 'the ID token is stored scrambled');
  assert.ok(
    standIn.received.some((e) => e.event === 'google-login' && e.payload.roomId === 'Ogólny'),
  );

  assert.deepEqual(errors, []);
  console.log('sign-in end to end: ok');
} finally {
  await browser.close();
  app.server.close();
  await standIn.close();
}
