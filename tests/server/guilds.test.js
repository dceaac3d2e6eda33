// Guilds, channels, direct-message rooms and friendships in the stand-in: the subject is always
// the session's user, the owner's rights are checked here, and a refused request changes nothing.
import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { MAX_OWNED_GUILDS, PREVIEW_NOT_FOUND } from './guilds.js';
import { IdKind, SYSTEM_GUILD_ID, idKind } from './ids.js';
import { startStandIn } from './server.js';
import { connect, sessionClient, settled } from './testClients.js';

let server;
let clients;
beforeEach(async () => {
  server = await startStandIn();
  clients = [];
});
afterEach(async () => {
  for (const c of clients) c.socket.close();
  await server.close();
});

/** A raw client signed in as `username` (null: not signed in) that keeps its room updates. */
async function client(username) {
  const c = username ? await sessionClient(server, username) : connect(server);
  c.updates = [];
  c.socket.on('global-room-update', (u) => c.updates.push(u));
  c.settled = () => settled(c);
  Object.defineProperty(c, 'last', { get: () => c.updates[c.updates.length - 1] });
  clients.push(c);
  if (!username) await c.next('connect');
  else c.socket.emit('request-room-state');
  await c.settled();
  return c;
}

const world = () =>
  JSON.stringify({
    guilds: [...server.directory.guilds.values()],
    users: [...server.directory.users.values()].map(
      ({ username, friends, friendRequests, friendsSince }) => ({
        username,
        friends,
        friendRequests,
        friendsSince,
      }),
    ),
    dmRooms: [...server.directory.dmRooms.values()],
  });

const guild = (id) => server.directory.guilds.get(id);
const user = (name) => server.directory.users.get(name);
const ownedBy = (name) =>
  [...server.directory.guilds.values()].filter((g) => g.owner === name && g.status !== 'deleted');

