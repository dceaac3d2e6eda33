// Checks of the Drive stand-in's writes and of lent drives: the folder query language, sessions
// bound to their length, permissions by token, and the chat server's share rules by session.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { parseFolderQuery } from './driveQuery.js';
import { FOLDER_MIME, OWNER_TOKEN_MS } from './driveUploads.js';
import { startStandIn } from './server.js';
import { sessionClient, settled } from './testClients.js';

let server;
let uploads;
const tokens = {};

before(async () => {
  server = await startStandIn();
  uploads = server.driveUploads;
  for (const name of ['alice', 'bob', 'karolina']) {
    tokens[name] = server.directory.issueAccessToken(name);
  }
});
after(() => server.close());

const auth = (name, extra = {}) => ({ Authorization: `Bearer ${tokens[name]}`, ...extra });
const api = (path) => `${server.url}${path}`;
const json = (body) => JSON.stringify(body);
/** Asks to make a file readable by anyone with the link, with a bearer token. */
const grant = (token, id, body = { role: 'reader', type: 'anyone' }) =>
  fetch(api(`/drive/v3/files/${id}/permissions`), {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: json(body),
  });

async function openSession(name, { bytes, parents = [], headers = {} } = {}) {
  return fetch(api('/upload/drive/v3/files?uploadType=resumable&fields=id,name,webContentLink'), {
    method: 'POST',
    headers: auth(name, {
      'Content-Type': 'application/json',
      'X-Upload-Content-Type': 'text/plain',
      'X-Upload-Content-Length': String(bytes.length),
      ...headers,
    }),
    body: json({ name: 'note.txt', parents }),
  });
}

test('the folder query subset parses hostile names back exactly and refuses the rest', () => {
  const ok = [
    [`name = 'a' and mimeType = '${FOLDER_MIME}' and trashed = false`, { name: 'a' }],
    [`name = 'it\\'s' and 'p1' in parents`, { name: "it's", parent: 'p1' }],
    [`name = 'back\\\\slash'`, { name: 'back\\slash' }],
    [`name = 'x\\' or name = \\'myStorage'`, { name: "x' or name = 'myStorage" }],
  ];
  for (const [q, want] of ok) {
    const parsed = parseFolderQuery(q);
    for (const [key, value] of Object.entries(want)) assert.equal(parsed[key], value, q);
  }
  const bad = [
    `name = 'x' or name = 'myStorage'`,
    `name = 'unterminated`,
    `name = 'bad\\escape'`,
    `name = 'a' and owner = 'b'`,
    `'p' in owners and name = 'a'`,
    `mimeType = 'x'`,
  ];
  for (const q of bad) assert.throws(() => parseFolderQuery(q), q);
});

test('folders are found by name and parent per owner; bad queries get 400, bad tokens 401', async () => {
  const create = (name, body) =>
    fetch(api('/drive/v3/files'), {
      method: 'POST',
      headers: auth(name, { 'Content-Type': 'application/json' }),
      body: json(body),
    });
  const top = await (await create('alice', { name: 'Kolvane', mimeType: FOLDER_MIME })).json();
  const inner = await (
    await create('alice', { name: "x' or name = 'y", mimeType: FOLDER_MIME, parents: [top.id] })
  ).json();
  const search = (name, q) =>
    fetch(api(`/drive/v3/files?q=${encodeURIComponent(q)}&fields=files(id,name)`), {
      headers: auth(name),
    });
  const found = await (
    await search('alice', `name = 'x\\' or name = \\'y' and '${top.id}' in parents`)
  ).json();
  assert.deepEqual(
    found.files.map((f) => f.id),
    [inner.id],
  );
  assert.deepEqual((await (await search('bob', `name = 'Kolvane'`)).json()).files, []);
  assert.equal((await search('alice', `name = 'x' or name = 'y'`)).status, 400);
  const refused = await fetch(api(`/drive/v3/files?q=${encodeURIComponent("name = 'a'")}`), {
    headers: { Authorization: 'Bearer forged' },
  });
  assert.equal(refused.status, 401);
  assert.match((await refused.json()).error.message, /invalid authentication credentials/);
  assert.equal(
    (await create('bob', { name: 'n', mimeType: FOLDER_MIME, parents: [top.id] })).status,
    400,
  );
});

