// Files in headless Debian Chromium with two users against the stand-in's chat server and Drive:
// picked and dropped files reach the other user and are public, the folder chain is looked up
// once, a transfer is cancelled, a lent drive is chosen and used and then switched off, a guild
// file over its limit is refused before any request, a text file is written and a voice message
// is recorded from Chromium's fake microphone.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { join } from 'node:path';
import { SYSTEM_TEXT_CHANNEL_ID } from '../../tests/server/ids.js';
import {
  dropFiles,
  LOAD_MS,
  output,
  reloadPages,
  sharedSetUp,
  startE2E,
  until,
} from './harness.mjs';

let e2e;
let alice;
let bob;
let standIn;

const composer = (page) => page.locator('.chat-input-area textarea');
const messageWith = (page, text) => page.locator('.message', { hasText: text });
const fileInput = (page) => page.locator('.chat-input-area input[type=file]');
const received = (username, event) =>
  standIn.received.filter((e) => e.username === username && e.event === event);
const storedNamed = (name) => [...standIn.drive.files.values()].find((f) => f.name === name);
const guildIcon = (page, name) =>
  page.locator('.server-icon').and(page.locator(`[data-tooltip="${name}"]`));
/**
 * Opens the settings window's drive tab on a sub-tab; answers bob's card among the friends, or
 * the whole sub-tab's body.
 */
async function openDriveTab(page, sub) {
  await page.locator('.user-panel .control-btn[data-tooltip="Ustawienia użytkownika"]').click();
  await page.locator('.settings-tab[data-tab="dysk"]').click();
  const labels = { znajomi: 'Znajomi', gildie: 'Gildie', udostepnione: 'Udostępnione mi' };
  await page.locator('.drive-sub-tab', { hasText: labels[sub] }).click();
  if (sub === 'znajomi') {
    return page.locator('.drive-share-card', { hasText: 'Bobby <h1>Tables</h1>' });
  }
  return page.locator('.drive-sub-tab-body');
}

async function closeSettings(page) {
  await page.locator('.settings-modal [aria-label="close"]').click();
  await page.locator('.settings-modal').waitFor({ state: 'detached' });
}

const shot = (page, name) => page.screenshot({ path: join(output, `drive-${name}.png`) });