describe('guilds', () => {
  test('create-guild makes the session user owner of a text and a voice channel and tells him', async () => {
    const alice = await client('alice');
    const before = Date.now();
    alice.socket.emit('create-guild', { name: '  Kuchnia  ', icon: '🍲', owner: 'bob' });
    await alice.settled();
    const [made] = ownedBy('alice');
    assert.ok(made, 'created');
    assert.equal(idKind(made.id), IdKind.guild);
    assert.deepEqual(
      { name: made.name, icon: made.icon, owner: made.owner, members: made.members },
      { name: 'Kuchnia', icon: '🍲', owner: 'alice', members: ['alice'] },
    );
    assert.deepEqual(
      made.channels.map((c) => c.type),
      ['text', 'voice'],
    );
    assert.ok(made.createdAt >= before && made.createdAt <= Date.now());
    assert.equal(made.memberMetadata.alice.firstJoinedAt, made.createdAt);
    assert.ok(alice.last.guilds[made.id], 'the creator hears of it');
    assert.equal(ownedBy('bob').length, 0);
  });

  const badGuilds = [
    ['a blank name', { name: '   ', icon: '' }],
    ['a name over 100 characters', { name: 'x'.repeat(101), icon: '' }],
    ['a name that is not text', { name: ['x'], icon: '' }],
    ['a name that reverses what follows', { name: 'Kolvane\u202E', icon: '' }],
    ['a name over two lines', { name: 'Kol\nvane', icon: '' }],
    ['a name of stacked marks', { name: `K${'\u0301'.repeat(9)}`, icon: '' }],
    ['an icon that is not text', { name: 'x', icon: { src: 'a' } }],
    ['an icon that is neither emoji nor image', { name: 'x', icon: 'javascript:alert(1)' }],
    ['an icon in a plain-HTTP address', { name: 'x', icon: 'http://evil.example/a.gif' }],
  ];
  for (const [what, payload] of badGuilds) {
    test(`create-guild refuses ${what}`, async () => {
      const alice = await client('alice');
      const was = world();
      alice.socket.emit('create-guild', payload);
      await alice.settled();
      assert.equal(world(), was);
    });
  }

  test('a name of exactly 100 characters and a Base64 GIF icon of 2.1 MB are taken', async () => {
    const alice = await client('alice');
    const icon = `data:image/gif;base64,${Buffer.alloc(1572865, 7).toString('base64')}`;
    const dropped = alice.next('disconnect').then(() => 'dropped');
    alice.socket.emit('create-guild', { name: 'y'.repeat(100), icon });
    assert.notEqual(await Promise.race([alice.settled(), dropped]), 'dropped');
    assert.deepEqual(
      ownedBy('alice').map((g) => [g.name.length, g.icon.length]),
      [[100, icon.length]],
    );
  });

  test('a sixth active owned guild is refused; a deleted one frees a place', async () => {
    const alice = await client('alice');
    for (let i = 0; i < MAX_OWNED_GUILDS + 1; i += 1)
      alice.socket.emit('create-guild', { name: `g${i}` });
    await alice.settled();
    assert.deepEqual(
      ownedBy('alice').map((g) => g.name),
      ['g0', 'g1', 'g2', 'g3', 'g4'],
    );
    alice.socket.emit('delete-guild', { guildId: ownedBy('alice')[0].id });
    alice.socket.emit('create-guild', { name: 'g6' });
    await alice.settled();
    assert.deepEqual(
      ownedBy('alice').map((g) => g.name),
      ['g1', 'g2', 'g3', 'g4', 'g6'],
    );
  });

  test('join at once, leave keeps the first join time, and the members hear of both', async () => {
    const [made] = server.guilds.seed({ guilds: [{ name: 'Klub', owner: 'alice' }] }).guilds;
    const alice = await client('alice');
    const bob = await client('bob');
    const karolina = await client('karolina');
    const heard = karolina.updates.length;
    bob.socket.emit('join-guild', { guildId: made.id, username: 'karolina' });
    await bob.settled();
    await alice.settled();
    assert.deepEqual(guild(made.id).members, ['alice', 'bob']);
    assert.deepEqual(alice.last.guilds[made.id].members, ['alice', 'bob']);
    assert.ok(bob.last.guilds[made.id], 'the newcomer gets the guild');
    const joined = guild(made.id).memberMetadata.bob.firstJoinedAt;
    assert.ok(joined > 0);

    bob.socket.emit('leave-guild', { guildId: made.id });
    await bob.settled();
    await alice.settled();
    assert.deepEqual(guild(made.id).members, ['alice']);
    assert.equal(bob.last.guilds[made.id], undefined, 'gone from the leaver');
    assert.deepEqual(alice.last.guilds[made.id].members, ['alice']);
    bob.socket.emit('join-guild', { guildId: made.id });
    await bob.settled();
    assert.equal(guild(made.id).memberMetadata.bob.firstJoinedAt, joined);
    await karolina.settled();
    assert.equal(karolina.updates.length, heard, 'outsiders hear nothing');
  });

  test('the owner creates, renames and deletes channels; a rename needs no delete flag', async () => {
    const [made] = server.guilds.seed({
      guilds: [{ name: 'Klub', owner: 'alice', members: ['alice', 'bob'] }],
    }).guilds;
    const alice = await client('alice');
    const bob = await client('bob');
    alice.socket.emit('create-channel', { guildId: made.id, name: ' muzyka ', type: 'voice' });
    await alice.settled();
    const added = guild(made.id).channels[2];
    assert.deepEqual(
      [added.name, added.type, idKind(added.id)],
      ['muzyka', 'voice', IdKind.channel],
    );
    alice.socket.emit('update-channel', {
      guildId: made.id,
      channelId: added.id,
      newName: 'granie',
    });
    await alice.settled();
    assert.equal(guild(made.id).channels[2].name, 'granie');
    alice.socket.emit('update-channel', {
      guildId: made.id,
      channelId: added.id,
      newName: 'granie',
      deleteChannel: true,
    });
    await alice.settled();
    assert.equal(guild(made.id).channels.length, 2);
    await bob.settled();
    assert.equal(bob.last.guilds[made.id].channels.length, 2, 'the member sees the change');
  });

  test("rights: what is the owner's alone, payloads naming someone else, wrong types", async () => {
    const seeded = server.guilds.seed({
      guilds: [
        { name: 'Alicji', owner: 'alice', members: ['alice', 'bob'] },
        { name: 'Karoliny', owner: 'karolina', members: ['karolina'] },
      ],
    }).guilds;
    const [mine, hers] = seeded.map((g) => g.id);
    const myText = seeded[0].channels[0].id;
    const herText = seeded[1].channels[0].id;
    const alice = await client('alice');
    const bob = await client('bob');
    const anonymous = await client(null);
    const refused = [
      [bob, 'delete-guild', { guildId: mine, username: 'alice' }],
      [bob, 'create-channel', { guildId: mine, name: 'bob', type: 'text', owner: 'bob' }],
      [bob, 'update-channel', { guildId: mine, channelId: myText, newName: 'bob' }],
      [
        bob,
        'update-channel',
        { guildId: mine, channelId: myText, newName: 'x', deleteChannel: true },
      ],
      [alice, 'update-channel', { guildId: mine, channelId: herText, newName: 'mine' }],
      [alice, 'update-channel', { guildId: hers, channelId: herText, newName: 'mine' }],
      [
        alice,
        'update-channel',
        { guildId: mine, channelId: myText, newName: 'x', deleteChannel: 'yes' },
      ],
      [alice, 'update-channel', { guildId: mine, channelId: myText, newName: '  ' }],
      [alice, 'update-channel', { guildId: mine, channelId: myText, newName: 7 }],
      [alice, 'create-channel', { guildId: mine, name: 'x', type: 'video' }],
      [alice, 'create-channel', { guildId: hers, name: 'x', type: 'text' }],
      [alice, 'create-channel', { guildId: [mine], name: 'x', type: 'text' }],
      [alice, 'leave-guild', { guildId: mine }],
      [alice, 'leave-guild', { guildId: SYSTEM_GUILD_ID }],
      [alice, 'leave-guild', { guildId: hers }],
      [alice, 'join-guild', { guildId: SYSTEM_GUILD_ID }],
      [alice, 'join-guild', { guildId: '123' }],
      [alice, 'join-guild', { guildId: Number(hers) }],
      [alice, 'delete-guild', { guildId: SYSTEM_GUILD_ID }],
      [alice, 'delete-guild', { guildId: hers }],
      [alice, 'delete-guild', null],
      [anonymous, 'create-guild', { name: 'nobody' }],
      [anonymous, 'join-guild', { guildId: hers }],
      [anonymous, 'delete-guild', { guildId: mine }],
      [bob, 'accept-friend-request', { targetUsername: 'karolina' }],
      [bob, 'accept-friend-request', { targetUsername: ['alice'] }],
      [bob, 'send-friend-request', { targetUsername: 'bob' }],
      [bob, 'send-friend-request', { targetUsername: 'nobody' }],
      [bob, 'remove-friend', { targetUsername: 'karolina' }],
      [anonymous, 'send-friend-request', { targetUsername: 'alice' }],
    ];
    for (const [who, event, payload] of refused) {
      const was = world();
      who.socket.emit(event, payload);
      await who.settled();
      assert.equal(world(), was, `${event} ${JSON.stringify(payload)}`);
    }
    assert.deepEqual(await anonymous.ack('get-or-create-dm', { targetUsername: 'alice' }), {});
  });

  test('a deleted guild is kept marked, refuses everything and its members still get it marked', async () => {
    const [made] = server.guilds.seed({
      guilds: [{ name: 'Klub', owner: 'alice', members: ['alice', 'bob'] }],
    }).guilds;
    const text = made.channels[0].id;
    const alice = await client('alice');
    const bob = await client('bob');
    const karolina = await client('karolina');
    assert.ok((await bob.ack('chat-message', { roomId: text, id: 1, text: 'hi' })).id);
    alice.socket.emit('delete-guild', { guildId: made.id });
    await alice.settled();
    await bob.settled();
    assert.equal(guild(made.id).status, 'deleted');
    assert.equal(bob.last.guilds[made.id].status, 'deleted');
    const was = world();
    for (const [who, event, payload] of [
      [karolina, 'join-guild', { guildId: made.id }],
      [bob, 'leave-guild', { guildId: made.id }],
      [alice, 'delete-guild', { guildId: made.id }],
      [alice, 'create-channel', { guildId: made.id, name: 'x', type: 'text' }],
      [alice, 'update-channel', { guildId: made.id, channelId: text, newName: 'x' }],
    ]) {
      who.socket.emit(event, payload);
      await who.settled();
    }
    assert.equal(world(), was);
    assert.deepEqual(await bob.ack('chat-message', { roomId: text, id: 2, text: 'hi' }), {});
    assert.deepEqual(
      await bob.ack('fetch-messages-meta', { channel: text, beforeId: null, limit: 20 }),
      { meta: [] },
    );
  });

  test('get-guild-preview answers the asker alone, with the preview fields only', async () => {
    const seeded = server.guilds.seed({
      users: [{ username: 'ewa', status: 'dnd' }],
      guilds: [
        { name: 'Klub', icon: '🎲', owner: 'alice', members: ['alice', 'bob', 'ewa'] },
        { name: 'Stary', owner: 'alice', status: 'deleted' },
      ],
    }).guilds;
    const [live, gone] = seeded.map((g) => g.id);
    const karolina = await client('karolina');
    const alice = await client('alice');
    let overheard = 0;
    alice.socket.on('guild-preview', () => (overheard += 1));
    const cases = [
      [
        { guildId: live },
        'guild-preview',
        {
          id: live,
          name: 'Klub',
          icon: '🎲',
          owner: 'alice',
          memberCount: 3,
          activeCount: 2,
          inactiveCount: 1,
        },
      ],
      [{ guildId: gone }, 'guild-preview-error', { guildId: gone, error: PREVIEW_NOT_FOUND }],
      [{ guildId: '42' }, 'guild-preview-error', { guildId: '42', error: PREVIEW_NOT_FOUND }],
      [{ guildId: { $ne: 1 } }, 'guild-preview-error', { guildId: '', error: PREVIEW_NOT_FOUND }],
    ];
    for (const [payload, event, expected] of cases) {
      const answer = Promise.race([
        karolina.next('guild-preview').then((p) => ['guild-preview', p]),
        karolina.next('guild-preview-error').then((p) => ['guild-preview-error', p]),
      ]);
      karolina.socket.emit('get-guild-preview', payload);
      assert.deepEqual(await answer, [event, expected], JSON.stringify(payload));
    }
    const system = karolina.next('guild-preview');
    karolina.socket.emit('get-guild-preview', { guildId: SYSTEM_GUILD_ID });
    assert.equal((await system).memberCount, server.directory.users.size);
    await alice.settled();
    assert.equal(overheard, 0);
  });
});

