// Checks of the stand-in itself: sign-in paths, and that identity and rights come from the
// session, never from payload fields.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { SYSTEM_TEXT_CHANNEL_ID, idKind, idTimeMs } from './ids.js';
import { startStandIn } from './server.js';
import { connect as connectTo } from './testClients.js';

let server;
before(async () => {
  server = await startStandIn();
});
after(() => server.close());

const redirectUri = () => `${server.url}/login`;

/** Runs the stand-in's OAuth page for one account; answers the redirect's query. */
async function authorize(username, { state = 'a'.repeat(32), redirect = redirectUri() } = {}) {
  const account = server.directory.accountByUsername(username);
  const form = new URLSearchParams({
    client_id: server.google.clientId,
    redirect_uri: redirect,
    response_type: 'code',
    scope: 'openid email profile',
    state,
    account: account.sub,
  });
  const res = await fetch(`${server.url}/o/oauth2/v2/auth/approve`, {
    method: 'POST',
    body: form,
    redirect: 'manual',
  });
  return { status: res.status, location: res.headers.get('location') };
}

const connect = () => connectTo(server);

async function signedIn(username) {
  const { location } = await authorize(username);
  const c = connect();
  const code = new URL(location).searchParams.get('code');
  c.socket.emit('google-code-login', {
    code,
    roomId: 'Ogólny',
    redirectUri: redirectUri(),
  });
  c.login = await c.next('login-success');
  return c;
}

describe('sign-in', () => {
  test('the authorization page keeps the state and the redirect page opens the deep link', async () => {
    const { status, location } = await authorize('alice', {
      state: 'f00d'.repeat(8),
    });
    assert.equal(status, 302);
    const url = new URL(location);
    assert.equal(url.origin + url.pathname, redirectUri());
    assert.equal(url.searchParams.get('state'), 'f00d'.repeat(8));
    const page = await (await fetch(location)).text();
    assert.match(page, /"kolvane:\/\/auth" \+ location\.search/);
  });

  test('the account page escapes account names', async () => {
    const q = new URLSearchParams({
      client_id: server.google.clientId,
      redirect_uri: redirectUri(),
      response_type: 'code',
      scope: 'openid',
      state: '"><script>',
    });
    const page = await (await fetch(`${server.url}/o/oauth2/v2/auth?${q}`)).text();
    assert.ok(page.includes('Bobby &#60;h1&#62;Tables&#60;/h1&#62;'));
    assert.ok(!page.includes('"><script>'));
  });

  const refused = [
    [
      'a foreign redirect address',
      { redirect_uri: 'http://127.0.0.2:1/steal' },
      'redirect_uri_mismatch',
    ],
    ['another client id', { client_id: 'other' }, 'invalid_client'],
    ['a token response', { response_type: 'token' }, 'unsupported_response_type'],
  ];
  for (const [name, change, error] of refused) {
    test(`the authorization page refuses ${name}`, async () => {
      const q = new URLSearchParams({
        client_id: server.google.clientId,
        redirect_uri: redirectUri(),
        response_type: 'code',
        scope: 'openid',
        state: 's',
        ...change,
      });
      const res = await fetch(`${server.url}/o/oauth2/v2/auth?${q}`);
      assert.equal(res.status, 400);
      assert.match(await res.text(), new RegExp(error));
    });
  }

  test('a code signs in once, and the session token then identifies the user', async () => {
    const { location } = await authorize('bob');
    const code = new URL(location).searchParams.get('code');
    const first = connect();
    first.socket.emit('google-code-login', {
      code,
      roomId: 'Ogólny',
      redirectUri: redirectUri(),
    });
    const login = await first.next('login-success');
    assert.equal(login.username, 'bob');
    assert.match(login.sessionToken, /^[0-9a-f]{64}$/);
    assert.ok(login.accessToken);

    const again = connect();
    again.socket.emit('google-code-login', {
      code,
      roomId: 'Ogólny',
      redirectUri: redirectUri(),
    });
    assert.deepEqual(await again.next('login-error'), {
      error: 'invalid_grant',
    });
    again.socket.emit('session-login', {
      token: login.sessionToken,
      roomId: SYSTEM_TEXT_CHANNEL_ID,
    });
    const resumed = await again.next('login-success');
    assert.equal(resumed.username, 'bob');
    assert.equal(resumed.sessionToken, undefined);
    again.socket.emit('session-login', {
      token: 'f'.repeat(64),
      roomId: 'Ogólny',
    });
    await again.next('session-login-error');
    first.socket.close();
    again.socket.close();
  });

  test('a code given with another redirect address is refused', async () => {
    const { location } = await authorize('alice');
    const c = connect();
    const code = new URL(location).searchParams.get('code');
    c.socket.emit('google-code-login', {
      code,
      roomId: 'Ogólny',
      redirectUri: 'http://127.0.0.1:9/login',
    });
    assert.deepEqual(await c.next('login-error'), {
      error: 'redirect_uri_mismatch',
    });
    c.socket.close();
  });

  test('the browser button stand-in issues ID tokens that google-login accepts, and no forged one', async () => {
    const sub = server.directory.accountByUsername('karolina').sub;
    const body = new URLSearchParams({
      client_id: server.google.clientId,
      sub,
    });
    const { credential } = await (
      await fetch(`${server.url}/gsi/credential`, { method: 'POST', body })
    ).json();
    const c = connect();
    c.socket.emit('google-login', {
      credential,
      roomId: 'Ogólny',
      status: 'dnd',
      customText: 'x',
    });
    const login = await c.next('login-success');
    assert.equal(login.username, 'karolina');
    assert.equal(login.status, 'dnd');
    const [head, claims] = credential.split('.');
    const forged = JSON.parse(Buffer.from(claims, 'base64url'));
    forged.sub = server.directory.accountByUsername('alice').sub;
    const bad = `${head}.${Buffer.from(JSON.stringify(forged)).toString('base64url')}.${credential.split('.')[2]}`;
    const other = connect();
    other.socket.emit('google-login', { credential: bad, roomId: 'Ogólny' });
    assert.ok((await other.next('login-error')).error);
    c.socket.close();
    other.socket.close();
  });
});

