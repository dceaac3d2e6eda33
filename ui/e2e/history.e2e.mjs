// History and message events across connections, in headless Debian Chromium against the built
// interface and the stand-in: a first channel load that a dropped connection cuts, the place the
// first identify sends, a second user's news and changes, which the server reports twice, a
// burst of news, and one account on two devices (read state, own deletions).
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
let burstChannel;
let guildId;
let reads;
let dm;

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

/** A page of `user` that opens on `channel` of `guild`, once that channel shows. */
async function openOn(user, channel, guild = guildId) {
  const page = await e2e.client(user, {
    initScripts: [
      [
        storeOnce,
        { [`last_active_guild_${user}`]: guild, [`last_active_channel_${user}`]: channel },
      ],
    ],
  });
  await page
    .locator(`.channel-item-container.active[data-channel-id="${channel}"]`)
    .waitFor({ timeout: LOAD_MS });
  await composer(page).waitFor();
  return page;
}

async function setUp() {
  e2e = await startE2E();
  standIn = e2e.standIn;
  standIn.seedMessages(
    SYSTEM_TEXT_CHANNEL_ID,
    [0, 1, 2].map((i) => ({ author: 'bob', text: `history ${i}` })),
  );
  const textChannels = (...names) => names.map((name) => ({ name, type: 'text' }));
  const seeded = standIn.guilds.seed({
    guilds: [
      {
        name: 'Sync',
        owner: 'bob',
        members: ['bob', 'alice'],
        channels: textChannels('one', 'two', 'burst'),
      },
      {
        name: 'Reads',
        owner: 'bob',
        members: ['bob', 'alice'],
        channels: textChannels('lobby', 'news'),
      },
    ],
    friends: [['alice', 'bob']],
    dmRooms: [['alice', 'bob']],
  });
  const [sync, read] = seeded.guilds;
  guildId = sync.id;
  [one, two, burstChannel] = sync.channels.map((c) => c.id);
  reads = { guild: read.id, lobby: read.channels[0].id, news: read.channels[1].id };
  dm = seeded.dmRooms[0];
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
  const alice = await openOn('alice', one);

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

test('a burst of 10,000 messages: every one is kept', async () => {
  const alice = await openOn('alice', burstChannel);
  const burst = 10000;
  let answered = 0;
  for (let i = 0; i < burst; i += 1) {
    bob.socket.emit('chat-message', { roomId: burstChannel, id: i, text: `burst ${i}` }, () => {
      answered += 1;
    });
  }
  await until(() => answered === burst, LOAD_MS, "the server's answers to the burst");
  await messageWith(alice, `burst ${burst - 1}`).waitFor({ timeout: LOAD_MS });
  // What the page gave the cache: every message of the burst.
  const kept = () =>
    alice.evaluate(
      () =>
        new Set(
          window.__hostCalls
            .filter((c) => c.command === 'save_message' || c.command === 'save_messages_batch')
            .flatMap((c) => (c.args.messages ?? [c.args]).map((m) => String(m.id))),
        ).size,
    );
  await until(async () => (await kept()) >= burst, LOAD_MS, 'every message of the burst kept');
  assert.equal(await alice.locator(`[data-channel-id="${burstChannel}"] .unread-badge`).count(), 0);
  await alice.context().close();
});

test('what one device of an account reads no longer counts as unread on the other', async () => {
  // Before either device signs in: a message and a mention in a channel, and two in the DM.
  for (const text of ['news one', 'news for @alice']) {
    await bob.ack('chat-message', { roomId: reads.news, id: text.length, text });
  }
  for (const text of ['dm one', 'dm two']) {
    await bob.ack('chat-message', { roomId: dm, id: text.length, text });
  }
  const a = await openOn('alice', reads.lobby, reads.guild);
  const b = await openOn('alice', reads.lobby, reads.guild);
  const newsBadges = (page) =>
    page.locator(`[data-channel-id="${reads.news}"] .channel-ping-badge`);
  for (const page of [a, b]) {
    // Two unread, one of them a mention: counted once on each device.
    await until(
      async () => (await newsBadges(page).allInnerTexts()).join(',') === '2,1',
      LOAD_MS,
      'the unread and mention badges',
    );
  }
  await a.locator(`[data-channel-id="${reads.news}"]`).click();
  await messageWith(a, 'news one').waitFor();
  await until(async () => (await newsBadges(b).count()) === 0, LOAD_MS, "b's badges to follow");

  // The DM, read and answered on one device.
  const dmBadge = (page) => page.locator('.dm-list-item[data-username="bob"] .unread-badge');
  for (const page of [a, b]) await page.locator('.server-icon.dm-icon').click();
  await until(async () => (await dmBadge(b).count()) === 1, LOAD_MS, "b's DM badge");
  assert.equal(await dmBadge(b).innerText(), '2');
  await a.locator('.dm-list-item[data-username="bob"]').click();
  await messageWith(a, 'dm two').waitFor();
  await composer(a).pressSequentially('answered');
  await composer(a).press('Enter');
  await until(async () => (await dmBadge(b).count()) === 0, LOAD_MS, "b's DM badge to follow");
  for (const page of [a, b]) await page.context().close();
});

test("an own deletion shows alike on each of the author's devices; others see it deleted", async () => {
  const pages = {
    a: await openOn('alice', one),
    b: await openOn('alice', one),
    bob: await openOn('bob', one),
  };
  await composer(pages.a).pressSequentially('gone soon');
  await composer(pages.a).press('Enter');
  for (const page of Object.values(pages)) await messageWith(page, 'Gone soon.').waitFor();
  await until(async () => (await pages.a.locator('.message.pending').count()) === 0);
  const mine = messageWith(pages.a, 'Gone soon.');
  const id = await mine.getAttribute('data-id');
  await mine.hover();
  await pages.a.keyboard.down('Shift');
  await mine.locator('.delete-action').click();
  await pages.a.keyboard.up('Shift');
  const deleted = (page) => page.locator(`.message.deleted-message[data-id="${id}"]`);
  const seen = async (page) => (await deleted(page).innerText()).split('\n').at(-1);
  const check = async () => {
    for (const page of [pages.a, pages.b]) {
      await until(async () => (await seen(page)) === 'Gone soon.', LOAD_MS, 'the kept text');
      await deleted(page).hover();
      await deleted(page).locator('.delete-action').waitFor();
    }
    await until(async () => (await seen(pages.bob)) === '[Usunięto]', LOAD_MS, 'the deleted form');
  };
  await check();
  // Leaving the channel and coming back changes nothing.
  for (const page of Object.values(pages)) {
    await page.locator(`[data-channel-id="${two}"]`).click();
    await page.locator(`.channel-item-container.active[data-channel-id="${two}"]`).waitFor();
    await page.locator(`[data-channel-id="${one}"]`).click();
  }
  await check();
  for (const page of Object.values(pages)) await page.context().close();
});
