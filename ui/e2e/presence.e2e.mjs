// End to end in headless Debian Chromium against the built interface and the stand-in: synced
// settings between two clients of one user, presence, idleness and nicknames between two users,
// the user panel's menus and the sound tab's microphone meter on Chromium's fake devices.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { output, sharedSetUp, startE2E, until } from './harness.mjs';
import { watchSocketFrames } from './socketFrames.mjs';
import { fakeMicrophone, writeToneFile } from './voiceCheck.mjs';

let e2e;
async function setUp() {
  e2e = await startE2E();
}

sharedSetUp(setUp, { undo: () => e2e?.close() });
after(() => e2e?.close());

/** A signed-in client with its main layout drawn. */
async function signedIn(username, options = {}) {
  const page = await e2e.client(username, options);
  await page.locator('.user-panel-wrapper').waitFor();
  return page;
}

const sent = (event, username) =>
  e2e.standIn.received.filter((r) => r.event === event && (!username || r.username === username));

/** Every socket of a page's user that the stand-in knows, newest last. */
const socketIds = (username) =>
  [...e2e.standIn.io.of('/').sockets.values()]
    .filter((s) => s.data.username === username)
    .map((s) => s.id);

/**
 * Waits until the stand-in has handled everything the page sent so far: events of one
 * connection are handled in order, so a status the page sends now arrives after them.
 */
async function settled(page, username) {
  if (await page.locator('.settings-modal').count()) {
    await page.locator('.settings-content [aria-label="close"]').click();
  }
  const before = sent('update-status', username).length;
  await openStatusMenu(page);
  await page.locator('.status-menu .status-menu-item.active').click();
  await until(() => sent('update-status', username).length > before, 15000, 'the status');
}

async function openStatusMenu(page) {
  if (!(await page.locator('.user-panel-wrapper > .status-menu').count())) {
    await page.locator('.user-profile-clickable').click();
  }
}

async function openSettingsTab(page, tab) {
  if (!(await page.locator('.settings-modal').count())) {
    await page.locator('.user-controls .control-btn').nth(2).click();
  }
  await page.locator(`.settings-tab[data-tab="${tab}"]`).click();
}

/** Keeps what the page's connection receives once it is upgraded to a WebSocket. */
const recordFrames = `window.__frames = [];
  (${watchSocketFrames})((data) => window.__frames.push(String(data)));`;

const switches = (page) => page.locator('.settings-content [role="switch"]');
const switchStates = (page) =>
  switches(page).evaluateAll((list) => list.map((s) => s.getAttribute('aria-checked')));

describe('synced settings between two clients of one user', () => {
  test('a switch reaches the other client, with exactly one update-settings over 15 s; changes 1 s apart both survive', async () => {
    e2e.standIn.presence.settings.delete('alice');
    const a = await signedIn('alice', { clock: true });
    const b = await signedIn('alice', { clock: true });
    // The first sign-in fills the empty server record; let both clients settle on it.
    await a.clock.runFor(3000);
    await b.clock.runFor(3000);
    await until(() => e2e.standIn.presence.settings.get('alice'), 15000, 'the first record');
    await settled(a, 'alice');
    await settled(b, 'alice');
    const before = sent('update-settings', 'alice').length;

    await openSettingsTab(a, 'wyglad');
    await switches(a).nth(3).click(); // hi-res thumbnails
    await a.clock.runFor(2000);
    await until(
      () => b.evaluate(() => localStorage.getItem('kolv_hiresThumbnails') === 'false'),
      15000,
      'the switch on the other client',
    );
    await a.clock.runFor(15000);
    await b.clock.runFor(15000);
    await settled(a, 'alice');
    await settled(b, 'alice');
    const ids = socketIds('alice');
    assert.equal(ids.length, 2);
    const after15s = sent('update-settings', 'alice').slice(before);
    assert.deepEqual(
      after15s.map((r) => r.payload.settings.hiresThumbnails),
      [false],
      'exactly one record, the switch',
    );

    // Two changes a second apart, one on each client.
    await openSettingsTab(a, 'wyglad');
    await switches(a).nth(2).click(); // auto buffer off
    await a.clock.runFor(1000);
    await openSettingsTab(b, 'wyglad');
    await switches(b).nth(0).click(); // chat GIFs off
    await a.clock.runFor(1000);
    await until(
      () => b.evaluate(() => localStorage.getItem('kolv_autoBuffer') === 'false'),
      15000,
      'the first change on the second client',
    );
    await b.clock.runFor(2000);
    const wanted = JSON.stringify(['false', 'true', 'false', 'false']);
    await until(async () => JSON.stringify(await switchStates(a)) === wanted, 15000, 'a');
    assert.deepEqual(await switchStates(b), JSON.parse(wanted));
    assert.deepEqual(
      {
        autoBuffer: e2e.standIn.presence.settings.get('alice').autoBuffer,
        animateChatGifs: e2e.standIn.presence.settings.get('alice').animateChatGifs,
      },
      { autoBuffer: false, animateChatGifs: false },
    );
    await a.screenshot({ path: join(output, 'settings-appearance.png') });
    for (const p of [a, b]) {
      assert.deepEqual(p.errors, []);
      await p.context().close();
    }
  });
});