async function setUp() {
  e2e = await startE2E({
    launch: { args: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'] },
  });
  standIn = e2e.standIn;
  // The drive tab lends to friends.
  standIn.guilds.seed({ friends: [['alice', 'bob']] });
  [alice, bob] = await Promise.all(['alice', 'bob'].map((u) => e2e.client(u)));
  for (const page of [alice, bob]) {
    // The interface shows its own boxes: one of the web view's is an error.
    page.on('dialog', (d) => {
      page.errors.push(`dialog: ${d.message()}`);
      void d.dismiss();
    });
    await composer(page).waitFor({ timeout: LOAD_MS });
  }
}

sharedSetUp(setUp, {
  undo: () => e2e?.close(),
  recover: () => reloadPages([alice, bob], '.chat-input-area textarea'),
});

after(async () => {
  for (const page of [alice, bob]) assert.deepEqual(page.errors, []);
  // The session address is the transfer's credential: no token goes with the bytes.
  assert.equal(standIn?.driveUploads.authorizedTransfers, 0);
  await e2e?.close();
});

test('a picked and a dropped file reach bob, public, with the folders looked up once', async () => {
  await fileInput(alice).setInputFiles({
    name: 'plan <b>1</b>.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('first file'),
  });
  await messageWith(bob, 'plan <b>1</b>.txt').waitFor();
  const first = storedNamed('plan <b>1</b>.txt');
  assert.deepEqual([first.owner, first.readableByLink], ['alice', true]);
  const searches = standIn.drive.requests.filter((r) => r.kind === 'search').length;
  await dropFiles(alice, [
    { name: 'dropped.txt', text: 'second file', type: 'text/plain' },
    { name: 'ignored.txt', text: 'not sent', type: 'text/plain' },
  ]);
  await messageWith(bob, 'dropped.txt').waitFor();
  assert.equal(storedNamed('dropped.txt').readableByLink, true);
  assert.equal(standIn.drive.requests.filter((r) => r.kind === 'search').length, searches);
  assert.equal(storedNamed('ignored.txt'), undefined);
  // The picker takes the same file again: its value was reset.
  assert.equal(await fileInput(alice).evaluate((i) => i.value), '');
  assert.match(await alice.locator('.target-cloud-line').innerText(), /Twój Dysk/);
  await shot(bob, 'received');
});

test('an expired token is refreshed at the failed upload; the next upload goes with the new one', async () => {
  for (const [token, user] of standIn.directory.accessTokens) {
    if (user === 'alice') standIn.directory.accessTokens.delete(token);
  }
  const refreshes = received('alice', 'refresh-drive-token').length;
  await fileInput(alice).setInputFiles({
    name: 'expired.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('x'),
  });
  await alice
    .locator('.toast-error', { hasText: 'Nie udało się rozpocząć sesji wgrywania' })
    .waitFor();
  await until(() => received('alice', 'refresh-drive-token').length > refreshes);
  await until(async () => {
    const stored = await alice.evaluate(() => localStorage.getItem('google_access_token'));
    return [...standIn.directory.accessTokens.values()].includes('alice') && stored;
  });
  await fileInput(alice).setInputFiles({
    name: 'renewed.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('y'),
  });
  await messageWith(bob, 'renewed.txt').waitFor();
  assert.equal(storedNamed('expired.txt'), undefined);
});

test('cancel stops a running transfer; nothing is sent', async () => {
  standIn.driveUploads.stalled.add('transfer');
  await fileInput(alice).setInputFiles({
    name: 'cancelled.bin',
    mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(64 * 1024, 1),
  });
  await alice.locator('.upload-cancel-btn').waitFor();
  await until(() => standIn.driveUploads.held.length > 0);
  await shot(alice, 'strip');
  await alice.locator('.upload-cancel-btn').click();
  await alice.locator('.toast-error', { hasText: 'Anulowano' }).waitFor();
  standIn.driveUploads.releaseStalled();
  await alice.locator('.upload-cancel-btn').waitFor({ state: 'detached' });
  assert.equal(await messageWith(alice, 'cancelled.bin').count(), 0);
});

test('cancel ends an upload before its bytes move; a file behind it waits with its own cancel', async () => {
  standIn.driveUploads.stalled.add('session');
  await fileInput(alice).setInputFiles({
    name: 'early.bin',
    mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(1024, 2),
  });
  await until(() => standIn.driveUploads.held.length > 0);
  await fileInput(alice).setInputFiles({
    name: 'queued.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('queued'),
  });
  const waiting = alice.locator('.upload-waiting', { hasText: 'queued.txt' });
  await waiting.filter({ hasText: 'Czeka w kolejce' }).waitFor();
  await shot(alice, 'queued');
  await waiting.locator('.upload-cancel-btn').click();
  await waiting.waitFor({ state: 'detached' });
  await alice.locator('.upload-running .upload-cancel-btn').click();
  await alice.locator('.toast-error', { hasText: 'Anulowano' }).waitFor();
  await alice.locator('.upload-progress-strip').waitFor({ state: 'detached' });
  standIn.driveUploads.releaseStalled();
  // The next upload goes through: what was cancelled did not come before it.
  await fileInput(alice).setInputFiles({
    name: 'after-cancel.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('after'),
  });
  await messageWith(bob, 'after-cancel.txt').waitFor();
  for (const name of ['early.bin', 'queued.txt']) {
    assert.equal(await messageWith(bob, name).count(), 0, name);
    assert.equal(storedNamed(name), undefined, name);
  }
});

test('alice lends bob space: he picks her drive, uploads into it, and is refused once she stops', async () => {
  // Alice lends through her settings' drive tab: 2 GB, files up to 5 MB.
  const bobCard = await openDriveTab(alice, 'znajomi');
  await bobCard.locator('[role=switch]').click();
  await bobCard.locator('.drive-quota-input').fill('2');
  // The field is drawn as the window's other fields, apart from its unit, and the slider agrees.
  const quota = await bobCard.locator('.drive-quota-input').evaluate((field) => {
    const unit = document.createRange();
    unit.selectNodeContents(field.parentElement);
    unit.setStartAfter(field);
    return {
      background: getComputedStyle(field).backgroundColor,
      gap: unit.getBoundingClientRect().left - field.getBoundingClientRect().right,
      slider: field.closest('.drive-share-card').querySelector('.drive-quota-slider').value,
    };
  });
  assert.notEqual(quota.background, 'rgb(255, 255, 255)');
  assert.ok(quota.gap >= 3, `GB ${quota.gap}px after the number`);
  assert.equal(quota.slider, '2');
  await bobCard.locator('.drive-file-slider').fill('0');
  await bobCard.locator('.drive-file-limit', { hasText: '5 MB' }).waitFor();
  await until(() => {
    const lent = standIn.directory.users.get('alice').cloudConfig?.sharedWith?.bob;
    return lent?.quotaBytes === 2 * 1024 ** 3 && lent.maxFileSizeBytes === 5 * 1024 * 1024;
  });
  await closeSettings(alice);
  const shared = await openDriveTab(bob, 'udostepnione');
  assert.match(await shared.innerText(), /Alice Nowak[\s\S]*2\.00 GB[\s\S]*5 MB/);
  await closeSettings(bob);
  const trigger = bob.locator('.cloud-menu-trigger');
  await trigger.filter({ hasText: '▼' }).waitFor();
  await trigger.click();
  await shot(bob, 'cloud-menu');
  await bob.locator('.cloud-menu-item', { hasText: 'Dysk Znajomego' }).click();
  await trigger.filter({ hasText: 'Użytkownik:' }).waitFor();
  await fileInput(bob).setInputFiles({
    name: 'borrowed.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('in alice drive'),
  });
  await messageWith(alice, 'borrowed.txt').waitFor();
  const stored = storedNamed('borrowed.txt');
  assert.deepEqual([stored.owner, stored.readableByLink], ['alice', true]);
  await until(async () =>
    /0\.00 GB z 2 GB/.test(await bob.locator('.target-cloud-line').innerText()),
  );

  // Over the share's per-file limit: refused before anything is asked.
  const asked = received('bob', 'request-upload-url').length;
  await fileInput(bob).setInputFiles({
    name: 'too-big.bin',
    mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(5 * 1024 * 1024 + 1),
  });
  await bob.locator('.size-warning', { hasText: 'too-big.bin' }).waitFor();
  assert.equal(received('bob', 'request-upload-url').length, asked);

  // She switches off; his stored choice is stale and the server refuses it.
  const card = await openDriveTab(alice, 'znajomi');
  await card.locator('[role=switch]').click();
  await closeSettings(alice);
  await trigger.filter({ hasNotText: '▼' }).waitFor();
  assert.equal(standIn.directory.users.get('alice').cloudConfig.sharedWith.bob.enabled, false);
  await fileInput(bob).setInputFiles({
    name: 'stale.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('x'),
  });
  await bob.locator('.toast-error', { hasText: 'Błąd chmury' }).waitFor();
  assert.equal(storedNamed('stale.txt'), undefined);
  await bob.evaluate(() => localStorage.setItem('kolv_targetCloudDM', 'personal'));
});

test('alice on two devices: each shows the lending in force, and a change about one friend keeps the other’s', async () => {
  standIn.guilds.seed({ users: ['zenon'], friends: [['alice', 'karolina']] });
  standIn.driveUploads.setCloudConfig('alice', { sharedWith: {}, sharedGuilds: {} });
  const second = await e2e.client('alice');
  await composer(second).waitFor({ timeout: LOAD_MS });
  const lent = () => standIn.directory.users.get('alice').cloudConfig.sharedWith;
  const card = (page, name) => page.locator('.drive-share-card', { hasText: name });
  const BOB = 'Bobby <h1>Tables</h1>';
  const KAROLINA = '& & &amp;';
  /** What a device's open friends sub-tab shows: each card's switch and quota. */
  const shown = (page) =>
    page
      .locator('.drive-share-card')
      .evaluateAll((cards) =>
        cards.map((c) => [
          c.firstElementChild.children[1].textContent,
          c.querySelector('[role=switch]').getAttribute('aria-checked'),
          c.querySelector('.drive-quota-input').value,
        ]),
      );
  const showsOn = async (page, expected, what) => {
    const want = JSON.stringify(expected);
    await until(async () => JSON.stringify(await shown(page)) === want, 15000, what).catch(
      async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await shown(page))}`);
      },
    );
  };
  try {
    // A opens the tab before B lends anything, and keeps it open.
    await openDriveTab(alice, 'znajomi');
    await openDriveTab(second, 'znajomi');
    await showsOn(alice, [
      [BOB, 'false', '1'],
      [KAROLINA, 'false', '1'],
    ]);

    // B lends bob 5 GB: A follows while its tab is open.
    await card(second, BOB).locator('[role=switch]').click();
    await card(second, BOB).locator('.drive-quota-input').fill('5');
    await until(() => lent().bob?.quotaBytes === 5 * 1024 ** 3, 15000, 'bob lent 5 GB');
    await showsOn(
      alice,
      [
        [BOB, 'true', '5'],
        [KAROLINA, 'false', '1'],
      ],
      'A shows B’s loan',
    );

    // A turns karolina on: bob keeps his 5 GB, and B follows.
    await card(alice, KAROLINA).locator('[role=switch]').click();
    await until(() => lent().karolina?.enabled, 15000, 'karolina lent');
    assert.deepEqual([lent().bob.enabled, lent().bob.quotaBytes], [true, 5 * 1024 ** 3]);
    const both = [
      [BOB, 'true', '5'],
      [KAROLINA, 'true', '5'],
    ];
    await showsOn(second, both, 'B shows A’s loan');
    const shared = await openDriveTab(bob, 'udostepnione');
    await until(async () => /Alice Nowak[\s\S]*5\.00 GB/.test(await shared.innerText()));
    await closeSettings(bob);

    // Both change at once, each about another friend: both changes hold everywhere.
    await Promise.all([
      card(alice, BOB).locator('.drive-quota-input').fill('3'),
      card(second, KAROLINA).locator('.drive-quota-input').fill('7'),
    ]);
    await until(
      () => lent().bob.quotaBytes === 3 * 1024 ** 3 && lent().karolina.quotaBytes === 7 * 1024 ** 3,
      15000,
      'both changes kept',
    );
    const after = [
      [BOB, 'true', '3'],
      [KAROLINA, 'true', '7'],
    ];
    await showsOn(alice, after, 'A shows both');
    await showsOn(second, after, 'B shows both');
    await shot(second, 'second-device');
  } finally {
    await closeSettings(alice).catch(() => {});
    assert.deepEqual(second.errors, []);
    await second.context().close();
  }
});

/** Bob picks the guild's drive: a file over its limit is refused, one at the limit goes. */
async function refuseGuildFile() {
  const trigger = bob.locator('.cloud-menu-trigger');
  await trigger.filter({ hasText: '▼' }).click();
  await bob.locator('.cloud-menu-item', { hasText: 'Dysk Gildii (Lenders)' }).click();
  await trigger.filter({ hasText: 'Gildia: Lenders' }).waitFor();
  const asked = received('bob', 'request-upload-url').length;
  const requests = standIn.drive.requests.length;
  await fileInput(bob).setInputFiles({
    name: 'guild-big.bin',
    mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(1024 * 1024 + 1),
  });
  // The toast, not the line under the composer: an earlier refusal's timer may clear that line
  // early, as it is meant to.
  await bob.locator('.toast-error', { hasText: 'guild-big.bin' }).waitFor();
  assert.equal(received('bob', 'request-upload-url').length, asked);
  assert.equal(standIn.drive.requests.length, requests);
  await fileInput(bob).setInputFiles({
    name: 'guild-fits.bin',
    mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(1024 * 1024),
  });
  await messageWith(bob, 'guild-fits.bin').waitFor();
  const stored = await until(
    () => storedNamed('guild-fits.bin')?.readableByLink && storedNamed('guild-fits.bin'),
  );
  assert.equal(stored.owner, 'alice');
}

test("a guild file over the guild drive's limit is refused before any request", async () => {
  const [guild] = standIn.guilds.seed({
    guilds: [{ name: 'Lenders', owner: 'alice', members: ['alice', 'bob'] }],
  }).guilds;
  standIn.driveUploads.setCloudConfig('alice', {
    sharedWith: {},
    sharedGuilds: {
      [guild.id]: { enabled: true, quotaBytes: 1024 ** 3, maxFileSizeBytes: 1024 * 1024 },
    },
  });
  await guildIcon(bob, 'Lenders').click();
  try {
    await refuseGuildFile();
  } finally {
    // Later checks read bob's view of the system guild's channel.
    await guildIcon(bob, 'Kolvane').click();
    await bob.locator('.chat-header', { hasText: 'Ogólny' }).waitFor();
  }
});

test('a text file written in the creator is sent; the composer keeps its text', async () => {
  await composer(alice).fill('Shopping list for today\nmilk');
  await alice.locator('.input-icon-plus').click({ button: 'right' });
  await alice.locator('.upload-context-menu-item', { hasText: 'Utwórz plik tekstowy' }).click();
  const dialog = alice.locator('.text-file-creator');
  assert.equal(await dialog.locator('.modal-text-input').inputValue(), 'Shopping_list_for_today');
  await dialog.locator('.modal-dropdown-trigger').click();
  await dialog.locator('.modal-dropdown-item', { hasText: '.md (markdown)' }).click();
  await dialog.getByText('Podgląd').click();
  await dialog.locator('.rendered-markdown-content').waitFor();
  await shot(alice, 'creator');
  await dialog.getByText('Wyślij plik').click();
  await messageWith(bob, 'Shopping_list_for_today.md').waitFor();
  const stored = storedNamed('Shopping_list_for_today.md');
  assert.equal(stored.bytes.toString(), 'Shopping list for today\nmilk');
  assert.equal(await composer(alice).inputValue(), 'Shopping list for today\nmilk');
  await composer(alice).fill('');
});

test('a text of 5000 units goes as a message, one of 5001 as a markdown file', async () => {
  // Texts end with a full stop, so that autocorrection adds none.
  const fits = `${'a'.repeat(4999)}.`;
  const long = `${'b'.repeat(5000)}.`;
  const before = standIn.directory.messages.get(SYSTEM_TEXT_CHANNEL_ID).length;
  await composer(alice).fill(fits);
  await composer(alice).press('Enter');
  await composer(alice).fill(`\n${long}\n\n\n\n`);
  await composer(alice).press('Enter');
  const file = await until(() =>
    [...standIn.drive.files.values()].find((f) => /^message_\d+\.md$/.test(f.name)),
  );
  assert.ok(file.bytes.toString() === long, `stored ${file.bytes.length} bytes`);
  const sent = await until(() => {
    const list = standIn.directory.messages.get(SYSTEM_TEXT_CHANNEL_ID).slice(before);
    return list.length === 2 && list;
  });
  assert.deepEqual(
    sent.map((m) => [m.type, m.text.length, m.fileData?.name ?? null]),
    [
      ['text', 5000, null],
      ['file', 0, file.name],
    ],
  );
});

test('voice messages from the fake microphone are sent in the container they are named for', async () => {
  const magic = {
    mp3: (b) => b[0] === 0xff && (b[1] & 0xe0) === 0xe0,
    ogg: (b) => b.subarray(0, 4).toString() === 'OggS',
    m4a: (b) => b.subarray(4, 8).toString() === 'ftyp',
  };
  for (const format of ['mp3', 'ogg', 'm4a']) {
    await alice.locator('.input-icon-plus').click({ button: 'right' });
    await alice
      .locator('.upload-context-menu-item', { hasText: 'Wyślij wiadomość głosową' })
      .click();
    const dialog = alice.locator('.voice-recorder-modal');
    await dialog.locator('.voice-record-btn').click();
    await dialog.locator('.voice-wave-bar').first().waitFor();
    await dialog.locator('.voice-elapsed', { hasText: '0:01' }).waitFor();
    if (format === 'mp3') await shot(alice, 'recorder');
    // It pulses while recording, so it never stands still for a pointer click.
    await dialog.locator('.voice-record-btn').dispatchEvent('click');
    await dialog.locator('.modal-text-input').fill(`memo ${format}`);
    if (format === 'mp3') await shot(alice, 'recorded');
    if (format !== 'mp3') {
      await dialog.locator('.modal-dropdown-trigger').click();
      await dialog.locator('.modal-dropdown-item', { hasText: `.${format}` }).click();
    }
    await dialog.locator('.modal-btn-primary').click();
    await messageWith(bob, `memo ${format}.${format}`).waitFor();
    const stored = storedNamed(`memo ${format}.${format}`);
    assert.ok(
      magic[format](stored.bytes),
      `${format}: ${stored.bytes.subarray(0, 8).toString('hex')}`,
    );
  }
});

/** Opens alice's recorder, records a second of the fake microphone and names the recording. */
async function recordMemo(name) {
  await alice.locator('.input-icon-plus').click({ button: 'right' });
  await alice.locator('.upload-context-menu-item', { hasText: 'Wyślij wiadomość głosową' }).click();
  const dialog = alice.locator('.voice-recorder-modal');
  await dialog.locator('.voice-record-btn').click();
  await dialog.locator('.voice-elapsed', { hasText: '0:01' }).waitFor();
  await dialog.locator('.voice-record-btn').dispatchEvent('click');
  await dialog.locator('.modal-text-input').fill(name);
  return dialog;
}

test('a recording is sent once: a double click sends one, Send then Cancel sends none', async () => {
  await recordMemo('double memo');
  // Both clicks land before the dialog can redraw, as a quick double click does.
  await alice.evaluate(() => {
    const send = document.querySelector('.voice-recorder-modal .modal-btn-primary');
    send.click();
    send.click();
  });
  await messageWith(bob, 'double memo.mp3').waitFor();
  await alice.locator('.upload-progress-strip').waitFor({ state: 'detached' });

  const dialog = await recordMemo('cancelled memo');
  await alice.evaluate(() => {
    document.querySelector('.voice-recorder-modal .modal-btn-primary').click();
    document.querySelector('.voice-recorder-modal .modal-btn-cancel').click();
  });
  await dialog.waitFor({ state: 'detached' });
  // Uploads go in order: once a later recording is there, a cancelled one would be too.
  await recordMemo('later memo');
  await dialog.locator('.modal-btn-primary').click();
  await messageWith(bob, 'later memo.mp3').waitFor();
  assert.equal(await messageWith(bob, 'double memo.mp3').count(), 1);
  assert.equal(
    [...standIn.drive.files.values()].filter((f) => f.name === 'double memo.mp3').length,
    1,
  );
  assert.equal(await messageWith(bob, 'cancelled memo.mp3').count(), 0);
  assert.equal(storedNamed('cancelled memo.mp3'), undefined);
});

test('a recorder whose start fails lets the microphone go at once and says so', async () => {
  // The microphone opens, then the recorder cannot be made: what was opened must not stay live.
  await bob.evaluate(() => {
    const capture = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    window.__streams = [];
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await capture(constraints);
      window.__streams.push(stream);
      return stream;
    };
    const Context = window.AudioContext;
    window.__contexts = [];
    window.AudioContext = class extends Context {
      constructor(...args) {
        super(...args);
        window.__contexts.push(this);
      }
    };
    window.__Recorder = window.MediaRecorder;
    window.MediaRecorder = class {
      static isTypeSupported = () => true;
      constructor() {
        throw new DOMException('no recorder', 'NotSupportedError');
      }
    };
  });
  await bob.locator('.input-icon-plus').click({ button: 'right' });
  await bob.locator('.upload-context-menu-item', { hasText: 'Wyślij wiadomość głosową' }).click();
  const dialog = bob.locator('.voice-recorder-modal');
  await dialog.locator('.voice-record-btn').click();
  const box = bob.locator('[role="alertdialog"]');
  await box.waitFor();
  // The microphone was there and allowed: the box blames neither.
  assert.equal(
    await box.locator('.message-box-text').textContent(),
    'Nie udało się uruchomić mikrofonu.',
  );
  await box.locator('.message-box-ok').click();
  // Still open, and already released: every track ended, the analysis closed.
  await bob.waitForFunction(
    () =>
      window.__streams.length === 1 &&
      window.__streams[0].getTracks().every((t) => t.readyState === 'ended') &&
      window.__contexts.length === 1 &&
      window.__contexts[0].state === 'closed',
  );
  assert.equal(await dialog.count(), 1);
  await dialog.locator('.modal-btn-cancel').click();
  await dialog.waitFor({ state: 'detached' });
  await bob.evaluate(() => (window.MediaRecorder = window.__Recorder));
});
