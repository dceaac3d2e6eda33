// Calls end to end in headless Debian Chromium: three users, each in a browser of his own with a
// fake microphone playing his own tone, talk in Lobby through the stand-in chat server. The page
// is the call hooks as the root composes them (ui/e2e/voicePage.tsx); a fourth user, on the built
// interface, downloads a chat message's file from a call member.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { DEFAULT_ACCOUNTS } from '../../tests/server/directory.js';
import { RELAY_PATH } from '../../tests/server/relay.js';
import { sessionClient } from '../../tests/server/testClients.js';
import { dist, output, rootHostAnswers, sharedSetUp, until } from './harness.mjs';
import { serveFolder } from './serveFolder.mjs';
import {
  LOBBY,
  TONES,
  channelColumnProps,
  dominantFrequencies,
  fakeMicrophone,
  listeners,
  lobbyMembers,
  othersTones,
  recordPeerConnections,
  startCallE2E,
  toneClient,
  untilHears,
  writeToneFile,
} from './voiceCheck.mjs';

const USERS = Object.keys(TONES);
const WAIT = 20000;

let e2e;
let folder;
/** The built interface, for the user who downloads from the chat. */
let site;
const pages = {};

async function setUp() {
  folder = mkdtempSync(join(tmpdir(), 'kolvane-voice-'));
  const dawid = { sub: '100000000000000000009', email: 'dawid@example.test', name: 'Dawid' };
  e2e = await startCallE2E({ accounts: [...DEFAULT_ACCOUNTS, { ...dawid, username: 'dawid' }] });
  site = await serveFolder(dist);
  for (const user of USERS) pages[user] = await toneClient(e2e, user, folder);
}

sharedSetUp(setUp, {
  undo: async () => {
    site?.server.close();
    await e2e?.close();
  },
});

