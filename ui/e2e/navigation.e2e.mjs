// End to end in headless Debian Chromium: alice and bob, each in a browser context of their own,
// befriend each other, create and share a guild, join it by a deep link, manage its channels and
// leave it, against the stand-in chat server; the stand-in refuses what is the owner's alone.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { connect, sessionClient, settled } from '../../tests/server/testClients.js';
import { SYSTEM_TEXT_CHANNEL_ID as GENERAL } from '../../tests/server/ids.js';
import {
  closeInCorner,
  crampedParts,
  LOAD_MS,
  output,
  reloadPages,
  sharedSetUp,
  startE2E,
  until,
} from './harness.mjs';

const HOSTILE_GUILD = '<img src=x onerror=window.__pwned=1>';
let e2e;
let standIn;
let alice;
let bob;
let guildId;

const user = (name) => standIn.directory.users.get(name);
const guild = (id) => standIn.directory.guilds.get(id);
const owned = (name) =>
  [...standIn.directory.guilds.values()].filter((g) => g.owner === name && g.status !== 'deleted');
const dmOf = (a, b) =>
  Object.values(standIn.directory.roomUpdateFor(a).dmRooms).find(
    (r) => r.participants.length === 2 && r.participants.includes(b),
  ).id;

/** A text message sent by `author` through a raw connection of his own. */
async function post(author, channel, text) {
  const raw = await sessionClient(standIn, author);
  const id = Date.now();
  await raw.ack('chat-message', {
    roomId: channel,
    id,
    author,
    text,
    channel,
    type: 'text',
    timestamp: String(id),
  });
  raw.socket.close();
}

const guildEntry = (page, name) =>
  page
    .locator('.guilds-scroll-container .server-icon')
    .and(page.locator(`[data-tooltip="${name}"]`));

async function setUp() {
  e2e = await startE2E();
  standIn = e2e.standIn;
  const overrides = { avatarServiceUrl: standIn.url };
  alice = await e2e.client('alice', { overrides });
  bob = await e2e.client('bob', { overrides });
  // The interface shows its own boxes: one of the web view's stops the page and is an error.
  for (const page of [alice, bob]) {
    page.on('dialog', (d) => {
      page.errors.push(`dialog: ${d.message()}`);
      void d.accept();
    });
  }
  await alice
    .locator('.online-sidebar .user-item[data-username="bob"]')
    .waitFor({ timeout: LOAD_MS });
  await bob.locator('.servers-sidebar').waitFor({ timeout: LOAD_MS });
}

sharedSetUp(setUp, {
  undo: () => e2e?.close(),
  recover: () => reloadPages([alice, bob], '.servers-sidebar'),
});

after(async () => {
  for (const page of e2e?.pages ?? []) assert.deepEqual(page.errors, [], 'no page errors');
  await e2e?.close();
});

test('a friend request, its acceptance, and names shown as text', async () => {
  const row = alice.locator('.online-sidebar .user-item[data-username="bob"]');
  assert.equal(await row.locator('.member-name').textContent(), 'Bobby <h1>Tables</h1>');
  assert.equal(await alice.locator('h1').count(), 0);

  await row.click({ button: 'right' });
  await alice.locator('.user-context-menu [data-action="add_friend"]').click();
  await until(() => user('bob').friendRequests.includes('alice'), 15000, 'the request');

  await bob.locator('.dm-icon').click();
  await bob.locator('[data-page="invites-list"]').click();
  await bob.locator('.friend-request[data-username="alice"] .friend-accept').click();
  await until(() => user('alice').friends.includes('bob'), 15000, 'the friendship');
  assert.ok(user('bob').friendsSince.alice > 0);

  await alice.locator('.dm-icon').click();
  await alice.locator('.dm-list-item[data-username="bob"]').waitFor();
  await alice.locator('[data-page="friends-list"]').click();
  await alice.locator('.friends-page .user-item[data-username="bob"]').waitFor();
});