test('a session takes an unauthenticated PUT of exactly its length, once', async () => {
  const bytes = Buffer.from('hello drive');
  const opened = await openSession('alice', { bytes });
  assert.equal(opened.status, 200);
  const location = opened.headers.get('location');
  assert.match(location, /upload_id=[A-Za-z0-9_-]{40,}/);
  const short = await fetch(location.replace(/upload_id=.*/, 'upload_id=guess'), {
    method: 'PUT',
    body: bytes,
  });
  assert.equal(short.status, 404);
  const longer = await openSession('alice', { bytes });
  const tooLong = await fetch(longer.headers.get('location'), {
    method: 'PUT',
    body: Buffer.concat([bytes, bytes]),
  }).catch(() => ({ status: 'cut' }));
  assert.ok(tooLong.status === 400 || tooLong.status === 'cut');
  const put = await fetch(location, { method: 'PUT', body: bytes });
  assert.equal(put.status, 200);
  const file = await put.json();
  assert.equal(file.name, 'note.txt');
  assert.match(file.webContentLink, new RegExp(`id=${file.id}`));
  const stored = server.drive.files.get(file.id);
  assert.deepEqual(
    [stored.owner, stored.readableByLink, stored.bytes.toString()],
    ['alice', false, 'hello drive'],
  );
  assert.equal((await fetch(location, { method: 'PUT', body: bytes })).status, 404);
});

test('over the account limit a session is refused with 403; about reports the stored usage', async () => {
  uploads.setLimit('karolina', 10);
  assert.equal((await openSession('karolina', { bytes: Buffer.alloc(11) })).status, 403);
  const ok = await openSession('karolina', { bytes: Buffer.alloc(10) });
  await fetch(ok.headers.get('location'), { method: 'PUT', body: Buffer.alloc(10) });
  const about = await (
    await fetch(api('/drive/v3/about?fields=storageQuota'), { headers: auth('karolina') })
  ).json();
  assert.deepEqual(about.storageQuota, { limit: '10', usage: '10' });
});

test('only the owner grants reading, with reader/anyone only', async () => {
  const file = server.drive.addFile({
    owner: 'alice',
    name: 'p',
    bytes: Buffer.from('x'),
    readableByLink: false,
  });
  assert.equal((await grant(tokens.bob, file.id)).status, 404);
  assert.equal(
    (await grant(tokens.alice, file.id, { role: 'writer', type: 'anyone' })).status,
    400,
  );
  assert.equal(file.readableByLink, false);
  assert.equal((await grant(tokens.alice, file.id)).status, 200);
  assert.equal(file.readableByLink, true);
});

test('CORS admits the upload headers and exposes Location', async () => {
  const pre = await fetch(api('/upload/drive/v3/files'), { method: 'OPTIONS' });
  assert.match(pre.headers.get('access-control-allow-methods'), /PUT/);
  assert.match(
    pre.headers.get('access-control-allow-headers'),
    /Authorization.*X-Upload-Content-Length/,
  );
  const opened = await openSession('alice', { bytes: Buffer.from('a') });
  assert.match(opened.headers.get('access-control-expose-headers'), /Location/);
});

