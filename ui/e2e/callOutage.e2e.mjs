// Calls when the server stalls, when a member's program dies and when the server restarts and
// forgets every session, end to end in headless Debian Chromium: three users on the built
// interface (the real root), each in a browser of his own whose fake microphone plays his tone.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { output, sharedSetUp, startE2E, until } from './harness.mjs';
import {
  CALL_SWITCHES,
  LOBBY,
  TONES,
  appToneClient,
  listeners,
  lobbyMembers,
  othersTones,
} from './voiceCheck.mjs';

const USERS = Object.keys(TONES);
const WAIT = 30000;
/**
 * The stand-in's heartbeat: a stalled server drops its clients after about 20 s (a real one's
 * takes 45 s), leaving time to see what the panel says before the loading screen.
 */
const HEARTBEAT = { pingInterval: 10000, pingTimeout: 10000 };

let e2e;
let folder;
const pages = {};

async function setUp() {
  folder = mkdtempSync(join(tmpdir(), 'kolvane-call-outage-'));
  e2e = await startE2E({
    launch: { args: CALL_SWITCHES },
    standInOptions: { heartbeat: HEARTBEAT },
  });
  for (const user of USERS) pages[user] = await appToneClient(e2e, user, folder);
}

sharedSetUp(setUp, { undo: async () => e2e?.close() });