test('a guild is created from the bar; its hostile name stays text; the sixth is refused', async () => {
  await alice.locator('.add-server').click();
  await alice.locator('#add-guild-name').fill(HOSTILE_GUILD);
  await alice.locator('.emoji-button').click();
  // Six columns, every emoji inside the dialog above its buttons, and each takes a press.
  const emojis = await alice.evaluate(() => {
    const dialog = document.querySelector('.server-modal').getBoundingClientRect();
    const footer = document.querySelector('.create-guild-submit').getBoundingClientRect();
    const buttons = [...document.querySelectorAll('.guild-emoji-panel button')];
    const lefts = new Set(buttons.map((b) => Math.round(b.getBoundingClientRect().left)));
    const unreachable = buttons.filter((b) => {
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit !== b || r.top < dialog.top || r.bottom > Math.min(dialog.bottom, footer.top);
    });
    return { count: buttons.length, columns: lefts.size, unreachable: unreachable.length };
  });
  assert.deepEqual(emojis, { count: 20, columns: 6, unreachable: 0 });
  await alice.locator('.guild-emoji-panel button').first().click();
  await alice.locator('.create-guild-submit').click();
  const [made] = await until(() => (owned('alice').length ? owned('alice') : null), 15000, 'guild');
  guildId = made.id;
  assert.equal(made.name, HOSTILE_GUILD);
  assert.equal(made.icon, '😀');
  await guildEntry(alice, HOSTILE_GUILD).waitFor();
  assert.equal(await alice.evaluate(() => window.__pwned), undefined);
  assert.equal(await alice.locator('img[src="x"]').count(), 0);

  // Four more make five: the sixth opens the limit notice and sends nothing.
  standIn.guilds.seed({
    guilds: [1, 2, 3, 4].map((n) => ({ name: `Extra ${n}`, owner: 'alice' })),
  });
  await guildEntry(alice, 'Extra 4').waitFor();
  const sent = standIn.received.filter((e) => e.event === 'create-guild').length;
  await alice.locator('.add-server').click();
  await alice.locator('#add-guild-name').fill('Sixth');
  await alice.locator('.create-guild-submit').click();
  await alice.locator('.limit-modal').waitFor();
  await alice.screenshot({ path: join(output, 'navigation-guild-limit.png') });
  assert.equal(standIn.received.filter((e) => e.event === 'create-guild').length, sent);
  assert.equal(owned('alice').length, 5);
  await alice.locator('.limit-modal .close-modal-btn').click();
  await alice.locator('.server-modal .modal-btn-cancel').click();
  await alice.locator('.server-modal').waitFor({ state: 'detached' });
});

test('an invitation by direct message, then a join by kolvane://join/ through the bridge', async () => {
  await guildEntry(alice, HOSTILE_GUILD).click({ button: 'right' });
  await alice.locator('.guild-context-menu [data-action="invite"]').click();
  const link = await alice.locator('.invite-link').inputValue();
  assert.equal(link, `https://kolvane.app/invite/${guildId}`);
  assert.deepEqual(await crampedParts(alice, '.invite-modal'), []);
  await alice.locator('.invite-row[data-username="bob"] .invite-button').click();
  await alice.locator('.invite-row[data-username="bob"] [data-state="invited"]').waitFor();
  await alice.locator('.global-toast').waitFor();
  const dm = Object.values(standIn.directory.roomUpdateFor('alice').dmRooms).find(
    (r) => r.participants.length === 2 && r.participants.includes('bob'),
  );
  const texts = (standIn.directory.messages.get(dm.id) ?? []).map((m) => [m.author, m.text]);
  assert.deepEqual(texts.at(-1), ['alice', link]);
  await alice.locator('.invite-modal .close-modal-btn').click();

  await bob.evaluate(
    (url) => window.__emitHostEvent('deep-link://new-url', [url]),
    `kolvane://join/${guildId}`,
  );
  await bob.locator('.deeplink-guild-name').waitFor();
  assert.equal(await bob.locator('.deeplink-guild-name').textContent(), HOSTILE_GUILD);
  await bob.locator('.deeplink-action:not([disabled])').click();
  await until(() => guild(guildId).members.includes('bob'), 15000, 'the join');
  const sent = bob.locator('[role="alertdialog"]');
  assert.equal(
    await sent.locator('.message-box-text').textContent(),
    'Wysłano prośbę o dołączenie!',
  );
  await sent.locator('.message-box-ok').click();
  await sent.waitFor({ state: 'detached' });

  // The newcomer shows in the owner's members column.
  await guildEntry(alice, HOSTILE_GUILD).click();
  await alice.locator('.online-sidebar .user-item[data-username="bob"]').waitFor();
  await alice.screenshot({ path: join(output, 'navigation-guild.png') });
});