test("cloud configs: identity from the session, guild shares only for own guilds, usedBytes the server's", async () => {
  const { guilds } = server.guilds.seed({
    guilds: [
      { name: 'Alice guild', owner: 'alice', members: ['alice', 'bob'] },
      { name: 'Bob guild', owner: 'bob', members: ['bob', 'alice'] },
    ],
  });
  const [own, foreign] = guilds;
  const alice = await sessionClient(server, 'alice');
  assert.deepEqual(alice.login.cloudConfig, { sharedWith: {}, sharedGuilds: {} });
  assert.ok(alice.login.driveQuota.limitBytes > 0);
  alice.socket.emit('update-cloud-config', {
    username: 'bob',
    cloudConfig: {
      sharedWith: {
        bob: { enabled: true, quotaBytes: 1000, maxFileSizeBytes: 100, usedBytes: -5 },
        alice: { enabled: true, quotaBytes: 5 },
        nobody: { enabled: true, quotaBytes: 5 },
      },
      sharedGuilds: {
        [own.id]: { enabled: true, quotaBytes: 500 },
        [foreign.id]: { enabled: true, quotaBytes: 500 },
      },
    },
  });
  await settled(alice);
  const stored = server.directory.users.get('alice').cloudConfig;
  assert.deepEqual(stored.sharedWith, {
    bob: { enabled: true, quotaBytes: 1000, maxFileSizeBytes: 100, usedBytes: 0 },
  });
  assert.deepEqual(Object.keys(stored.sharedGuilds), [own.id]);
  assert.equal(server.directory.users.get('bob').cloudConfig?.sharedWith?.bob, undefined);
  alice.socket.close();
});

test('a change naming its entries keeps the others, also from two connections at once; a whole configuration replaces', async () => {
  const GIB = 1024 ** 3;
  const [a, b, watcher] = await Promise.all(
    ['alice', 'alice', 'bob'].map((u) => sessionClient(server, u)),
  );
  const stale = { sharedWith: {}, sharedGuilds: {} };
  const lend = (client, name, quotaBytes) =>
    client.ack('update-cloud-config', {
      cloudConfig: stale,
      changed: { sharedWith: { [name]: { enabled: true, quotaBytes } } },
    });
  const seen = [];
  watcher.socket.on('global-room-update', (u) => seen.push(u.users.alice.cloudConfig));
  await Promise.all([lend(a, 'bob', 5 * GIB), lend(b, 'karolina', GIB)]);
  await settled(watcher);
  const quotas = (config) =>
    Object.fromEntries(Object.entries(config.sharedWith).map(([n, e]) => [n, e.quotaBytes]));
  assert.deepEqual(quotas(server.directory.users.get('alice').cloudConfig), {
    bob: 5 * GIB,
    karolina: GIB,
  });
  assert.deepEqual(quotas(seen.at(-1)), { bob: 5 * GIB, karolina: GIB });

  await a.ack('update-cloud-config', {
    cloudConfig: { sharedWith: { bob: { enabled: false, quotaBytes: 1 } } },
  });
  assert.deepEqual(quotas(server.directory.users.get('alice').cloudConfig), { bob: 1 });
  for (const c of [a, b, watcher]) c.socket.close();
});

test("lent uploads: checked by the borrower's session, public only for its opener, counted for the lender", async () => {
  uploads.setCloudConfig('alice', {
    sharedWith: { bob: { enabled: true, quotaBytes: 1000, maxFileSizeBytes: 100 } },
    sharedGuilds: {},
  });
  const bob = await sessionClient(server, 'bob');
  const karolina = await sessionClient(server, 'karolina');
  const ask = (client, size, target = { type: 'personal', id: 'alice' }) =>
    client.ack('request-upload-url', {
      targetCloud: target,
      fileMetadata: { name: 'f.bin', size, mimeType: 'application/octet-stream' },
    });
  const cases = [
    [karolina, 10, undefined, /nie udostępnia|wyłączone/],
    [bob, 101, undefined, /limit/],
    [bob, 10, { type: 'personal', id: 'bob' }, /nie udostępnia/],
    [bob, 10, { type: 'guild', id: 'nope', channelId: 'x' }, /nie istnieje/],
  ];
  for (const [client, size, target, error] of cases) {
    assert.match((await ask(client, size, target)).error, error);
  }
  const answer = await ask(bob, 40);
  assert.equal(answer.ownerUsername, 'alice');
  const put = await fetch(answer.uploadUrl, { method: 'PUT', body: Buffer.alloc(40, 1) });
  const file = await put.json();
  assert.equal(server.drive.files.get(file.id).owner, 'alice');
  assert.equal(server.directory.users.get('alice').cloudConfig.sharedWith.bob.usedBytes, 40);

  // The owner's token is good for this file's permission and nothing else.
  const other = server.drive.addFile({
    owner: 'alice',
    name: 'o',
    bytes: Buffer.from('o'),
    readableByLink: false,
  });
  assert.equal((await grant(answer.ownerAccessToken, other.id)).status, 401);
  const list = await fetch(api(`/drive/v3/files?q=${encodeURIComponent("name = 'Kolvane'")}`), {
    headers: { Authorization: `Bearer ${answer.ownerAccessToken}` },
  });
  assert.equal(list.status, 401);

  assert.match((await karolina.ack('make-file-public', { fileId: file.id })).error, /dostępu/);
  assert.equal(server.drive.files.get(file.id).readableByLink, false);
  assert.deepEqual(await bob.ack('make-file-public', { fileId: file.id }), {});
  assert.equal(server.drive.files.get(file.id).readableByLink, true);

  // Quota left: 1000 - 40 used.
  assert.match((await ask(bob, 100)).uploadUrl, /upload_id=/);
  uploads.setCloudConfig('alice', {
    sharedWith: { bob: { enabled: false, quotaBytes: 1000, maxFileSizeBytes: 100 } },
    sharedGuilds: {},
  });
  assert.match((await ask(bob, 10)).error, /wyłączone/);
  assert.equal(server.directory.users.get('alice').cloudConfig.sharedWith.bob.usedBytes, 40);
  bob.socket.close();
  karolina.socket.close();
});