describe('direct-message rooms', () => {
  test("get-or-create-dm answers the pair's room, creates a missing one and the notes room", async () => {
    const alice = await client('alice');
    const karolina = await client('karolina');
    const existing = Object.values(server.directory.roomUpdateFor('alice').dmRooms).find((r) =>
      r.participants.includes('bob'),
    );
    assert.deepEqual(await alice.ack('get-or-create-dm', { targetUsername: 'bob' }), {
      roomId: existing.id,
    });
    const rooms = server.directory.dmRooms.size;
    const { roomId } = await alice.ack('get-or-create-dm', { targetUsername: 'karolina' });
    assert.equal(idKind(roomId), IdKind.dmChannel);
    assert.deepEqual(server.directory.dmRooms.get(roomId).participants.sort(), [
      'alice',
      'karolina',
    ]);
    await karolina.settled();
    assert.ok(karolina.last.dmRooms[roomId], 'the other participant hears of it');
    assert.deepEqual(await karolina.ack('get-or-create-dm', { targetUsername: 'alice' }), {
      roomId,
    });

    const notes = await alice.ack('get-or-create-dm', { targetUsername: 'alice' });
    assert.deepEqual(server.directory.dmRooms.get(notes.roomId).participants, ['alice']);
    assert.deepEqual(await alice.ack('get-or-create-dm', { targetUsername: 'alice' }), notes);
    assert.equal(server.directory.dmRooms.size, rooms + 2);

    for (const payload of [{ targetUsername: 'nobody' }, { targetUsername: ['bob'] }, {}, 'bob']) {
      assert.deepEqual(await alice.ack('get-or-create-dm', payload), {}, JSON.stringify(payload));
    }
    assert.equal(server.directory.dmRooms.size, rooms + 2);
  });
});