after(async () => {
  for (const [user, page] of Object.entries(pages)) {
    if (user !== 'karolina') assert.deepEqual(page.errors, [], `${user}'s page errors`);
  }
  await e2e?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const members = () => lobbyMembers(e2e.standIn);
/** Waits until `user` hears exactly `tones` (the loudest frequency of each remote stream). */
const hears = listeners(pages, WAIT);
const panel = (user) =>
  pages[user].evaluate(() => document.querySelector('.voice-controls-panel')?.textContent ?? '');
const userControl = (user, n) => pages[user].locator(`.user-controls .control-btn >> nth=${n}`);
/**
 * Whether the statistics window, above the voice panel, shows a ping (`current`), or else says
 * the server is lost and shows none; run in the page.
 */
const statsShowPing = (current) => {
  const modal = document.querySelector('.connection-stats-modal');
  const panel = document.querySelector('.voice-controls-panel');
  if (!modal || !panel) return false;
  const above = modal.getBoundingClientRect().bottom <= panel.getBoundingClientRect().top;
  const values = [...modal.querySelectorAll('.stat-value')].map((v) => v.textContent);
  const lost = modal.querySelector('.server-lost-badge')?.textContent;
  const shows = current
    ? !lost && /^\d+ ms$/.test(values[1] ?? '')
    : lost === 'Utracono połączenie z serwerem' && !values.some((v) => v.endsWith(' ms'));
  return above && shows;
};
/** Peer connections of a page not closed. */
const openConnections = (user) =>
  pages[user].evaluate(() => window.__pcs.filter((pc) => pc.connectionState !== 'closed').length);

test('all three join Lobby, the panel says connected, each hears both others', async () => {
  for (const user of USERS) {
    await pages[user].click(`.voice-channel[data-channel-id="${LOBBY}"]`);
    await until(() => members().includes(user), WAIT, `${user} in Lobby`);
  }
  for (const user of USERS) {
    await until(async () => (await panel(user)).includes('Połączono z kanałem'), WAIT);
    await hears(user, othersTones(user));
  }
});

test('a stalled server: the panel says the connection is lost and nobody shows speaking; under the loading screen no microphone sends and the players stay; back as left', async () => {
  // Alice deafens (which mutes her) before the outage.
  await userControl('alice', 1).click();
  await until(
    () => e2e.standIn.voice.participants(LOBBY).find((p) => p.username === 'alice')?.deaf,
  );
  await hears('bob', [TONES.karolina], 'bob no longer hears deafened alice');
  // Bob watches the statistics window.
  await pages.bob.click('.voice-ping-line');
  await pages.bob.waitForFunction(statsShowPing, true, { timeout: WAIT });

  e2e.standIn.stallServer();
  try {
    await pages.bob.waitForFunction(statsShowPing, false, { timeout: WAIT });
    for (const user of USERS) {
      await pages[user].waitForFunction(
        () =>
          document
            .querySelector('.voice-controls-panel')
            ?.textContent.includes('Utracono połączenie z serwerem') &&
          document.querySelector('.voice-ping-line')?.textContent === '' &&
          document.querySelectorAll('.voice-user.speaking').length === 0,
        null,
        { timeout: WAIT },
      );
    }
    await pages.bob.screenshot({ path: join(output, 'call-server-stalled.png') });
    // The heartbeat gives up: the loading screen hides the call.
    for (const user of USERS) {
      await pages[user].locator('.modern-loading-screen').waitFor({ timeout: WAIT });
    }
    for (const user of USERS) {
      const state = await pages[user].evaluate(() => ({
        players: document.querySelectorAll('audio').length,
        sending: window.__pcs
          .filter((pc) => pc.connectionState !== 'closed')
          .flatMap((pc) => pc.getSenders())
          .some((s) => s.track?.enabled),
      }));
      assert.deepEqual(state, { players: 2, sending: false }, `${user} under the loading screen`);
    }
    // Nobody's microphone sends: the peers' players, still there, play silence.
    await hears('bob', [], 'bob hears no microphone while the loading screens show');
  } finally {
    e2e.standIn.resumeServer();
  }

  await until(() => members().length === 3, WAIT, 'all three back in Lobby');
  for (const user of USERS) {
    await until(async () => (await panel(user)).includes('Połączono z kanałem'), WAIT);
  }
  await pages.bob.waitForFunction(statsShowPing, true, { timeout: WAIT });
  await pages.bob.click('.modal-close-icon-btn');
  // Alice is as she left: muted and deafened.
  assert.equal(await pages.alice.locator('.user-controls .control-btn.muted').count(), 2);
  const alice = e2e.standIn.voice.participants(LOBBY).find((p) => p.username === 'alice');
  assert.deepEqual([alice.mic, alice.deaf], [true, true]);
  await hears('bob', [TONES.karolina], 'bob still does not hear alice');
  await hears('karolina', [TONES.bob]);
  await userControl('alice', 1).click();
  for (const user of USERS) await hears(user, othersTones(user));
});

/** The main process of the browser whose fake microphone plays `user`'s tone file. */
function browserOf(user) {
  const table = execFileSync('ps', ['-o', 'pid=,ppid=,args=', '--ppid', String(process.pid)], {
    encoding: 'utf8',
  });
  const line = table.split('\n').find((l) => l.includes(join(folder, `${user}.wav`)));
  return Number(line.trim().split(/\s+/)[0]);
}

test('a member whose program dies: the others close his connection at once and show him reconnecting', async () => {
  process.kill(browserOf('karolina'), 'SIGKILL');
  await until(
    () =>
      e2e.standIn.voice.participants(LOBBY).find((p) => p.username === 'karolina')?.reconnecting,
    WAIT,
    'the server counts karolina as reconnecting',
  );
  // Her connections drop within seconds; with the server's word they go then, not a minute on.
  for (const user of ['alice', 'bob']) {
    await until(async () => (await openConnections(user)) === 1, WAIT, `${user} closes hers`);
    await pages[user]
      .locator('.voice-user.reconnecting[data-username="karolina"]')
      .waitFor({ timeout: WAIT });
  }
  await hears('alice', [TONES.bob]);
});

test('a restart that forgets the sessions: the sign-in page shows and the call has ended', async () => {
  e2e.standIn.restart();
  for (const user of ['alice', 'bob']) {
    await pages[user].locator('.sign-in-card').waitFor({ timeout: WAIT });
    const left = await pages[user].evaluate(() => ({
      open: window.__pcs.filter((pc) => pc.connectionState !== 'closed').length,
      capturing: window.__captures
        .flatMap((s) => s.getTracks())
        .some((t) => t.readyState === 'live'),
      players: document.querySelectorAll('audio').length,
    }));
    assert.deepEqual(
      left,
      { open: 0, capturing: false, players: 0 },
      `${user} on the sign-in page`,
    );
  }
  await pages.alice.screenshot({ path: join(output, 'call-session-ended.png') });
});