describe('presence between two users', () => {
  test('status, a hostile custom text, idleness and a new nickname reach the other user', async () => {
    const alice = await signedIn('alice', { clock: true });
    const bob = await signedIn('bob', { initScripts: [[recordFrames]] });
    const framesAt = async (text) =>
      (await bob.evaluate(() => window.__frames)).some((f) => f.includes(text));
    const dialogs = [];
    for (const p of [alice, bob]) p.on('dialog', (d) => dialogs.push(d.message()) && d.dismiss());
    const entry = () => e2e.standIn.directory.users.get('alice');

    const hostile = '<img src=x onerror=alert(1)>';
    await openStatusMenu(alice);
    await alice.locator('.status-menu input').fill(hostile);
    await alice.locator('.status-menu input').press('Enter');
    await alice.locator('.status-menu .status-menu-item').nth(1).click(); // dnd
    await until(() => entry().status === 'dnd' && entry().customText === hostile, 15000, 'dnd');
    // Bob's connection carries the text as data, and alice's panel shows it as text.
    await until(() => framesAt(`"customText":"${hostile}"`), 15000, 'the text at bob');
    assert.equal(await alice.locator('.profile-subtext-status').textContent(), hostile);
    assert.equal(await alice.locator('.user-panel img[src="x"]').count(), 0);
    assert.equal(await alice.evaluate(() => localStorage.getItem('custom_status')), hostile);

    // Idle: ten minutes without input while online, checked every 10 s.
    await openStatusMenu(alice);
    await alice.locator('.status-menu .status-menu-item').nth(0).click(); // online
    await until(() => entry().status === 'online', 15000, 'online');
    await alice.clock.setSystemTime(Date.now() + 601_000);
    await alice.clock.runFor(10_000);
    await until(() => entry().status === 'away', 15000, 'away after ten minutes');
    await alice.mouse.move(50, 50);
    await alice.mouse.move(60, 60);
    await until(() => entry().status === 'online', 15000, 'active again');
    await alice.clock.runFor(20_000);
    // The clock's jump may also end the connection (its heartbeat looks overdue); the next one
    // is told again that the user is idle. Back at the keyboard is said once.
    const all = sent('update-afk', 'alice').map((r) => r.payload);
    assert.deepEqual([all.at(-1), all.filter((s) => !s).length], [false, 1]);

    // Nickname: shown at once, sent from three characters.
    await openSettingsTab(alice, 'moje-konto');
    const field = alice.locator('.settings-nickname-input');
    await field.fill('Al');
    await field.press('Enter');
    await field.fill('Alicja K.');
    assert.match(await alice.locator('.user-profile-clickable').textContent(), /Alicja K\./);
    await field.press('Enter');
    await until(() => entry().nickname === 'Alicja K.', 15000, 'the nickname');
    assert.deepEqual(
      sent('update-nickname', 'alice').map((r) => r.payload.nickname),
      ['Alicja K.'],
    );
    await until(() => framesAt('"nickname":"Alicja K."'), 15000, 'the nickname at bob');
    assert.deepEqual(dialogs, []);
    for (const p of [alice, bob]) {
      assert.deepEqual(p.errors, []);
      await p.context().close();
    }
  });
});