test('the owner manages channels; the member sees it, and his raw requests change nothing', async () => {
  await alice.locator('.add-channel-button').first().click();
  await alice.locator('.server-modal input.modal-text-input').fill('  plany  ');
  await alice.locator('.server-modal input.modal-text-input').press('Enter');
  const channel = await until(
    () => guild(guildId).channels.find((c) => c.name === 'plany'),
    15000,
    'the channel',
  );

  await guildEntry(bob, HOSTILE_GUILD).click();
  const bobChannel = bob.locator(`[data-channel-id="${channel.id}"]`);
  await bobChannel.waitFor();
  assert.equal(await bob.locator('.add-channel-button, .gear-icon').count(), 0);

  await alice.locator(`[data-channel-id="${channel.id}"] .gear-icon`).click();
  await alice.locator('.server-modal input.modal-text-input').fill('plany-2');
  await alice.locator('.server-modal input.modal-text-input').press('Enter');
  await until(() => channel.name === 'plany-2', 15000, 'the rename');
  const rename = standIn.received.filter((e) => e.event === 'update-channel').at(-1);
  assert.equal('deleteChannel' in rename.payload, false, 'a rename sends no delete flag');
  await bob.locator(`[data-channel-id="${channel.id}"]`, { hasText: 'plany-2' }).waitFor();

  // Bob's own raw connection asks for what only the owner may do.
  const raw = await sessionClient(standIn, 'bob');
  const before = JSON.stringify(guild(guildId));
  raw.socket.emit('update-channel', { guildId, channelId: channel.id, newName: 'hacked' });
  raw.socket.emit('update-channel', { guildId, channelId: channel.id, deleteChannel: true });
  raw.socket.emit('create-channel', { guildId, name: 'bob', type: 'text' });
  raw.socket.emit('delete-guild', { guildId });
  raw.socket.emit('leave-guild', { guildId: 'nope' });
  await settled(raw);
  raw.socket.close();
  assert.equal(JSON.stringify(guild(guildId)), before);
  const anonymous = connect(standIn);
  anonymous.socket.emit('join-guild', { guildId });
  await settled(anonymous);
  anonymous.socket.close();
  assert.equal(JSON.stringify(guild(guildId)), before);
  assert.equal(await bob.locator(`[data-channel-id="${channel.id}"]`).textContent(), 'plany-2');
});

test('leaving the active guild lands in the system guild', async () => {
  await guildEntry(bob, HOSTILE_GUILD).click({ button: 'right' });
  await bob.locator('.guild-context-menu [data-action="leave"]').click();
  assert.deepEqual(await crampedParts(bob, '.delete-modal'), []);
  await bob.locator('.delete-modal .confirm-danger').click();
  await bob.locator('.shield-icon.active').waitFor();
  await guildEntry(bob, HOSTILE_GUILD).waitFor({ state: 'detached' });
  assert.ok(!guild(guildId).members.includes('bob'));
  assert.ok(guild(guildId).memberMetadata.bob.firstJoinedAt > 0, 'the first join is kept');
});

test("the owner's settings notice is the interface's own box, and the page runs on under it", async () => {
  await alice.locator('.dm-icon').click();
  await alice.locator('.dm-list-item[data-username="bob"]').click();
  await guildEntry(alice, HOSTILE_GUILD).click({ button: 'right' });
  await alice.locator('.guild-context-menu [data-action="settings"]').click();
  const box = alice.locator('[role="alertdialog"]');
  assert.equal(
    await box.locator('.message-box-text').textContent(),
    'Ustawienia gildii pojawią się wkrótce!',
  );
  // A message arrives and is drawn while the box waits for its answer.
  await post('bob', dmOf('alice', 'bob'), 'still there?');
  await alice.locator('.message', { hasText: 'still there?' }).waitFor();
  assert.equal(await box.count(), 1);
  await alice.keyboard.press('Escape');
  await box.waitFor({ state: 'detached' });
});

