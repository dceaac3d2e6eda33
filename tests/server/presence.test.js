// Checks of the stand-in's presence, nickname, settings and Drive token events: identity from the
// session only, what others see of a status, settings never echoed nor in the directory.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { DEFAULT_DRIVE_LIMIT_BYTES } from './driveUploads.js';
import { startStandIn } from './server.js';
import { connect, sessionClient, settled } from './testClients.js';

let server;
const open = [];
before(async () => {
  server = await startStandIn();
});
afterEach(() => {
  for (const c of open.splice(0)) c.socket.close();
});
after(() => server.close());

async function signIn(username, extra) {
  const c = await sessionClient(server, username, extra);
  open.push(c);
  return c;
}

/** Collects every event of one name that a client receives from now on. */
function collect(client, event) {
  const seen = [];
  client.socket.on(event, (payload) => seen.push(payload));
  return seen;
}

/** The next global-room-update whose entry for `username` passes `check`. */
function entryOf(client, username, check) {
  return new Promise((resolve) => {
    const listener = (update) => {
      const entry = update.users?.[username];
      if (entry && check(entry)) {
        client.socket.off('global-room-update', listener);
        resolve(entry);
      }
    };
    client.socket.on('global-room-update', listener);
  });
}

/** Closes every connection of a user and waits until the directory shows him offline. */
async function signOutEverywhere(username, watcher) {
  const gone = entryOf(watcher, username, (e) => e.status === 'offline');
  for (const c of open.filter((c) => c.login.username === username)) c.socket.close();
  await gone;
}

describe('presence', () => {
  test('status and text reach others; the text is cut to 32 characters without splitting one', async () => {
    const alice = await signIn('alice');
    const bob = await signIn('bob');
    const text = `${'x'.repeat(31)}👩‍👩‍👧‍👦tail`;
    const seen = entryOf(bob, 'alice', (e) => e.status === 'dnd');
    alice.socket.emit('update-status', { status: 'dnd', customText: text });
    assert.deepEqual(
      { status: (await seen).status, customText: (await seen).customText },
      { status: 'dnd', customText: `${'x'.repeat(31)}👩‍👩‍👧‍👦` },
    );
  });

  test('the choice outlives the last connection: others see offline, the next sign-in gets it back', async () => {
    const karolina = await signIn('karolina');
    const bob = await signIn('bob');
    karolina.socket.emit('update-status', { status: 'dnd', customText: 'busy' });
    await entryOf(bob, 'karolina', (e) => e.status === 'dnd');
    await signOutEverywhere('karolina', bob);
    assert.equal(server.directory.users.get('karolina').status, 'offline');

    const back = await signIn('karolina');
    assert.deepEqual([back.login.status, back.login.customText], ['dnd', 'busy']);
    assert.equal(server.directory.users.get('karolina').status, 'dnd');
    back.socket.emit('update-status', { status: 'online', customText: '' });
    await settled(back);
  });

  test('away only while every connection idles under online', async () => {
    const first = await signIn('alice');
    const second = await signIn('alice');
    const bob = await signIn('bob');
    first.socket.emit('update-status', { status: 'online', customText: '' });
    await settled(first);
    const shown = () => server.directory.users.get('alice').status;

    const steps = [
      [first, true, 'online'],
      [second, true, 'away'],
      [second, 'yes', 'away'], // not a bool: ignored
      [first, false, 'online'],
      [first, true, 'away'],
    ];
    for (const [client, idle, expected] of steps) {
      client.socket.emit('update-afk', idle);
      await settled(client);
      assert.equal(shown(), expected, `update-afk ${idle}`);
    }
    const wentAway = entryOf(bob, 'alice', (e) => e.status === 'dnd');
    first.socket.emit('update-status', { status: 'dnd', customText: '' });
    await wentAway;
    second.socket.close();
    await settled(first);
    assert.equal(shown(), 'dnd', 'an idle dnd user stays dnd');
    first.socket.emit('update-status', { status: 'online', customText: '' });
    await settled(first);
  });

  test('the chosen status reaches the user’s other connections in his own entry only', async () => {
    const first = await signIn('alice');
    const second = await signIn('alice');
    const bob = await signIn('bob');
    first.socket.emit('update-status', { status: 'online', customText: '' });
    for (const c of [first, second]) c.socket.emit('update-afk', true);
    await Promise.all([settled(first), settled(second)]);
    assert.equal(server.directory.users.get('alice').status, 'away');

    // Away chosen while idle shows no change to others; the other connection still hears of it.
    const heard = entryOf(second, 'alice', (e) => e.manualStatus === 'away');
    const byBob = collect(bob, 'global-room-update');
    first.socket.emit('update-status', { status: 'away', customText: '' });
    assert.equal((await heard).status, 'away');
    await settled(bob);
    assert.ok(byBob.every((u) => !('manualStatus' in u.users.alice)));
    for (const c of [first, second]) c.socket.emit('update-afk', false);
    first.socket.emit('update-status', { status: 'online', customText: '' });
    await settled(first);
  });

  test('a browser sign-in carries the stored status; a bad one keeps the choice', async () => {
    const c = await signIn('bob', {});
    c.socket.emit('update-status', { status: 'away', customText: 'lunch' });
    await settled(c);
    const cases = [
      [{ status: 'nonsense' }, 'away'],
      [{ status: 'online' }, 'online'],
    ];
    for (const [fields, expected] of cases) {
      const user = server.directory.users.get('bob');
      const credential = server.google.issueIdToken(
        server.directory.accountByUsername(user.username),
        server.url,
      );
      const other = connect(server);
      open.push(other);
      other.socket.emit('google-login', { credential, roomId: 'Ogólny', ...fields });
      const login = await other.next('login-success');
      assert.equal(login.status, expected);
      assert.equal(login.customText, 'lunch');
    }
  });
});

