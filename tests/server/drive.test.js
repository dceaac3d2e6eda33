// Checks of the Drive stand-in: who may read what comes from the access token alone, ranges,
// the public paths, the plain-browser /media path, token expiry, the offline switch.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { io } from 'socket.io-client';
import { DRIVE_STAND_IN_API_KEY, GeneratedBytes, MEDIA_RANGE_BYTES } from './drive.js';
import { startStandIn } from './server.js';

let server;
let drive;
let priv; // alice's, not readable by link
let shared; // alice's, readable by link
let big; // larger than one media range
const tokens = {};

before(async () => {
  server = await startStandIn();
  drive = server.drive;
  priv = drive.addFile({
    owner: 'alice',
    name: 'private.png',
    mimeType: 'image/png',
    bytes: Buffer.from('0123456789'),
    readableByLink: false,
  });
  shared = drive.addFile({
    owner: 'alice',
    name: 'shared.webm',
    mimeType: 'video/webm',
    bytes: Buffer.from('abcdefghijklmnopqrstuvwxyz'),
  });
  big = drive.addFile({
    owner: 'bob',
    name: 'big.bin',
    bytes: Buffer.alloc(MEDIA_RANGE_BYTES + 1000, 7),
  });
  for (const name of ['alice', 'bob']) tokens[name] = server.directory.issueAccessToken(name);
});
after(() => server.close());

const api = (id, query = 'alt=media&acknowledgeAbuse=true&supportsAllDrives=true') =>
  `${server.url}/drive/v3/files/${id}?${query}`;
const get = (url, headers = {}) => fetch(url, { headers });
const auth = (name, extra = {}) => ({ Authorization: `Bearer ${tokens[name]}`, ...extra });

test('files get Drive-shaped ids and links on the web host that carry the id', () => {
  assert.match(priv.id, /^1[A-Za-z0-9_-]{32}$/);
  assert.equal(drive.linkFor(priv.id), `${server.url}/uc?export=download&id=${priv.id}`);
});

test('alt=media answers by the token holder only, whatever the query names', async () => {
  const cases = [
    ['owner reads his private file', api(priv.id), auth('alice'), 200, '0123456789'],
    [
      'another user is told it does not exist, even naming the owner',
      api(priv.id, 'alt=media&cloudOwner=alice&owner=alice'),
      auth('bob'),
      404,
    ],
    ['a file readable by link', api(shared.id), auth('bob'), 200, 'abcdefghijklmnopqrstuvwxyz'],
    ['an unknown file', api('1nope'), auth('alice'), 404],
    ['a token never issued', api(priv.id), { Authorization: 'Bearer forged' }, 401],
    ['no credential at all', api(priv.id), {}, 403],
    [
      'the public key on a shared file',
      api(shared.id, `alt=media&key=${DRIVE_STAND_IN_API_KEY}`),
      {},
      200,
    ],
    [
      'the public key on a private file',
      api(priv.id, `alt=media&key=${DRIVE_STAND_IN_API_KEY}`),
      {},
      404,
    ],
    ['a wrong key', api(shared.id, 'alt=media&key=wrong'), {}, 400],
    ['the empty key', api(shared.id, 'alt=media&key='), {}, 400],
    ['metadata is not served', api(shared.id, 'fields=name'), auth('alice'), 400],
  ];
  for (const [what, url, headers, status, body] of cases) {
    const res = await get(url, headers);
    assert.equal(res.status, status, what);
    const text = await res.text();
    if (body !== undefined) assert.equal(text, body, what);
  }
});

test('ranges answer 206 with Content-Range, and an impossible range 416', async () => {
  const cases = [
    ['bytes=2-5', 206, 'cdef', 'bytes 2-5/26'],
    ['bytes=20-', 206, 'uvwxyz', 'bytes 20-25/26'],
    ['bytes=-3', 206, 'xyz', 'bytes 23-25/26'],
    ['bytes=0-999', 206, 'abcdefghijklmnopqrstuvwxyz', 'bytes 0-25/26'],
    ['bytes=26-', 416, '', 'bytes */26'],
  ];
  for (const [range, status, body, contentRange] of cases) {
    const res = await get(api(shared.id), auth('bob', { Range: range }));
    assert.equal(res.status, status, range);
    assert.equal(res.headers.get('content-range'), contentRange, range);
    assert.equal(await res.text(), body, range);
  }
});

test('a generated file answers ranges and its whole body as if it were held', async () => {
  const size = 5 * 1024 * 1024 + 3;
  const file = drive.addFile({
    owner: 'bob',
    name: 'big.txt',
    bytes: new GeneratedBytes(size, 'abc\n'),
  });
  const ranged = await get(api(file.id), auth('bob', { Range: 'bytes=6-13' }));
  assert.equal(ranged.headers.get('content-range'), `bytes 6-13/${size}`);
  assert.equal(await ranged.text(), 'c\nabc\nab');
  const whole = Buffer.from(await (await get(api(file.id), auth('bob'))).arrayBuffer());
  assert.equal(whole.length, size);
  assert.ok(whole.equals(Buffer.alloc(size, 'abc\n')));
  assert.deepEqual(
    drive.requestsFor(file.id).map((r) => [r.range, r.bytes]),
    [
      ['bytes=6-13', 8],
      [null, size],
    ],
  );
});