describe('messages', () => {
  test('the author is the signed-in user, the id follows the id layout and MESSAGE_CREATE carries tempId', async () => {
    const alice = await signedIn('alice');
    const bob = await signedIn('bob');
    const seen = bob.next('DISPATCH');
    const before = Date.now();
    const ack = await alice.ack('chat-message', {
      roomId: SYSTEM_TEXT_CHANNEL_ID,
      id: 1234,
      author: 'bob',
      avatar: 'https://evil.example/a.png',
      text: 'hello',
      channel: SYSTEM_TEXT_CHANNEL_ID,
      type: 'text',
      timestamp: String(before),
    });
    assert.equal(idKind(ack.id), 1n);
    assert.ok(Math.abs(idTimeMs(ack.id) - before) < 5000);
    const event = await seen;
    assert.equal(event.t, 'MESSAGE_CREATE');
    assert.deepEqual(
      {
        id: event.d.id,
        author: event.d.author,
        avatar: event.d.avatar,
        tempId: event.d.tempId,
        status: event.d.status,
      },
      { id: ack.id, author: 'alice', avatar: null, tempId: 1234, status: 1 },
    );
    alice.socket.close();
    bob.socket.close();
  });

  test('rights come from the session: strangers, unknown rooms and other authors are refused', async () => {
    const alice = await signedIn('alice');
    const karolina = await signedIn('karolina');
    const anonymous = connect();
    const dm = Object.values(server.directory.roomUpdateFor('alice').dmRooms)[0];
    const { id } = await alice.ack('chat-message', {
      roomId: dm.id,
      id: 1,
      text: 'private',
      type: 'text',
    });
    assert.ok(id);

    const refusals = [
      [karolina, 'chat-message', { roomId: dm.id, id: 2, text: 'intrude', type: 'text' }, {}],
      [
        anonymous,
        'chat-message',
        { roomId: SYSTEM_TEXT_CHANNEL_ID, id: 3, text: 'who?', type: 'text' },
        {},
      ],
      [alice, 'chat-message', { roomId: '999', id: 4, text: 'nowhere', type: 'text' }, {}],
      [
        alice,
        'chat-message',
        { roomId: SYSTEM_TEXT_CHANNEL_ID, id: 5, text: 'x', type: '<script>' },
        {},
      ],
      [
        karolina,
        'fetch-messages-meta',
        { channel: dm.id, beforeId: null, limit: 20 },
        { meta: [] },
      ],
      [karolina, 'fetch-messages-payload', { ids: [id] }, { messages: [] }],
      [
        anonymous,
        'fetch-messages-meta',
        { channel: SYSTEM_TEXT_CHANNEL_ID, beforeId: null, limit: 20 },
        {},
      ],
    ];
    for (const [client, event, payload, expected] of refusals) {
      assert.deepEqual(
        await client.ack(event, payload),
        expected,
        `${event} ${JSON.stringify(payload)}`,
      );
    }

    karolina.socket.emit('edit-message', {
      id,
      channel: dm.id,
      newText: 'hijacked',
    });
    karolina.socket.emit('delete-message', { id, channel: dm.id });
    const [stored] = (await alice.ack('fetch-messages-payload', { ids: [id] })).messages;
    assert.deepEqual([stored.text, stored.status], ['private', 1]);
    for (const c of [alice, karolina, anonymous]) c.socket.close();
  });

  test('meta pages go newest first from a cursor; edits and deletes change status and text', async () => {
    const bob = await signedIn('bob');
    const channel = Object.values(server.directory.roomUpdateFor('bob').dmRooms)[0].id;
    const ids = [];
    for (let i = 0; i < 5; i += 1)
      ids.push(
        (
          await bob.ack('chat-message', {
            roomId: channel,
            id: i,
            text: `m${i}`,
          })
        ).id,
      );
    const all = (
      await bob.ack('fetch-messages-meta', {
        channel,
        beforeId: null,
        limit: 100,
      })
    ).meta.map((m) => m.id);
    const mine = all.filter((x) => ids.includes(x));
    assert.deepEqual(mine, [...ids].reverse());
    const page = await bob.ack('fetch-messages-meta', {
      channel,
      beforeId: ids[3],
      limit: 2,
    });
    assert.deepEqual(page.meta, [
      { id: ids[2], status: 1 },
      { id: ids[1], status: 1 },
    ]);

    const updates = [];
    bob.socket.on('DISPATCH', (e) => updates.push(e));
    bob.socket.emit('edit-message', { id: ids[0], channel, newText: 'edited' });
    bob.socket.emit('delete-message', { id: ids[1], channel });
    const { messages } = await bob.ack('fetch-messages-payload', {
      ids: [ids[0], ids[1]],
    });
    assert.deepEqual(
      messages.map((m) => [m.text, m.status]),
      [
        ['edited', 2],
        ['', 0],
      ],
    );
    assert.deepEqual(
      updates.map((e) => [e.t, e.d.id, e.d.status]),
      [
        ['MESSAGE_UPDATE', ids[0], 2],
        ['MESSAGE_DELETE', ids[1], 0],
      ],
    );
    bob.socket.close();
  });
});

test('relay credentials are a list of ICE server entries', async () => {
  const list = await (await fetch(`${server.url}/api/turn-credentials`)).json();
  assert.ok(Array.isArray(list) && list.length > 0);
  for (const entry of list) assert.ok(entry.urls && entry.username && entry.credential);
});
