// History and message events across connections, in headless Debian Chromium against the built
// interface and the stand-in: a first channel load that a dropped connection cuts, the place the
// first identify sends, and a second user's news and changes, which the server reports twice.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { SYSTEM_TEXT_CHANNEL_ID } from '../../tests/server/ids.js';
import { sessionClient } from '../../tests/server/testClients.js';
import { LOAD_MS, sharedSetUp, startE2E, until } from './harness.mjs';

let e2e;
let standIn;
let bob;
let one;
let two;
let guildId;

const messageWith = (page, text) => page.locator('.message', { hasText: text });
const composer = (page) => page.locator('.chat-input-area textarea');
const requestsSince = (from, event) =>
  standIn.received.slice(from).filter((e) => e.event === event && e.username === 'alice');

/** Local storage items set before the page's first load only (a reload keeps what it wrote). */
function storeOnce(items) {
  if (sessionStorage.getItem('__e2e_places')) return;
  sessionStorage.setItem('__e2e_places', '1');
  for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
}

async function setUp() {
  e2e = await startE2E();
  standIn = e2e.standIn;
  standIn.seedMessages(
    SYSTEM_TEXT_CHANNEL_ID,
    [0, 1, 2].map((i) => ({ author: 'bob', text: `history ${i}` })),
  );
  const [guild] = standIn.guilds.seed({
    guilds: [
      {
        name: 'Sync',
        owner: 'bob',
        members: ['bob', 'alice'],
        channels: [
          { name: 'one', type: 'text' },
          { name: 'two', type: 'text' },
        ],
      },
    ],
  }).guilds;
  guildId = guild.id;
  [one, two] = guild.channels.map((c) => c.id);
  bob = await sessionClient(standIn, 'bob');
}

// Each case opens pages of its own.
sharedSetUp(setUp, {
  undo: async () => {
    bob?.socket.close();
    await e2e?.close();
  },
});

after(async () => {
  bob?.socket.close();
  for (const page of e2e?.pages ?? []) assert.deepEqual(page.errors, []);
  await e2e?.close();
});

test('a first load that a dropped connection cuts runs again once the session is back', async () => {
  for (const event of ['fetch-messages-meta', 'fetch-messages-payload']) {
    const from = standIn.received.length;
    standIn.cutOnRequest(event, 'alice');
    const alice = await e2e.client('alice');
    // Neither the end of the history nor an empty channel: the messages come after the drop.
    await messageWith(alice, 'history 2').waitFor({ timeout: LOAD_MS });
    assert.equal(await alice.locator('.chat-messages .message').count(), 3, event);
    await messageWith(alice, 'history 0').waitFor();
    assert.ok(requestsSince(from, event).length >= 2, `${event} asked again`);
    await alice.context().close();
  }
});

test('the first identify of a page load sends the stored place', async () => {
  const from = standIn.received.length;
  const alice = await e2e.client('alice', {
    initScripts: [[storeOnce, { last_active_channel: one }]],
  });
  const login = await until(
    () => standIn.received.slice(from).find((e) => e.event === 'session-login'),
    LOAD_MS,
    'the identify',
  );
  assert.equal(standIn.directory.sessions.get(login.payload.token), 'alice');
  assert.equal(login.payload.roomId, one);
  await alice.context().close();
});

test("another user's message counts once as unread; an own deletion keeps its text", async () => {
  const alice = await e2e.client('alice', {
    initScripts: [
      [storeOnce, { last_active_guild_alice: guildId, last_active_channel_alice: one }],
    ],
  });
  await alice
    .locator(`.channel-item-container.active[data-channel-id="${one}"]`)
    .waitFor({ timeout: LOAD_MS });
  await composer(alice).waitFor();

  // Bob's next message in the open channel comes after everything the server sent before it.
  let barriers = 0;
  const barrier = async () => {
    barriers += 1;
    await bob.ack('chat-message', { roomId: one, id: barriers, text: `barrier ${barriers}` });
    await messageWith(alice, `barrier ${barriers}`).waitFor();
  };

  await bob.ack('chat-message', { roomId: two, id: 100, text: 'news for two' });
  await barrier();
  const badge = alice.locator(`[data-channel-id="${two}"] .unread-badge`);
  assert.equal(await badge.innerText(), '1');

  await composer(alice).pressSequentially('mine to delete');
  await composer(alice).press('Enter');
  const mine = messageWith(alice, 'Mine to delete.');
  await mine.waitFor();
  await until(async () => (await alice.locator('.message.pending').count()) === 0);
  await mine.hover();
  await alice.keyboard.down('Shift');
  await mine.locator('.delete-action').click();
  await alice.keyboard.up('Shift');
  await alice.locator('.message.deleted-message', { hasText: 'Mine to delete.' }).waitFor();
  await barrier();
  assert.equal(
    await alice.locator('.message.deleted-message', { hasText: 'Mine to delete.' }).count(),
    1,
    'the author still sees the text',
  );
  await alice.context().close();
});