test('the image host and the download page serve only files readable by link', async () => {
  const image = await get(`${server.url}/d/${shared.id}=s0`, { Range: 'bytes=0-2' });
  assert.equal(image.status, 206);
  assert.equal(await image.text(), 'abc');
  assert.equal((await get(`${server.url}/d/${priv.id}=s0`)).status, 404);

  const file = await get(`${drive.linkFor(shared.id)}&confirm=t`);
  assert.equal(file.status, 200);
  assert.match(file.headers.get('content-disposition'), /shared\.webm/);
  assert.equal(await file.text(), 'abcdefghijklmnopqrstuvwxyz');

  // The host's download-page fallback gives up on a page without a way on.
  const page = await get(`${drive.linkFor(priv.id)}&confirm=t`);
  assert.equal(page.status, 403);
  assert.match(page.headers.get('content-type'), /^text\/html/);
  const html = await page.text();
  for (const mark of ['confirm=', 'uc-error-subcaption', 'downloadUrl', 'download-form', 'uuid']) {
    assert.ok(!html.includes(mark), mark);
  }
});

test('/media answers as the host does: 3 MiB per range, 404 without a valid token', async () => {
  const media = (id, token) =>
    `${server.url}/media?fileId=${encodeURIComponent(id)}&token=${encodeURIComponent(token)}`;
  const head = await get(media(big.id, tokens.bob), { Range: 'bytes=0-' });
  assert.equal(head.status, 206);
  assert.equal(
    head.headers.get('content-range'),
    `bytes 0-${MEDIA_RANGE_BYTES - 1}/${MEDIA_RANGE_BYTES + 1000}`,
  );
  assert.equal((await head.arrayBuffer()).byteLength, MEDIA_RANGE_BYTES);
  assert.equal(head.headers.get('access-control-allow-origin'), '*');

  const whole = await get(media(shared.id, tokens.bob));
  assert.equal(whole.status, 200);
  assert.equal(await whole.text(), 'abcdefghijklmnopqrstuvwxyz');

  for (const [what, url] of [
    ['no token', media(shared.id, '')],
    ['a forged token', media(shared.id, 'forged')],
    ["another user's private file", media(priv.id, tokens.bob)],
  ]) {
    assert.equal((await get(url)).status, 404, what);
  }
});

test('the request log names kind, file, range, user and status', async () => {
  const before = drive.requests.length;
  await (await get(api(shared.id), auth('bob', { Range: 'bytes=1-2' }))).text();
  await (await get(api(priv.id), auth('bob'))).text();
  assert.deepEqual(
    drive.requests.slice(before).map(({ kind, id, range, user, status }) => ({
      kind,
      id,
      range,
      user,
      status,
    })),
    [
      { kind: 'api', id: shared.id, range: 'bytes=1-2', user: 'bob', status: 206 },
      { kind: 'api', id: priv.id, range: null, user: 'bob', status: 404 },
    ],
  );
  assert.equal(drive.requestsFor(priv.id, 'api').at(-1).status, 404);
});

test('expiring a token answers it 401 and pushes its successor to the user', async () => {
  const socket = io(server.url, { auth: { token: '', accessToken: '' }, forceNew: true });
  try {
    socket.emit('session-login', { token: server.directory.issueSessionToken('alice') });
    await new Promise((resolve) => socket.once('login-success', resolve));
    const pushed = new Promise((resolve) => socket.once('drive-token-update', resolve));
    const old = tokens.alice;
    const fresh = drive.expireToken('alice');
    assert.deepEqual(await pushed, { accessToken: fresh });
    assert.equal((await get(api(priv.id), { Authorization: `Bearer ${old}` })).status, 401);
    tokens.alice = fresh;
    assert.equal((await get(api(priv.id), auth('alice'))).status, 200);
  } finally {
    socket.close();
  }
});

test('slow bodies arrive whole, held ones once released; the offline switch drops connections', async () => {
  drive.slow = { chunkBytes: 5, delayMs: 5 };
  try {
    assert.equal(
      await (await get(api(shared.id), auth('bob'))).text(),
      'abcdefghijklmnopqrstuvwxyz',
    );
  } finally {
    drive.slow = null;
  }
  let release;
  drive.hold = new Promise((resolve) => (release = resolve));
  let answered = false;
  const held = get(api(shared.id), auth('bob')).then((res) => {
    answered = true;
    return res.text();
  });
  const logged = drive.requests.length;
  while (drive.requests.length === logged) await new Promise((resolve) => setImmediate(resolve));
  assert.equal(answered, false, 'a held answer waits');
  drive.hold = null;
  release();
  assert.equal(await held, 'abcdefghijklmnopqrstuvwxyz');
  drive.offline = true;
  try {
    await assert.rejects(get(api(shared.id), auth('bob')));
    await assert.rejects(get(`${server.url}/d/${shared.id}=s0`));
    assert.deepEqual(
      drive.requests.slice(-2).map((r) => [r.kind, r.id, r.status]),
      [
        ['api', shared.id, 0],
        ['image', shared.id, 0],
      ],
    );
  } finally {
    drive.offline = false;
  }
  assert.equal((await get(`${server.url}/d/${shared.id}=s0`)).status, 200);
});