after(async () => {
  for (const [user, page] of Object.entries(pages)) {
    assert.deepEqual(page.errors, [], `${user}'s page errors`);
  }
  await e2e?.close();
  site?.server.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const members = () => lobbyMembers(e2e.standIn);

/** Waits until `user` hears exactly `tones` (the loudest frequency of each remote stream). */
const hears = listeners(pages, WAIT);

test('all three join Lobby and each hears both others', async () => {
  for (const user of USERS) {
    await pages[user].click('.voice-channel');
    await until(() => members().includes(user), WAIT, `${user} in Lobby`);
  }
  for (const user of USERS) {
    await pages[user].waitForFunction(() => document.querySelectorAll('audio').length === 2);
  }
  for (const user of USERS) await hears(user, othersTones(user));
});

test('Opus is capped at 64 kbit/s in the description and at the sender', async () => {
  const found = await pages.alice.evaluate(async () =>
    Promise.all(
      window.__pcs
        .filter((pc) => pc.connectionState !== 'closed')
        .map(async (pc) => {
          const sender = pc.getSenders().find((x) => x.track?.kind === 'audio');
          let target;
          (await pc.getStats()).forEach((r) => {
            if (r.type === 'outbound-rtp' && r.kind === 'audio') target = r.targetBitrate;
          });
          return {
            local: /maxaveragebitrate=64000/.test(pc.localDescription.sdp),
            remote: /maxaveragebitrate=64000/.test(pc.remoteDescription.sdp),
            maxBitrate: sender.getParameters().encodings[0].maxBitrate,
            target,
          };
        }),
    ),
  );
  assert.equal(found.length, 2);
  for (const pc of found) {
    assert.deepEqual(pc, { local: true, remote: true, maxBitrate: 64000, target: 64000 });
  }
});

test('two members whose offers cross end with one working connection', async () => {
  const id = (user) => pages[user].evaluate(() => window.__voice.socket.id);
  const made = (user) => pages[user].evaluate(() => window.__pcs.length);
  const [alice, bob] = [await id('alice'), await id('bob')];
  const before = { alice: await made('alice'), bob: await made('bob') };
  // Announced to each other at once, as two forced rejoins at the same moment are: both offer.
  e2e.standIn.voice.emitTo(alice, 'user-connected', bob);
  e2e.standIn.voice.emitTo(bob, 'user-connected', alice);
  await until(
    async () => (await made('alice')) > before.alice && (await made('bob')) > before.bob,
    WAIT,
    'both offered',
  );
  for (const user of ['alice', 'bob']) await hears(user, othersTones(user));
  for (const user of ['alice', 'bob']) {
    const open = await pages[user].evaluate(
      () => window.__pcs.filter((pc) => pc.connectionState !== 'closed').length,
    );
    assert.equal(open, 2, `${user} keeps one connection to each of the two others`);
  }
});

/** Page function: from now on, `window.__spoke[user]` tells whether `user` was shown speaking. */
function watchSpeaking(user) {
  window.__spoke ??= {};
  window.__spoke[user] = false;
  const row = () => document.querySelector(`.voice-user[data-username="${user}"]`);
  new MutationObserver(() => {
    if (row()?.classList.contains('speaking')) window.__spoke[user] = true;
  }).observe(document.body, { subtree: true, attributes: true, childList: true });
}

/** Waits until `user`'s row on `page` has been shown speaking and silent twice. */
async function twoTones(page, user) {
  for (const state of [true, false, true, false]) {
    await page.waitForFunction(
      ([u, s]) =>
        document
          .querySelector(`.voice-user[data-username="${u}"]`)
          ?.classList.contains('speaking') === s,
      [user, state],
    );
  }
}

test('muted, nobody hears or sees her speak though she talks on; deafened, nothing plays', async () => {
  await pages.alice.click('.mute');
  await until(
    () => e2e.standIn.voice.participants(LOBBY).find((p) => p.username === 'alice')?.mic,
    WAIT,
  );
  await hears('bob', [TONES.karolina], 'bob no longer hears alice');
  // Over two of karolina's tones (alice's tone runs in step with them) neither bob nor alice
  // herself sees alice speak.
  for (const user of ['bob', 'alice']) await pages[user].evaluate(watchSpeaking, 'alice');
  await twoTones(pages.bob, 'karolina');
  for (const user of ['bob', 'alice']) {
    assert.equal(await pages[user].evaluate(() => window.__spoke.alice), false, `${user} saw her`);
  }
  await pages.alice.click('.mute');
  await hears('bob', othersTones('bob'), 'bob hears alice again');
  await twoTones(pages.bob, 'alice');

  await pages.bob.click('.deafen');
  try {
    assert.equal(await pages.bob.textContent('.mute'), 'muted');
    // Deafened also mutes: bob's own tone does not reach the others.
    await hears('karolina', [TONES.alice], 'karolina no longer hears deafened bob');
  } finally {
    await pages.bob.click('.deafen');
  }
  await hears('karolina', othersTones('karolina'), 'karolina hears bob again');
});

test('twenty clicks on the channel half a second apart end in the call with every track playing', async () => {
  // At a person's pace, while the others talk.
  await pages.alice.evaluate(async () => {
    for (let i = 0; i < 20; i++) {
      document.querySelector('.voice-channel').click();
      await new Promise((r) => setTimeout(r, 500));
    }
  });
  await until(() => members().length === 3, WAIT, 'alice back in Lobby');
  for (const user of USERS) await hears(user, othersTones(user));
  for (const user of USERS) {
    const state = await pages[user].evaluate(() => ({
      open: window.__pcs.filter((pc) => pc.connectionState !== 'closed').length,
      players: document.querySelectorAll('audio').length,
    }));
    assert.deepEqual(state, { open: 2, players: 2 }, `${user} after the clicks`);
  }
});

/** alice's voice events as the stand-in got them. */
const aliceSent = (events) =>
  e2e.standIn.received.filter((e) => e.username === 'alice' && events.includes(e.event));

test('leaving while speaking tells the room she fell silent', async () => {
  // She leaves in the middle of a tone: the room hears that she has fallen silent.
  await pages.alice.evaluate(async () => {
    const speaking = () => window.__voice.store.getState().speakingUsers.has('alice');
    while (!speaking()) await new Promise((r) => setTimeout(r, 5));
    document.querySelector('.voice-disconnect').click();
  });
  await until(() => !members().includes('alice'), WAIT, 'alice left');
  const sent = aliceSent(['speaking', 'leave-room']);
  assert.deepEqual(sent.at(-2)?.payload, { roomId: LOBBY, speaking: false });
  assert.equal(sent.at(-1)?.event, 'leave-room');
  await hears('bob', [TONES.karolina], 'bob no longer hears alice after she left');
});

test('rejoining while the relay list hangs, and a new input device', async () => {
  // The relay list never comes: after a while she connects with the list she had.
  e2e.standIn.stall(RELAY_PATH);
  try {
    await pages.alice.click('.voice-channel');
    await until(() => members().includes('alice'), WAIT, 'alice back');
    for (const user of USERS) await hears(user, othersTones(user));
  } finally {
    e2e.standIn.unstall(RELAY_PATH);
  }

  const joinsBefore = e2e.standIn.received.filter((e) => e.event === 'join-room').length;
  const device = await pages.alice.evaluate(() => {
    const input = window.__voice.devices.availableInputs.find((d) => d.deviceId !== 'default');
    window.__voice.store.getState().setSelectedInputId(input.deviceId);
    return input.deviceId;
  });
  assert.ok(device);
  await until(
    () => e2e.standIn.received.filter((e) => e.event === 'join-room').length > joinsBefore,
    WAIT,
    'the forced rejoin',
  );
  for (const user of USERS) await hears(user, othersTones(user));
  const sinceJoin = e2e.standIn.received.slice(-20).map((e) => e.event);
  assert.ok(!sinceJoin.includes('leave-room'), 'a forced rejoin of the same room sends no leave');
});

test('after the connections drop, everyone resumes the call', async () => {
  const before = await Promise.all(
    USERS.map((u) => pages[u].evaluate(() => window.__voice.socket.id)),
  );
  e2e.standIn.dropConnections();
  await until(
    async () => {
      const ids = await Promise.all(
        USERS.map((u) => pages[u].evaluate(() => window.__voice.socket.id)),
      );
      return ids.every((id, i) => id && id !== before[i]) && members().length === 3;
    },
    WAIT,
    'all back in Lobby on new connections',
  );
  for (const user of USERS) await hears(user, othersTones(user));
});

/** The tone of alice's second device. */
const DESK_TONE = 500;
const KNOWN = [...Object.values(TONES), DESK_TONE];

test('one call per account: a join from another device moves the call there', async () => {
  const desk = await toneClient(e2e, 'alice', folder, { tone: DESK_TONE });
  try {
    await desk.click('.voice-channel');
    // The phone leaves, and says why.
    await pages.alice.locator('.voice-controls-panel').waitFor({ state: 'detached' });
    const phone = await pages.alice.evaluate(() => ({
      open: window.__pcs.filter((pc) => pc.connectionState !== 'closed').length,
      players: document.querySelectorAll('audio').length,
      toasts: window.__toasts,
    }));
    assert.deepEqual(phone, {
      open: 0,
      players: 0,
      toasts: ['Rozmowa przeniesiona na inne Twoje urządzenie'],
    });
    // The others hear the account once, from the desk; the phone's connection goes once it is
    // seen down, its player with it.
    for (const [user, tones] of [
      ['bob', [DESK_TONE, TONES.karolina]],
      ['karolina', [DESK_TONE, TONES.bob]],
    ]) {
      await untilHears(() => pages[user].evaluate(dominantFrequencies), tones, user, WAIT, KNOWN);
      const players = () => pages[user].evaluate(() => document.querySelectorAll('audio').length);
      await until(async () => (await players()) === 2, WAIT, `${user} plays two`);
    }
    assert.deepEqual(members(), USERS);

    // Hanging up on the desk ends the account's call everywhere.
    await desk.click('.voice-disconnect');
    await until(() => !members().includes('alice'), WAIT, 'alice left');
    await untilHears(
      () => pages.bob.evaluate(dominantFrequencies),
      [TONES.karolina],
      'bob hears only karolina',
      WAIT,
      KNOWN,
    );
    assert.equal(await pages.alice.locator('.voice-controls-panel').count(), 0);
  } finally {
    await desk.context().browser().close();
  }
  // The phone takes the call again for the checks that follow.
  await pages.alice.click('.voice-channel');
  await until(() => members().length === 3, WAIT, 'alice back in Lobby');
  for (const user of USERS) await hears(user, othersTones(user));
});

test('the statistics window opens above the voice panel and expands', async () => {
  const page = pages.alice;
  await page.click('.voice-ping');
  const modal = page.locator('.connection-stats-modal');
  await modal.waitFor();
  const [panel, box] = await Promise.all([
    page.locator('.voice-controls-panel').boundingBox(),
    modal.boundingBox(),
  ]);
  assert.ok(box.y + box.height <= panel.y, 'above the voice panel');
  assert.ok(box.y >= 36, 'below the title bar');
  await modal.click({ position: { x: 160, y: 80 } });
  await page.locator('.stats-step-chart').waitFor();
  // Peers on one machine reach each other directly.
  await page.locator('.p2p-status-badge').waitFor({ timeout: WAIT });
  await page.screenshot({ path: join(output, 'voice-stats.png') });
  await page.click('.modal-close-icon-btn');
  await modal.waitFor({ state: 'detached' });
});

test('signalling from a client outside the call reaches nobody', async () => {
  const target = await pages.alice.evaluate(() => window.__voice.socket.id);
  const before = await pages.alice.evaluate(() => window.__pcs.length);
  const raw = await sessionClient(e2e.standIn, 'karolina');
  try {
    const sdp = await pages.alice.evaluate(() => window.__pcs[0].localDescription.sdp);
    raw.socket.emit('offer', { target, caller: 'forged', sdp: { type: 'offer', sdp } });
    raw.socket.emit('ice-candidate', { target, caller: 'forged', candidate: { candidate: 'x' } });
    await raw.ack('ping-server');
    await raw.ack('ping-server');
  } finally {
    raw.socket.close();
  }
  assert.equal(await pages.alice.evaluate(() => window.__pcs.length), before);
});

/** alice offers a file to her peers and the stand-in knows her as its holder. */
async function aliceShares(hash, name, bytes) {
  const alice = await pages.alice.evaluate(
    ([h, n, b]) => {
      window.__voice.shareFile(h, { name: n, bytes: Uint8Array.from(b) });
      return window.__voice.socket.id;
    },
    [hash, name, bytes],
  );
  e2e.standIn.voice.registerHolder(alice, hash);
}

/** The host stand-in's save dialog picks `path`; what save_bytes_to_path gets is kept. */
const saveTo = (page, path) =>
  page.evaluate((p) => {
    window.__hostCommands['plugin:dialog|save'] = () => p;
    window.__hostCommands.save_bytes_to_path = (args) => {
      window.__saved = args;
      return null;
    };
  }, path);

/** What the page saved, and the save dialog's options. */
async function savedFile(page) {
  const saved = await (await page.waitForFunction(() => window.__saved)).jsonValue();
  const dialog = await page.evaluate(
    () => window.__hostCalls.find((c) => c.command === 'plugin:dialog|save').args.options,
  );
  return { saved, dialog };
}

test('a file travels from one call member to another and is saved through the host', async () => {
  const hash = 'peer-file-1';
  const bytes = [...Buffer.from('Notatki ze spotkania\n'), 0, 255];
  await aliceShares(hash, 'notatki.txt', bytes);
  await saveTo(pages.bob, '/tmp/pobrane/notatki.txt');
  await pages.bob.evaluate((h) => window.__voice.requestDownload(h), hash);
  const { saved, dialog } = await savedFile(pages.bob);
  assert.deepEqual(saved, { bytes, path: '/tmp/pobrane/notatki.txt' });
  assert.deepEqual(dialog, { defaultPath: 'notatki.txt', title: 'Pobierz plik' });
  await until(
    () =>
      e2e.standIn.received.some(
        (e) =>
          e.event === 'register-file-owner' && e.username === 'bob' && e.payload.fileHash === hash,
      ),
    WAIT,
    'bob announced as a holder',
  );
});

test('“Pobierz P2P” on a link-less file in the chat fetches it from a call member', async () => {
  const hash = 'peer-file-2';
  const bytes = [...Buffer.from('%PDF-1.4 raport\n'), 0, 7, 255];
  e2e.standIn.seedMessages('000000000000000001', [
    { author: 'alice', type: 'file', fileData: { name: 'raport.pdf', size: bytes.length, hash } },
  ]);
  await aliceShares(hash, 'raport.pdf', bytes);

  // dawid runs the built interface and joins Lobby through the channel column's props.
  const dawid = await e2e.client('dawid', {
    url: `${site.url}/`,
    browserArgs: fakeMicrophone(writeToneFile(join(folder, 'dawid.wav'), 1500)),
    initScripts: [[rootHostAnswers, 'E2:E2:E2:E2:E2:D1'], [recordPeerConnections]],
  });
  pages.dawid = dawid;
  await dawid.waitForFunction(channelColumnProps);
  await dawid.evaluate(`(${channelColumnProps})().onJoinVoiceChannel(${JSON.stringify(LOBBY)})`);
  await until(() => members().includes('dawid'), WAIT, 'dawid in Lobby');
  // Each member already there opened a file channel to him.
  await dawid.waitForFunction(
    (n) => window.__channels.filter((c) => c.readyState === 'open').length === n,
    USERS.length,
  );
  await saveTo(dawid, '/tmp/pobrane/raport.pdf');
  await dawid.getByRole('button', { name: 'Pobierz P2P' }).click();
  const { saved, dialog } = await savedFile(dawid);
  assert.deepEqual(saved, { bytes, path: '/tmp/pobrane/raport.pdf' });
  assert.equal(dialog.defaultPath, 'raport.pdf');
});