describe('friends', () => {
  const relation = (name) => {
    const u = user(name);
    return {
      friends: u.friends,
      friendRequests: u.friendRequests,
      since: Object.keys(u.friendsSince),
    };
  };

  test('request, accept with friendsSince on both sides, then removal ends it', async () => {
    const alice = await client('alice');
    const karolina = await client('karolina');
    alice.socket.emit('send-friend-request', { targetUsername: 'karolina', username: 'bob' });
    await alice.settled();
    assert.deepEqual(relation('karolina').friendRequests, ['alice']);
    await karolina.settled();
    assert.deepEqual(karolina.last.users.karolina.friendRequests, ['alice']);
    alice.socket.emit('send-friend-request', { targetUsername: 'karolina' });
    await alice.settled();
    assert.deepEqual(relation('karolina').friendRequests, ['alice'], 'asked once');

    karolina.socket.emit('accept-friend-request', { targetUsername: 'alice' });
    await karolina.settled();
    assert.deepEqual(relation('alice'), {
      friends: ['karolina'],
      friendRequests: [],
      since: ['karolina'],
    });
    assert.deepEqual(relation('karolina'), {
      friends: ['alice'],
      friendRequests: [],
      since: ['alice'],
    });
    assert.equal(user('alice').friendsSince.karolina, user('karolina').friendsSince.alice);
    await alice.settled();
    assert.deepEqual(alice.last.users.alice.friends, ['karolina']);

    karolina.socket.emit('remove-friend', { targetUsername: 'alice' });
    await karolina.settled();
    for (const name of ['alice', 'karolina']) {
      assert.deepEqual(relation(name), { friends: [], friendRequests: [], since: [] });
    }
  });

  test("remove-friend rejects a request to oneself and withdraws one's own", async () => {
    server.guilds.seed({
      requests: [
        ['bob', 'alice'],
        ['alice', 'karolina'],
      ],
    });
    const alice = await client('alice');
    alice.socket.emit('remove-friend', { targetUsername: 'bob' });
    alice.socket.emit('remove-friend', { targetUsername: 'karolina' });
    await alice.settled();
    assert.deepEqual(relation('alice').friendRequests, []);
    assert.deepEqual(relation('karolina').friendRequests, []);
    assert.deepEqual(relation('bob').friends, []);
  });

  test("accepting needs the other's request: one's own outgoing request does not do", async () => {
    server.guilds.seed({ requests: [['alice', 'bob']] });
    const alice = await client('alice');
    alice.socket.emit('accept-friend-request', { targetUsername: 'bob' });
    await alice.settled();
    assert.deepEqual(relation('alice').friends, []);
    assert.deepEqual(relation('bob').friendRequests, ['alice']);
  });
});