describe('one account on two devices', () => {
  /** How a page shows alice: its own panel (where it is hers) and her row among the members. */
  const aliceOn = (page) =>
    page.evaluate(() => {
      const panel = document.querySelector('.user-panel');
      const row = document.querySelector('.online-sidebar .user-item[data-username="alice"]');
      return {
        panel: panel?.textContent.includes('#alice')
          ? {
              text: panel.querySelector('.profile-subtext-status').textContent,
              colour: getComputedStyle(panel.querySelector('.user-status-badge')).backgroundColor,
            }
          : null,
        member: row && {
          text: row.querySelector('.person-row-sub')?.textContent ?? '',
          colour: getComputedStyle(row.querySelector('.person-status-badge')).backgroundColor,
        },
      };
    });
  const LOOKS = {
    online: ['Online', 'rgb(35, 165, 89)'],
    dnd: ['Nie przeszkadzać', 'rgb(242, 63, 67)'],
    away: ['Zaraz wracam', 'rgb(240, 178, 50)'],
  };

  async function chooseStatus(page, status, text) {
    await openStatusMenu(page);
    await page.locator('.status-menu input').fill(text);
    await page.locator('.status-menu input').press('Enter');
    await page
      .locator('.status-menu .status-menu-item')
      .nth(Object.keys(LOOKS).indexOf(status))
      .click();
  }

  /**
   * Waits until both of alice's devices show `status` and `text` in her panel and her member
   * row, and bob in her member row.
   */
  async function everyoneSees(devices, bob, status, text, what) {
    const [label, colour] = LOOKS[status];
    const want = JSON.stringify({
      panel: { text: text || label, colour },
      member: { text, colour },
    });
    const wantByBob = JSON.stringify({ text, colour });
    const views = () => Promise.all([...devices, bob].map(aliceOn));
    await until(
      async () => {
        const seen = await views();
        const byBob = seen.pop();
        return (
          seen.every((s) => JSON.stringify(s) === want) &&
          JSON.stringify(byBob.member) === wantByBob
        );
      },
      15000,
      what,
    ).catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await views())}`);
    });
  }

  test('status and custom text chosen on either device show on both and to bob; the last change wins', async () => {
    const a = await signedIn('alice');
    const b = await signedIn('alice');
    const bob = await signedIn('bob');
    const entry = () => e2e.standIn.directory.users.get('alice');
    for (const page of [a, b]) await settled(page, 'alice');

    await chooseStatus(a, 'dnd', 'W pracy do 17');
    await everyoneSees([a, b], bob, 'dnd', 'W pracy do 17', 'A’s choice everywhere');
    await chooseStatus(b, 'away', '');
    await everyoneSees([a, b], bob, 'away', '', 'B’s choice everywhere');

    // Both at once: whichever the server took last is what all three show.
    const before = sent('update-status', 'alice').length;
    await Promise.all([chooseStatus(a, 'dnd', 'Spotkanie'), chooseStatus(b, 'online', '')]);
    await until(() => sent('update-status', 'alice').length >= before + 3, 15000, 'both sent');
    for (const page of [a, b]) await settled(page, 'alice');
    const last = entry();
    await everyoneSees([a, b], bob, last.status, last.customText, 'the last change everywhere');
    await b.screenshot({ path: join(output, 'presence-second-device.png') });
    for (const p of [a, b, bob]) {
      assert.deepEqual(p.errors, []);
      await p.context().close();
    }
  });
});

describe('user panel menus', () => {
  test('right clicks open one device menu at a time; the settings window opens on the sound tab', async () => {
    const page = await signedIn('karolina');
    const mute = page.locator('.user-controls .control-btn').nth(0);
    const deafen = page.locator('.user-controls .control-btn').nth(1);
    await mute.click({ button: 'right' });
    await page.locator('.status-menu').first().waitFor();
    assert.equal(await page.locator('.status-menu').count(), 1);
    await deafen.click({ button: 'right' });
    assert.equal(await page.locator('.status-menu').count(), 1);
    await page.locator('.status-menu input[type="range"]').fill('180');
    assert.equal(await page.evaluate(() => localStorage.getItem('kolv_playbackVolume')), '180');
    await page.locator('.status-menu .status-menu-item').last().click();
    await page.locator('.settings-tab.active[data-tab="dzwiek"]').waitFor();
    await page.screenshot({ path: join(output, 'settings-sound.png') });
    // Escape closes the window, as every dialog; so does its overlay.
    await page.keyboard.press('Escape');
    await page.locator('.settings-modal').waitFor({ state: 'detached' });
    await mute.click({ button: 'right' });
    await page.locator('.status-menu .status-menu-item').last().click();
    await page.locator('.settings-tab.active[data-tab="dzwiek"]').waitFor();
    await page.locator('.settings-overlay').click({ position: { x: 5, y: 300 } });
    assert.equal(await page.locator('.settings-modal').count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('the sound tab lists the fake devices and its meter follows the fake microphone', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'kolvane-presence-'));
    // A steady tone, so the meter has something to show whenever it is read.
    const wav = writeToneFile(join(folder, 'tone.wav'), 440, { silenceMs: 0 });
    const page = await signedIn('bob', { browserArgs: fakeMicrophone(wav) });
    try {
      // The panel's input menu lists the fake inputs; choosing the last one closes the menu.
      await page.locator('.user-controls .control-btn').nth(0).click({ button: 'right' });
      await page.locator('.status-menu .status-menu-item').first().hover();
      const offered = page.locator('.audio-device-submenu .status-menu-item');
      await until(async () => (await offered.count()) > 0, 15000, 'the fake inputs in the menu');
      const inMenu = await offered.allTextContents();
      await offered.last().click();
      assert.equal(await page.locator('.status-menu').count(), 0);

      // The tab offers the same inputs with the panel's choice selected.
      await openSettingsTab(page, 'dzwiek');
      const chooser = page.locator('.settings-content select').first();
      assert.deepEqual(await chooser.locator('option').allTextContents(), inMenu);
      assert.equal(
        await chooser.evaluate((el) => el.selectedOptions[0]?.textContent),
        inMenu.at(-1),
      );

      const level = () =>
        page.locator('.mic-test-level').evaluate((el) => Number(el.dataset.level));
      assert.equal(await level(), 0);
      const button = page.locator('.mic-test-meter').locator('xpath=preceding-sibling::button');
      await button.click();
      await until(async () => (await level()) > 0, 15000, 'the meter rises with the tone');
      await page.screenshot({ path: join(output, 'settings-mic-test.png') });
      await button.click();
      await until(async () => (await level()) === 0, 15000, 'the meter falls when stopped');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.context().close();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
