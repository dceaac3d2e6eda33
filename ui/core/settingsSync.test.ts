// The synced settings between clients of one user, with an in-memory server that stores a
// record and hands it to the user's other clients, as the chat server does.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { readRecord, SYNCED_FIELDS, DEVICE_FIELDS, type SyncedValues } from './settingsRecords';
import {
  SETTINGS_SEND_DELAY_MS,
  SettingsSync,
  storedPreferences,
  togglePinned,
} from './settingsSync';
import { PerUserKeys } from '../resources/storageKeys';
import { SYNCED_DEFAULTS } from './testing/syncedDefaults';

const DEFAULTS = SYNCED_DEFAULTS;

interface Client {
  name: string;
  values: SyncedValues;
  identified: boolean;
  sync: SettingsSync;
  change(patch: Partial<SyncedValues>): void;
  signIn(): void;
}

function world() {
  const server = { record: {} as Partial<SyncedValues>, sends: [] as string[] };
  const clients: Client[] = [];
  const deliver = (from: Client, record: SyncedValues) => {
    for (const other of clients) {
      if (other === from || !other.identified) continue;
      const apply = other.sync.receive(record, other.values);
      other.values = { ...other.values, ...apply };
      other.sync.update(other.values);
    }
  };
  function client(name: string): Client {
    const c: Client = {
      name,
      values: { ...DEFAULTS },
      identified: false,
      sync: new SettingsSync({
        send: (values) => {
          server.sends.push(name);
          server.record = { ...values };
          deliver(c, values);
        },
        canSend: () => c.identified,
      }),
      change(patch) {
        c.values = { ...c.values, ...patch };
        c.sync.update(c.values);
      },
      signIn() {
        c.identified = true;
        c.values = { ...c.values, ...c.sync.receive(server.record, c.values) };
        c.sync.signedIn(c.values);
      },
    };
    clients.push(c);
    return c;
  }
  return { server, client };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** One client signed in against a server that holds the defaults. */
function oneClient() {
  const w = world();
  w.server.record = { ...DEFAULTS };
  const a = w.client('a');
  a.signIn();
  return { server: w.server, a };
}

describe('outgoing', () => {
  test('three changes 1 s apart send one record, 2 s after the last', () => {
    const { server, a } = oneClient();
    for (const width of [250, 260, 270]) {
      a.change({ channelsWidth: width });
      vi.advanceTimersByTime(1000);
    }
    expect(server.sends).toEqual([]);
    vi.advanceTimersByTime(SETTINGS_SEND_DELAY_MS - 1000);
    expect(server.sends).toEqual(['a']);
    expect(server.record.channelsWidth).toBe(270);
  });

  test('a change undone within the delay sends nothing', () => {
    const { server, a } = oneClient();
    a.change({ autoBuffer: false });
    a.change({ autoBuffer: true });
    vi.advanceTimersByTime(60_000);
    expect(server.sends).toEqual([]);
  });

  test('the first sign-in sends the full record once when the server lacks fields', () => {
    const { server, client } = world();
    server.record = { autoBuffer: false };
    const a = client('a');
    a.signIn();
    expect(a.values.autoBuffer).toBe(false);
    vi.advanceTimersByTime(60_000);
    expect(server.sends).toEqual(['a']);
    expect(server.record).toEqual({ ...DEFAULTS, autoBuffer: false });
  });
});

/** Two clients of one user signed in against a server that holds the defaults. */
function twoClients() {
  const w = world();
  w.server.record = { ...DEFAULTS };
  const a = w.client('a');
  const b = w.client('b');
  a.signIn();
  b.signIn();
  return { ...w, a, b };
}

describe('between two clients of one user', () => {
  test('a switch reaches the other client and never comes back', () => {
    const { server, a, b } = twoClients();
    a.change({ hiresThumbnails: false, pinnedDMs: ['bob'] });
    vi.advanceTimersByTime(SETTINGS_SEND_DELAY_MS);
    expect(b.values).toMatchObject({ hiresThumbnails: false, pinnedDMs: ['bob'] });
    vi.advanceTimersByTime(15_000);
    expect(server.sends).toEqual(['a']);
  });

  test('changes 1 s apart on both clients both survive', () => {
    const { server, a, b } = twoClients();
    a.change({ autoBuffer: false });
    vi.advanceTimersByTime(1000);
    b.change({ playbackVolume: 150 });
    vi.advanceTimersByTime(15_000);
    for (const c of [a, b])
      expect(c.values).toMatchObject({ autoBuffer: false, playbackVolume: 150 });
    expect(server.record).toMatchObject({ autoBuffer: false, playbackVolume: 150 });
    expect(server.sends).toEqual(['a', 'b']);
  });

  test('maps equal in another key order are no change', () => {
    const { server, a, b } = twoClients();
    a.change({ targetCloudGuilds: { g1: 'personal', g2: 'user_bob' } });
    vi.advanceTimersByTime(SETTINGS_SEND_DELAY_MS);
    b.values = { ...b.values, targetCloudGuilds: { g2: 'user_bob', g1: 'personal' } };
    b.sync.update(b.values);
    vi.advanceTimersByTime(15_000);
    expect(server.sends).toEqual(['a']);
  });
});

describe('while the session is not identified', () => {
  test('a change is held, survives the older sign-in answer and goes once it is merged', () => {
    const { a, b, ...w } = twoClients();
    a.identified = false; // the connection dropped
    a.change({ autoBuffer: false });
    vi.advanceTimersByTime(10_000);
    expect(w.server.sends).toEqual([]);
    b.change({ channelsWidth: 300 });
    vi.advanceTimersByTime(SETTINGS_SEND_DELAY_MS);
    expect(w.server.sends).toEqual(['b']);

    a.signIn(); // its answer carries autoBuffer true, from before the change
    expect(w.server.sends).toEqual(['b', 'a']);
    expect(w.server.record).toMatchObject({ autoBuffer: false, channelsWidth: 300 });
    expect(b.values).toMatchObject({ autoBuffer: false, channelsWidth: 300 });
  });
});

describe('at unload', () => {
  test('a pending record goes at once; with nothing pending nothing goes', () => {
    const { server, a } = oneClient();
    a.sync.flush();
    expect(server.sends).toEqual([]);
    a.change({ isAutocorrectEnabled: false });
    a.sync.flush();
    expect(server.sends).toEqual(['a']);
    vi.advanceTimersByTime(60_000);
    expect(server.sends).toEqual(['a']);
  });
});

describe('incoming records', () => {
  test('fields of a wrong type are dropped and numbers brought into range', () => {
    const record = {
      pinnedDMs: ['bob', 3],
      isAutocorrectEnabled: 'no',
      animateChatGifs: false,
      channelsWidth: 9000,
      autoBuffer: null,
      playbackVolume: 10_000,
      targetCloudDM: 5,
      targetCloudGuilds: { g: 1 },
      hiresThumbnails: false,
      extra: true,
    };
    expect(readRecord(record, SYNCED_FIELDS)).toEqual({
      animateChatGifs: false,
      channelsWidth: 400,
      playbackVolume: 200,
      hiresThumbnails: false,
    });
    const cases: [unknown, unknown][] = [
      [{ channelsWidth: 10 }, { channelsWidth: 150 }],
      [{ channelsWidth: Number.NaN }, {}],
      [{ playbackVolume: -Infinity }, {}],
      [['pinnedDMs'], {}],
      ['{"autoBuffer":false}', {}],
      [null, {}],
    ];
    for (const [input, expected] of cases)
      expect(readRecord(input, SYNCED_FIELDS)).toEqual(expected);
    expect(
      readRecord(
        { micVolume: 150, sensitivityThreshold: -500, playbackVolume: -3, echoCancellation: 1 },
        DEVICE_FIELDS,
      ),
    ).toEqual({ micVolume: 100, sensitivityThreshold: -100, playbackVolume: 0 });
    expect(readRecord({ sensitivityThreshold: 20 }, DEVICE_FIELDS)).toEqual({
      sensitivityThreshold: 0,
    });
  });

  test('a record without pinnedDMs keeps the pinned list', () => {
    const sync = new SettingsSync({ send: () => {}, canSend: () => true });
    const local = { ...DEFAULTS, pinnedDMs: ['bob'] };
    expect(sync.receive({ channelsWidth: 300 }, local)).toEqual({ channelsWidth: 300 });
  });
});

describe('stored preferences at sign-in', () => {
  const u = 'alice';
  test.each([
    [
      'apply where the server lacks the field',
      { [PerUserKeys.pinnedDms(u)]: '["bob"]', [PerUserKeys.autocorrect(u)]: 'false' },
      {},
      {
        pinnedDMs: ['bob'],
        isAutocorrectEnabled: false,
        animateChatGifs: true,
        animateGuildGifs: true,
      },
    ],
    [
      'never over what the server has',
      {
        [PerUserKeys.pinnedDms(u)]: '["bob"]',
        [PerUserKeys.autocorrect(u)]: 'false',
        [PerUserKeys.animateChatGifs(u)]: 'false',
      },
      { pinnedDMs: [], isAutocorrectEnabled: true, animateChatGifs: true, animateGuildGifs: false },
      {},
    ],
    [
      'an absent animation key reads as on, "false" as off',
      { [PerUserKeys.animateGuildGifs(u)]: 'false' },
      {},
      { animateChatGifs: true, animateGuildGifs: false },
    ],
  ])('%s', (_name, stored, server, expected) => {
    const storage = { getItem: (k: string) => (stored as Record<string, string>)[k] ?? null };
    expect(storedPreferences(storage, u, server).settings).toEqual(expected);
  });

  test('an unreadable pinned list is logged and ignored; the microphone volume is read as a whole number', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const values: Record<string, string> = {
      [PerUserKeys.pinnedDms(u)]: '{not json',
      [PerUserKeys.micVolume(u)]: '80',
    };
    const read = storedPreferences({ getItem: (k) => values[k] ?? null }, u, {});
    expect(read.settings.pinnedDMs).toBeUndefined();
    expect(read.micVolume).toBe(80);
    expect(error).toHaveBeenCalledWith('Błąd parsowania przypięć:', expect.anything());
    values[PerUserKeys.pinnedDms(u)] = '{"a":1}';
    values[PerUserKeys.micVolume(u)] = 'loud';
    const again = storedPreferences({ getItem: (k) => values[k] ?? null }, u, {});
    expect([again.settings.pinnedDMs, again.micVolume]).toEqual([undefined, undefined]);
    error.mockRestore();
  });
});

test('pinning appends at the end, unpinning removes', () => {
  expect(togglePinned(['a', 'b'], 'c')).toEqual(['a', 'b', 'c']);
  expect(togglePinned(['a', 'b', 'c'], 'b')).toEqual(['a', 'c']);
});