test('an owner token lapses after its minutes', async () => {
  uploads.setCloudConfig('alice', {
    sharedWith: { bob: { enabled: true, quotaBytes: 1000 } },
    sharedGuilds: {},
  });
  const bob = await sessionClient(server, 'bob');
  const answer = await bob.ack('request-upload-url', {
    targetCloud: { type: 'personal', id: 'alice' },
    fileMetadata: { name: 'g', size: 1, mimeType: '' },
  });
  const file = await (
    await fetch(answer.uploadUrl, { method: 'PUT', body: Buffer.from('g') })
  ).json();
  uploads.ownerTokens.get(answer.ownerAccessToken).expires = Date.now() - 1;
  assert.equal((await grant(answer.ownerAccessToken, file.id)).status, 401);
  assert.ok(OWNER_TOKEN_MS <= 10 * 60 * 1000);
  bob.socket.close();
});

test("guild shares need membership and the guild's own channel", async () => {
  const { guilds } = server.guilds.seed({
    guilds: [{ name: 'Lending', owner: 'alice', members: ['alice', 'bob'] }],
  });
  const [guild] = guilds;
  uploads.setCloudConfig('alice', {
    sharedWith: {},
    sharedGuilds: { [guild.id]: { enabled: true, quotaBytes: 1000 } },
  });
  const channel = guild.channels.find((c) => c.type === 'text').id;
  const ask = (client, channelId) =>
    client.ack('request-upload-url', {
      targetCloud: { type: 'guild', id: guild.id, channelId },
      fileMetadata: { name: 'g', size: 1, mimeType: '' },
    });
  const bob = await sessionClient(server, 'bob');
  const karolina = await sessionClient(server, 'karolina');
  assert.match((await ask(karolina, channel)).error, /Nie należysz/);
  assert.match((await ask(bob, 'elsewhere')).error, /Kanał/);
  assert.equal((await ask(bob, channel)).ownerUsername, 'alice');
  bob.socket.close();
  karolina.socket.close();
});

test("personal-upload-done and request-drive-quota report what the drive holds, not the client's figure", async () => {
  const alice = await sessionClient(server, 'alice');
  const before = uploads.usageOf('alice');
  alice.socket.emit('personal-upload-done', { sizeBytes: 10 ** 12 });
  const update = await alice.next('global-room-update');
  assert.equal(update.users.alice.driveQuota.usageBytes, before);
  alice.socket.emit('request-drive-quota');
  const again = await alice.next('global-room-update');
  assert.equal(again.users.alice.driveQuota.usageBytes, before);
  alice.socket.close();
});