test('joining from an invite card opens the guild at its first channel; the next message goes there', async () => {
  const first = guild(guildId).channels.find((c) => c.type === 'text');
  const landed = (word) =>
    [...standIn.directory.messages]
      .filter(([, list]) => list.some((m) => m.text?.toLowerCase().includes(word)))
      .map(([channel]) => channel);
  const dm = dmOf('alice', 'bob');
  await post('alice', GENERAL, `https://kolvane.app/invite/${guildId}`);
  const places = [
    ['general', GENERAL, () => bob.locator('.shield-icon').click()],
    [
      'direct',
      dm,
      async () => {
        await bob.locator('.dm-icon').click();
        await bob.locator('.dm-list-item[data-username="alice"]').click();
      },
    ],
  ];
  for (const [where, from, open] of places) {
    await open();
    await bob.locator('.invite-card button', { hasText: 'Dołącz' }).last().click();
    await guildEntry(bob, HOSTILE_GUILD).and(bob.locator('.active')).waitFor();
    await bob.locator('.chat-header', { hasText: first.name }).waitFor();
    assert.ok(!(await bob.locator('.chat-area').innerText()).includes(from), where);
    await bob.locator('.chat-input-area textarea').pressSequentially(`joined-${where} here`);
    await bob.locator('.chat-input-area textarea').press('Enter');
    await until(() => landed(`joined-${where}`).length > 0, 15000, `the message from ${where}`);
    assert.deepEqual(landed(`joined-${where}`), [first.id], where);
    // Out again, for the next place.
    await guildEntry(bob, HOSTILE_GUILD).click({ button: 'right' });
    await bob.locator('.guild-context-menu [data-action="leave"]').click();
    await bob.locator('.delete-modal .confirm-danger').click();
    await guildEntry(bob, HOSTILE_GUILD).waitFor({ state: 'detached' });
  }
});

test("the guild information's ✕ sits in its own corner, and Escape closes it", async () => {
  await alice.locator('.shield-icon').click({ button: 'right' });
  await alice.locator('.guild-context-menu [data-action="info"]').click();
  assert.ok(await closeInCorner(alice, '.guild-info-modal'));
  await alice.keyboard.press('Escape');
  await alice.locator('.guild-info-modal').waitFor({ state: 'detached' });
});

test('removing a friend asks the avatar service by name alone, then ends the friendship', async () => {
  await alice.locator('.dm-icon').click();
  await alice.locator('[data-page="friends-list"]').click();
  await alice.locator('.friends-page .user-item[data-username="bob"] .friend-remove').click();
  await alice.locator('.remove-friend-modal').waitFor();
  const asked = await until(
    () =>
      standIn.avatarRequests.find((r) =>
        r.query.some(([k, v]) => k === 'name' && v.startsWith('Bobby')),
      ),
    15000,
    'the avatar request',
  );
  assert.deepEqual(asked.query, [
    ['name', 'Bobby <h1>Tables</h1>'],
    ['background', 'random'],
  ]);
  await alice.locator('.remove-friend-modal .confirm-danger').click();
  await until(() => !user('alice').friends.includes('bob'), 15000, 'the removal');
  assert.deepEqual(user('bob').friends, []);
  assert.equal(user('alice').friendsSince.bob, undefined);
  await alice
    .locator('.friends-page .user-item[data-username="bob"]')
    .waitFor({ state: 'detached' });
});

test('a stored place that no longer exists opens the first place that exists, never an id', async () => {
  const [kept, gone] = standIn.guilds.seed({
    guilds: ['Zostaje', 'Znika'].map((name) => ({
      name,
      owner: 'karolina',
      members: ['karolina', 'alice'],
      channels: [{ name: `${name.toLowerCase()}-tekst`, type: 'text' }],
    })),
  }).guilds;
  const owner = await sessionClient(standIn, 'karolina');
  owner.socket.emit('delete-guild', { guildId: gone.id });
  await settled(owner);
  owner.socket.close();
  const unknown = '434330606465990145';
  const cases = [
    ['a guild the server does not know', '434330606465990144', unknown, GENERAL, 'Ogólny'],
    ['a deleted guild', gone.id, gone.channels[0].id, GENERAL, 'Ogólny'],
    ['a removed channel', kept.id, unknown, kept.channels[0].id, 'zostaje-tekst'],
  ];
  for (const [what, storedGuild, storedChannel, opened, name] of cases) {
    await alice.evaluate(
      ([g, c]) => {
        localStorage.setItem('last_active_guild_alice', g);
        localStorage.setItem('last_active_channel_alice', c);
        localStorage.setItem('last_active_channel', c);
      },
      [storedGuild, storedChannel],
    );
    await alice.reload();
    await alice
      .locator(`.channel-item-container.active[data-channel-id="${opened}"]`)
      .waitFor({ timeout: LOAD_MS });
    await alice.locator('.chat-header', { hasText: name }).waitFor();
    assert.equal(await alice.locator('.no-access-overlay').count(), 0, what);
    assert.ok(!(await alice.locator('.chat-area').innerText()).includes(unknown), what);
    assert.equal(
      await alice.evaluate(() => localStorage.getItem('last_active_channel_alice')),
      opened,
    );
    assert.ok(await alice.locator('.chat-input-area textarea').isEnabled(), what);
  }
});