describe('seeding and the avatar service', () => {
  test('seed fills accounts, guilds, friends, requests and last-seen times, and tells everyone', async () => {
    const alice = await client('alice');
    const heard = alice.updates.length;
    const { users, guilds } = server.guilds.seed({
      users: 1000,
      guilds: [
        { name: '<img src=x onerror=alert(1)>', owner: 'alice', members: ['alice', 'user0001'] },
      ],
      friends: [['alice', 'user0002', 1700000000000]],
      requests: [['user0003', 'alice']],
      lastSeen: { user0002: 1712439600000 },
    });
    assert.equal(users.length, 1000);
    assert.equal(users[999], 'user1000');
    await alice.settled();
    assert.ok(alice.updates.length > heard);
    const seen = alice.last;
    assert.equal(Object.keys(seen.users).length, 1003);
    assert.deepEqual(seen.guilds[guilds[0].id].members, ['alice', 'user0001']);
    assert.deepEqual(seen.users.alice.friends, ['user0002']);
    assert.equal(seen.users.alice.friendsSince.user0002, 1700000000000);
    assert.deepEqual(seen.users.alice.friendRequests, ['user0003']);
    assert.equal(seen.users.user0002.lastSeen, 1712439600000);
    const bob = await client('user0001');
    assert.ok(bob.last.guilds[guilds[0].id]);
  });

  test('a user name is a plain login id: one the server would not issue is refused', () => {
    for (const name of ['\u0430lice', 'Alice', 'a b', '', 'x'.repeat(33)]) {
      assert.throws(() => server.guilds.seed({ users: [name] }), /not a login id/, name);
      assert.equal(user(name), undefined);
    }
    assert.deepEqual(server.guilds.seed({ users: ['ala.kot-2_b'] }).users, ['ala.kot-2_b']);
  });

  test('the avatar service answers a picture and records each query as sent', async () => {
    const url = `${server.url}/api/?name=${encodeURIComponent('Bobby <h1>Tables</h1>&x=1')}&background=random`;
    const res = await fetch(url);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/svg+xml');
    assert.match(await res.text(), /<text[^>]*>B<\/text>/);
    assert.deepEqual(server.avatarRequests.at(-1).query, [
      ['name', 'Bobby <h1>Tables</h1>&x=1'],
      ['background', 'random'],
    ]);
  });
});