describe('identity comes from the session', () => {
  test('a payload naming another user changes only the sender; an anonymous socket changes nothing', async () => {
    const alice = await signIn('alice');
    const stranger = connect(server);
    open.push(stranger);
    const bob = server.directory.users.get('bob');
    const before = { nickname: bob.nickname, customText: bob.customText };
    const answers = collect(stranger, 'drive-token-update');
    const devices = collect(stranger, 'device-settings:update');

    stranger.socket.emit('update-status', {
      status: 'dnd',
      customText: 'anon',
      username: 'bob',
    });
    stranger.socket.emit('update-nickname', { nickname: 'Hijacked', username: 'bob' });
    stranger.socket.emit('update-settings', { settings: { autoBuffer: true }, username: 'bob' });
    stranger.socket.emit('refresh-drive-token');
    stranger.socket.emit('device-settings:get', { deviceId: 'd' });
    alice.socket.emit('update-nickname', { nickname: 'Ala', username: 'bob' });
    alice.socket.emit('update-status', { status: 'online', customText: 'mine', username: 'bob' });
    await settled(alice);
    assert.deepEqual(await stranger.ack('fetch-messages-meta', {}), {});

    assert.deepEqual({ nickname: bob.nickname, customText: bob.customText }, before);
    assert.equal(server.directory.users.get('alice').nickname, 'Ala');
    assert.equal(server.directory.users.get('alice').customText, 'mine');
    assert.equal(server.presence.settings.get('bob'), undefined);
    assert.deepEqual([answers, devices], [[], []]);
  });
});

describe('nickname', () => {
  const cases = [
    ['ab', false],
    ['abc', true],
    ['  ab  ', false],
    ['x'.repeat(24), true],
    ['x'.repeat(25), false],
    ['👩‍👩‍👧‍👦👩‍👩‍👧‍👦', false],
    ['😀😀😀', true],
    ['ą'.repeat(24), true],
    [`abc${'\u0301'.repeat(8)}`, true],
    [`abc${'\u0301'.repeat(9)}`, false],
    [`abc${'\u0301'.repeat(5000)}`, false],
    [`ab${'\u200D'.repeat(100)}c`, false],
    ['bob\u202Eecila', false],
    ['\u2067bob\u2069', false],
    ['Ala\nNowak', false],
    [42, false],
    // A word keeps to one script: no Cyrillic, Greek or Armenian letter passes for a Latin one.
    ['\u0410lice Nowak', false],
    ['Alice N\u03BFwak', false],
    ['\u0430lice', false],
    ['N\u0585wak', false],
    ['\u0410\u043B\u0438\u0441\u0430 Nowak', true],
    ['東京Tokyo', true],
    ['Zoë Łukasz', true],
  ];
  test('3 to 24 characters are taken and broadcast, anything else is ignored', async () => {
    const c = await signIn('karolina');
    const watcher = await signIn('bob');
    for (const [nickname, taken] of cases) {
      const base = `base${Math.random().toString(36).slice(2, 8)}`;
      c.socket.emit('update-nickname', { nickname: base });
      await entryOf(watcher, 'karolina', (e) => e.nickname === base);
      c.socket.emit('update-nickname', { nickname });
      await settled(c);
      assert.equal(
        server.directory.users.get('karolina').nickname,
        taken ? String(nickname).trim() : base,
        JSON.stringify(nickname),
      );
    }
  });
});