test('a place that goes while open moves the reader on as at sign-in, his draft with him', async () => {
  const composer = alice.locator('.chat-input-area textarea');
  const seedGuild = (name) =>
    standIn.guilds.seed({
      guilds: [
        {
          name,
          owner: 'karolina',
          members: ['karolina', 'alice'],
          channels: [
            { name: `${name}-pierwszy`, type: 'text' },
            { name: `${name}-drugi`, type: 'text' },
          ],
        },
      ],
    }).guilds[0];
  // A request from a connection of its own: the owner's, or alice's on another device.
  const request = async (username, event, payload) => {
    const raw = await sessionClient(standIn, username);
    raw.socket.emit(event, payload);
    await settled(raw);
    raw.socket.close();
  };
  const cases = [
    [
      'a channel its owner deleted',
      'kanal',
      (g, c) =>
        request('karolina', 'update-channel', {
          guildId: g.id,
          channelId: c.id,
          deleteChannel: true,
        }),
      (g) => [g.channels[0].id, g.channels[0].name],
    ],
    [
      'a guild its owner deleted',
      'gildia',
      (g) => request('karolina', 'delete-guild', { guildId: g.id }),
      () => [GENERAL, 'Ogólny'],
    ],
    [
      'a guild left on another device',
      'odejscie',
      (g) => request('alice', 'leave-guild', { guildId: g.id }),
      () => [GENERAL, 'Ogólny'],
    ],
  ];
  for (const [what, name, remove, expected] of cases) {
    const g = seedGuild(name);
    const open = g.channels[1];
    await guildEntry(alice, name).click();
    await alice.locator(`[data-channel-id="${open.id}"]`).click();
    await alice.locator('.chat-header', { hasText: open.name }).waitFor();
    await composer.fill('');
    await composer.pressSequentially(`szkic ${name}`);
    await remove(g, open);
    const [channel, title] = expected(g);
    await alice
      .locator(`.channel-item-container.active[data-channel-id="${channel}"]`)
      .waitFor({ timeout: LOAD_MS });
    await alice.locator('.chat-header', { hasText: title }).waitFor();
    assert.match(await composer.inputValue(), new RegExp(`szkic ${name}$`, 'i'), what);
    assert.equal(await alice.locator('.no-access-overlay').count(), 0, what);
    assert.equal(await alice.locator(`[data-channel-id="${open.id}"]`).count(), 0, what);
    await composer.fill('');
  }
});

test('a conversation from someone who is not a friend shows until it is read, also after a reload', async () => {
  // karolina is nobody's friend: her message reaches alice in a room made for it.
  const raw = await sessionClient(standIn, 'karolina');
  const { roomId } = await raw.ack('get-or-create-dm', { targetUsername: 'alice' });
  raw.socket.close();
  await post('karolina', roomId, 'Cześć, tu Karolina');
  const entry = alice.locator('.dm-sidebar .dm-list-item[data-username="karolina"]');
  await alice.locator('.dm-icon').click();
  await entry.locator('.unread-badge', { hasText: '1' }).waitFor();

  await alice.reload();
  await entry.locator('.unread-badge', { hasText: '1' }).waitFor({ timeout: LOAD_MS });
  await entry.click();
  await alice.locator('.message', { hasText: 'Cześć, tu Karolina' }).waitFor();
  await alice.locator('.dm-sidebar .dm-list-item.active[data-username="karolina"]').waitFor();
  await alice.locator('[data-page="friends-list"]').click();
  await entry.waitFor({ state: 'detached' });
});