describe('synced settings', () => {
  test('a change reaches the user’s other connections only, never the sender or another user', async () => {
    const first = await signIn('alice');
    const second = await signIn('alice');
    const bob = await signIn('bob');
    const got = [first, second, bob].map((c) => collect(c, 'settings-updated'));
    const arrived = second.next('settings-updated');

    first.socket.emit('update-settings', {
      settings: { channelsWidth: 300, pinnedDMs: ['bob'], autoBuffer: true },
    });
    assert.deepEqual(await arrived, {
      channelsWidth: 300,
      pinnedDMs: ['bob'],
      autoBuffer: true,
      username: 'alice',
    });
    // The same record again is no change: nobody hears of it.
    first.socket.emit('update-settings', { settings: { channelsWidth: 300 } });
    await Promise.all([settled(first), settled(second), settled(bob)]);
    assert.deepEqual(
      got.map((list) => list.length),
      [0, 1, 0],
    );
    const again = await signIn('alice');
    assert.deepEqual(again.login.settings, {
      channelsWidth: 300,
      pinnedDMs: ['bob'],
      autoBuffer: true,
    });
  });

  test('fields of a wrong type are dropped, an oversized record is refused', async () => {
    const c = await signIn('karolina');
    const records = [
      {
        channelsWidth: '300',
        playbackVolume: Infinity,
        pinnedDMs: ['bob', 7],
        isAutocorrectEnabled: 'yes',
        targetCloudGuilds: { g: 1 },
        hiresThumbnails: false,
        targetCloudDM: 'personal',
        somethingElse: true,
      },
      { autoBuffer: true, pinnedDMs: ['x'.repeat(70 * 1024)] },
      ['not', 'a', 'record'],
    ];
    for (const settings of records) c.socket.emit('update-settings', { settings });
    await settled(c);
    assert.deepEqual(server.presence.settings.get('karolina'), {
      hiresThumbnails: false,
      targetCloudDM: 'personal',
    });
  });

  test('neither synced nor device settings ever appear in the directory', async () => {
    const c = await signIn('bob');
    const marker = 'marker-7f3a';
    c.socket.emit('update-settings', { settings: { targetCloudDM: marker } });
    c.socket.emit('device-settings:save', { deviceId: marker, settings: { micVolume: 42 } });
    await settled(c);
    const next = c.next('global-room-update');
    c.socket.emit('request-room-state');
    const update = JSON.stringify(await next);
    assert.ok(!update.includes(marker));
    assert.ok(!update.includes('micVolume'));
  });
});

describe('device settings', () => {
  test('kept per user and device id, answered to the asker only ({} when none)', async () => {
    const alice = await signIn('alice');
    const other = await signIn('alice');
    const bob = await signIn('bob');
    const elsewhere = collect(other, 'device-settings:update');
    const ask = async (client, deviceId) => {
      const answer = client.next('device-settings:update');
      client.socket.emit('device-settings:get', { deviceId });
      return answer;
    };
    assert.deepEqual(await ask(alice, 'pc-1'), {});
    alice.socket.emit('device-settings:save', {
      deviceId: 'pc-1',
      settings: { micVolume: 80, echoCancellation: false, sensitivityThreshold: 'loud' },
    });
    alice.socket.emit('device-settings:save', {
      deviceId: 'pc-1',
      settings: { playbackVolume: 150 },
    });
    alice.socket.emit('device-settings:save', { deviceId: '', settings: { micVolume: 1 } });
    assert.deepEqual(await ask(alice, 'pc-1'), {
      micVolume: 80,
      echoCancellation: false,
      playbackVolume: 150,
    });
    assert.deepEqual(await ask(alice, 'laptop'), {});
    assert.deepEqual(await ask(bob, 'pc-1'), {});
    await settled(other);
    assert.deepEqual(elsewhere, []);
  });
});

describe('drive token and quota', () => {
  test('refresh-drive-token answers the asker with a new token of his own', async () => {
    const alice = await signIn('alice');
    const other = await signIn('alice');
    const elsewhere = collect(other, 'drive-token-update');
    const answer = alice.next('drive-token-update');
    alice.socket.emit('refresh-drive-token', { username: 'bob' });
    const { accessToken } = await answer;
    assert.match(accessToken, /^[0-9a-f]{64}$/);
    assert.notEqual(accessToken, alice.login.accessToken);
    assert.equal(server.directory.accessTokens.get(accessToken), 'alice');
    await settled(other);
    assert.deepEqual(elsewhere, []);
  });

  test('the test switch answers drive-token-error instead', async (t) => {
    t.after(() => {
      server.presence.driveTokenError = null;
    });
    const c = await signIn('bob');
    server.presence.driveTokenError = 'invalid_grant';
    const answer = c.next('drive-token-error');
    c.socket.emit('refresh-drive-token');
    assert.deepEqual(await answer, { error: 'invalid_grant' });
  });

  test('request-drive-quota puts the quota, 15 GiB by default, in the user’s entry', async () => {
    const c = await signIn('karolina');
    const entry = entryOf(c, 'karolina', (e) => e.driveQuota);
    c.socket.emit('request-drive-quota');
    assert.deepEqual((await entry).driveQuota, {
      usageBytes: 0,
      limitBytes: DEFAULT_DRIVE_LIMIT_BYTES,
    });
    assert.equal(DEFAULT_DRIVE_LIMIT_BYTES, 16106127360);
  });
});
