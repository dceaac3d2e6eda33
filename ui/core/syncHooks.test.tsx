// The root's presence, settings, device and Drive hooks, composed as the root composes them,
// against the real stand-in chat server on a free port.
import { act, render } from '@testing-library/react';
import { useEffect, useRef, useState } from 'react';
import { io as connectRaw, type Socket } from 'socket.io-client';
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import type { ReceivedEvent, StandIn } from '../../tests/server/server.js';
import { startStandIn } from '../../tests/server/server.js';
import type { ChatUser, GlobalRoomUpdate } from './records';
import { resetSettingsForTests } from './settings';
import { PerUserKeys, StorageKeys } from '../resources/storageKeys';
import { SYNCED_DEFAULTS } from './testing/syncedDefaults';

type Modules = {
  session: typeof import('./session');
  sockets: typeof import('./socket');
  stores: typeof import('./store');
  scrambled: typeof import('./scrambledStorage');
  presence: typeof import('./usePresence');
  settings: typeof import('./useSettingsSync');
  device: typeof import('./useDeviceSettings');
  drive: typeof import('./useDriveToken');
};

let server: StandIn;
let m: Modules;
const cleanups: (() => void)[] = [];
const WAIT = { timeout: 8000, interval: 20 };

beforeAll(async () => {
  vi.setConfig({ testTimeout: 20000 });
  server = await startStandIn();
  window.__KOLVANE_SETTINGS__ = { chatServerUrl: server.url };
  resetSettingsForTests();
  const [session, sockets, stores, scrambled, presence, settings, device, drive] =
    await Promise.all([
      import('./session'),
      import('./socket'),
      import('./store'),
      import('./scrambledStorage'),
      import('./usePresence'),
      import('./useSettingsSync'),
      import('./useDeviceSettings'),
      import('./useDriveToken'),
    ]);
  m = { session, sockets, stores, scrambled, presence, settings, device, drive };
  m.sockets.socket.close();
});

afterEach(() => {
  for (const c of cleanups.splice(0).reverse()) c();
  vi.restoreAllMocks();
});

afterAll(() => server.close());

type RootApi = {
  presence: ReturnType<Modules['presence']['usePresence']>;
  settings: ReturnType<Modules['settings']['useSettingsSync']>;
  drive: ReturnType<Modules['drive']['useDriveToken']>;
  channelsWidth: number;
  menu: { open: boolean; text: string };
  /** Types into the status menu's field. */
  type: (text: string) => void;
};

/** What the root does with these hooks: one call each, their session parts merged. */
function Root(props: {
  socket: InstanceType<Modules['sockets']['ChatSocket']>;
  store: ReturnType<Modules['stores']['createAppStore']>;
  deviceId: string | null;
  apiRef: { current: RootApi | null };
}) {
  const { socket, store, deviceId, apiRef } = props;
  const [channelsWidth, setWidth] = useState(240);
  const [menu, setMenu] = useState({ open: true, text: '' });
  const presence = m.presence.usePresence({
    setShowStatusMenu: (open) => setMenu((x) => ({ ...x, open })),
    setTempStatusText: (text) =>
      setMenu((x) => ({ ...x, text: typeof text === 'function' ? text(x.text) : text })),
    socket,
    store,
  });
  const settings = m.settings.useSettingsSync({
    channelsWidth,
    setChannelsWidth: (w) => setWidth(Math.min(400, Math.max(150, w))),
    socket,
    store,
  });
  m.device.useDeviceSettings({ deviceId, socket, store });
  const drive = m.drive.useDriveToken({ socket, store });
  const hooks = { ...presence.sessionHooks, ...settings.sessionHooks, ...drive.sessionHooks };
  const latest = useRef(hooks);
  useEffect(() => {
    latest.current = hooks;
    apiRef.current = {
      presence,
      settings,
      drive,
      channelsWidth,
      menu,
      type: (text) => setMenu((x) => ({ ...x, text })),
    };
  });
  useEffect(
    () =>
      m.session.registerSession({
        socket,
        store,
        hooks: new Proxy({}, { get: (_, k) => latest.current[k as keyof typeof hooks] }),
        setNeedsSignIn: () => {},
        setShowAuthWarning: () => {},
      }),
    [socket, store],
  );
  useEffect(() => {
    // The directory handler lives elsewhere; the quota rule only needs the user map.
    const onUpdate = (u: GlobalRoomUpdate) => store.getState().setAllUsers(u.users ?? {});
    socket.on('global-room-update', onUpdate);
    return () => void socket.off('global-room-update', onUpdate);
  }, [socket, store]);
  return null;
}

/** A signed-in root of `username`; the stored session token is that user's. */
async function signedInRoot(username: string, { deviceId = null as string | null } = {}) {
  m.scrambled.setScrambledItem(
    StorageKeys.sessionToken,
    server.directory.issueSessionToken(username),
  );
  const socket = m.sockets.createChatSocket(server.url, m.sockets.handshakeFromStorage());
  const store = m.stores.createAppStore({ storage: localStorage, changeLanguage: () => {} });
  const api: { current: RootApi | null } = { current: null };
  const view = render(<Root socket={socket} store={store} deviceId={deviceId} apiRef={api} />);
  cleanups.push(() => {
    view.unmount();
    socket.close();
  });
  await vi.waitFor(() => expect(store.getState().username).toBe(username), WAIT);
  await vi.waitFor(() => expect(socket.isIdentified).toBe(true), WAIT);
  return { socket, store, api: () => api.current!, view };
}

/** A bare connection signed in as another user, watching the directory. */
async function watcher(username: string) {
  const socket: Socket = connectRaw(server.url, { forceNew: true });
  cleanups.push(() => socket.close());
  const users: { current: Record<string, ChatUser> } = { current: {} };
  socket.on('global-room-update', (u: GlobalRoomUpdate) => (users.current = u.users ?? {}));
  socket.emit('session-login', {
    token: server.directory.issueSessionToken(username),
    roomId: 'Ogólny',
  });
  await vi.waitFor(() => expect(users.current[username]).toBeDefined(), WAIT);
  return users;
}

const eventsOf = (socket: { id?: string }, event?: string): ReceivedEvent[] =>
  server.received.filter((e) => e.socketId === socket.id && (!event || e.event === event));

/** Resolves once the stand-in has handled what this connection sent before. */
const settled = (socket: InstanceType<Modules['sockets']['ChatSocket']>) =>
  m.sockets.emitWithAck('fetch-messages-meta', { channel: '', beforeId: null, limit: 1 }, socket);

describe('presence', () => {
  test('status and custom text reach another user as given; the text is cut to 32 characters', async () => {
    const alice = await signedInRoot('alice');
    const seen = await watcher('bob');
    const hostile = '<img src=x onerror=alert(1)>';
    act(() => alice.api().presence.handleUpdateCustomStatus(hostile));
    await vi.waitFor(() => expect(seen.current.alice.customText).toBe(hostile), WAIT);
    act(() => alice.api().presence.handleChangeStatus('dnd'));
    await vi.waitFor(() => expect(seen.current.alice.status).toBe('dnd'), WAIT);
    expect(alice.api().menu.open).toBe(false);
    expect(localStorage.getItem(StorageKeys.userStatus)).toBe('dnd');

    act(() => alice.api().presence.handleUpdateCustomStatus('y'.repeat(40)));
    await vi.waitFor(() => expect(seen.current.alice.customText).toBe('y'.repeat(32)), WAIT);
    expect(alice.store.getState().customStatus).toBe('y'.repeat(32));
    expect(localStorage.getItem(StorageKeys.customStatus)).toBe('y'.repeat(32));
    act(() => alice.api().presence.handleChangeStatus('online'));
    await settled(alice.socket);
  });

  test('the sign-in answer fills the custom status and the menu’s typed text', async () => {
    const first = await signedInRoot('karolina');
    act(() => first.api().presence.handleUpdateCustomStatus('back at 5'));
    await settled(first.socket);
    const again = await signedInRoot('karolina');
    await vi.waitFor(() => expect(again.api().menu.text).toBe('back at 5'), WAIT);
    expect(again.store.getState().customStatus).toBe('back at 5');
  });

  test('a choice made on another device of the account shows here; a text being typed stays', async () => {
    const a = await signedInRoot('alice');
    const b = await signedInRoot('alice');
    const shown = (root: typeof a) => {
      const s = root.store.getState();
      return [s.userStatus, s.customStatus, root.api().menu.text];
    };
    act(() => a.api().presence.handleUpdateCustomStatus('W pracy do 17'));
    act(() => a.api().presence.handleChangeStatus('dnd'));
    await vi.waitFor(
      () => expect(shown(b)).toEqual(['dnd', 'W pracy do 17', 'W pracy do 17']),
      WAIT,
    );

    // From B back to A, with A typing meanwhile: its field keeps the typing.
    act(() => a.api().type('Spotk'));
    act(() => b.api().presence.handleChangeStatus('online'));
    act(() => b.api().presence.handleUpdateCustomStatus(''));
    await vi.waitFor(() => expect(shown(a)).toEqual(['online', '', 'Spotk']), WAIT);
    await settled(a.socket);
  });

  test('the status table follows the language', async () => {
    const i18n = (await import('../resources/i18n')).default;
    const alice = await signedInRoot('alice');
    await act(() => i18n.changeLanguage('en'));
    expect(alice.api().presence.statusConfig.away).toEqual({ label: 'Idle', color: '#f0b232' });
    await act(() => i18n.changeLanguage('pl'));
    expect(alice.api().presence.statusConfig.away.label).not.toBe('Idle');
  });
});

describe('synced settings', () => {
  test('a switch on one client reaches the other, which sends nothing back', async () => {
    // The server already holds this device's values, so neither sign-in sends a record.
    server.presence.settings.set('alice', { ...SYNCED_DEFAULTS });
    const a = await signedInRoot('alice');
    const b = await signedInRoot('alice');
    const before = server.received.filter((e) => e.event === 'update-settings').length;
    act(() => a.store.getState().setHiresThumbnails(false));
    act(() => a.api().settings.setAnimateGuildGifs(false));
    await vi.waitFor(() => expect(b.store.getState().hiresThumbnails).toBe(false), WAIT);
    await vi.waitFor(() => expect(b.api().settings.animateGuildGifs).toBe(false), WAIT);
    await Promise.all([settled(a.socket), settled(b.socket)]);
    const sent = server.received.filter((e) => e.event === 'update-settings').slice(before);
    expect(sent.map((e) => e.socketId)).toEqual([a.socket.id]);
    expect(localStorage.getItem(PerUserKeys.animateGuildGifs('alice'))).toBe('false');
  });

  test('a channel width arriving from elsewhere sets the column and is stored', async () => {
    const a = await signedInRoot('alice');
    const b = await signedInRoot('alice');
    act(() => a.api().settings.setIsAutocorrectEnabled(false));
    await vi.waitFor(() => expect(b.api().settings.isAutocorrectEnabled).toBe(false), WAIT);
    b.socket.emit('update-settings', { settings: { channelsWidth: 300 } });
    await vi.waitFor(() => expect(a.api().channelsWidth).toBe(300), WAIT);
    expect(localStorage.getItem(StorageKeys.channelsWidth)).toBe('300');
    expect(localStorage.getItem(PerUserKeys.autocorrect('alice'))).toBe('false');
  });

  test('a record naming another user is not applied; one naming nobody or this user is', async () => {
    const a = await signedInRoot('karolina');
    const toA = (record: object) => server.io.to(a.socket.id!).emit('settings-updated', record);
    toA({ username: 'bob', channelsWidth: 333, autoBuffer: false });
    toA({ hiresThumbnails: false });
    toA({ username: 'karolina', channelsWidth: 310 });
    await vi.waitFor(() => expect(a.api().channelsWidth).toBe(310), WAIT);
    const s = a.store.getState();
    expect([s.autoBuffer, s.hiresThumbnails]).toEqual([true, false]);
  });

  test('at unload a waiting record goes before the logout', async () => {
    const a = await signedInRoot('karolina');
    act(() => a.api().settings.togglePinnedDm('bob'));
    window.dispatchEvent(new Event('unload'));
    await settled(a.socket);
    const names = eventsOf(a.socket).map((e) => e.event);
    expect(names.indexOf('update-settings')).toBeGreaterThan(-1);
    expect(names.indexOf('update-settings')).toBeLessThan(names.indexOf('explicit-logout'));
    expect(server.presence.settings.get('karolina')?.pinnedDMs).toEqual(['bob']);
  });
});

describe('device settings', () => {
  test('the record is read before anything is saved, applied, and every change saved', async () => {
    server.presence.devices.set('bob', new Map([['pc-7', { micVolume: 80, playbackVolume: 130 }]]));
    const bob = await signedInRoot('bob', { deviceId: 'pc-7' });
    await vi.waitFor(() => expect(bob.store.getState().micVolume).toBe(80), WAIT);
    expect(bob.store.getState().playbackVolume).toBe(130);
    act(() => bob.store.getState().setMicVolume(55));
    await settled(bob.socket);
    const device = eventsOf(bob.socket).filter((e) => e.event.startsWith('device-settings:'));
    expect(device.map((e) => [e.event, (e.payload as { deviceId: string }).deviceId])).toEqual([
      ['device-settings:get', 'pc-7'],
      ['device-settings:save', 'pc-7'],
    ]);
    expect(server.presence.devices.get('bob')?.get('pc-7')).toMatchObject({ micVolume: 55 });
    expect(localStorage.getItem(PerUserKeys.micVolume('bob'))).toBe('55');
  });

  test('a change made while the record is on its way wins over it, and the merge is saved', async () => {
    server.presence.devices.set('bob', new Map([['pc-7', { micVolume: 80, playbackVolume: 130 }]]));
    server.stall('device-settings:get');
    try {
      const bob = await signedInRoot('bob', { deviceId: 'pc-7' });
      await vi.waitFor(() => expect(eventsOf(bob.socket, 'device-settings:get')).toHaveLength(1));
      act(() => bob.store.getState().setMicVolume(30));
      const answered = new Promise((r) => bob.socket.once('device-settings:update', r));
      server.voice.emitTo(bob.socket.id!, 'device-settings:update', {
        micVolume: 80,
        playbackVolume: 130,
      });
      await answered;
      expect(bob.store.getState()).toMatchObject({ micVolume: 30, playbackVolume: 130 });
      await vi.waitFor(
        () =>
          expect(server.presence.devices.get('bob')?.get('pc-7')).toMatchObject({
            micVolume: 30,
            playbackVolume: 130,
          }),
        WAIT,
      );
    } finally {
      server.unstall('device-settings:get');
    }
  });

  test('without a device id nothing is asked or saved', async () => {
    const bob = await signedInRoot('bob');
    act(() => bob.store.getState().setEchoCancellation(false));
    await settled(bob.socket);
    expect(eventsOf(bob.socket).filter((e) => e.event.startsWith('device-settings:'))).toEqual([]);
  });
});

describe('Drive token and quota', () => {
  test('a stored token is refreshed at sign-in; the new one is stored, presented and announced, never logged', async () => {
    m.scrambled.setScrambledItem(StorageKeys.googleAccessToken, 'old-token');
    const logs = (['log', 'info', 'warn', 'error'] as const).map((k) =>
      vi.spyOn(console, k).mockImplementation(() => {}),
    );
    const announced: string[] = [];
    const onToken = (e: Event) => announced.push((e as CustomEvent<string>).detail);
    window.addEventListener('drive-token-update', onToken);
    cleanups.push(() => window.removeEventListener('drive-token-update', onToken));

    const alice = await signedInRoot('alice');
    await vi.waitFor(
      () => expect(eventsOf(alice.socket, 'refresh-drive-token')).toHaveLength(1),
      WAIT,
    );
    await vi.waitFor(() => expect(announced.length).toBeGreaterThanOrEqual(2), WAIT);
    const token = announced.at(-1)!;
    expect(server.directory.accessTokens.get(token)).toBe('alice');
    expect(m.scrambled.getScrambledItem(StorageKeys.googleAccessToken)).toBe(token);
    expect(localStorage.getItem(StorageKeys.googleAccessToken)).not.toContain(token);
    expect((alice.socket.auth as { accessToken: string }).accessToken).toBe(token);
    const printed = JSON.stringify(logs.flatMap((spy) => spy.mock.calls));
    for (const t of announced) expect(printed).not.toContain(t);
  });

  test('a refused refresh is logged and changes nothing', async () => {
    m.scrambled.setScrambledItem(StorageKeys.googleAccessToken, 'kept-token');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    server.presence.driveTokenError = 'invalid_grant';
    cleanups.push(() => (server.presence.driveTokenError = null));
    const bob = await signedInRoot('bob');
    await vi.waitFor(
      () => expect(error).toHaveBeenCalledWith('[DRIVE] Błąd odświeżania:', 'invalid_grant'),
      WAIT,
    );
    // The sign-in's own token is the one in use.
    const stored = m.scrambled.getScrambledItem(StorageKeys.googleAccessToken);
    expect(server.directory.accessTokens.get(stored!)).toBe('bob');
    m.drive.applyDriveToken(undefined, bob.socket);
    m.drive.applyDriveToken('', bob.socket);
    expect(m.scrambled.getScrambledItem(StorageKeys.googleAccessToken)).toBe(stored);
  });

  test('fetchDriveQuota brings the own quota from the directory into the store', async () => {
    const karolina = await signedInRoot('karolina');
    const user = server.directory.users.get('karolina')!;
    user.driveQuota = { usageBytes: 5, limitBytes: 100 * 1024 ** 3 };
    act(() => karolina.api().drive.fetchDriveQuota());
    await vi.waitFor(
      () => expect(karolina.store.getState().driveQuotaLimitBytes).toBe(100 * 1024 ** 3),
      WAIT,
    );
    user.driveQuota = { usageBytes: 0, limitBytes: 0 };
    act(() => karolina.api().drive.fetchDriveQuota());
    await settled(karolina.socket);
    expect(karolina.store.getState().driveQuotaLimitBytes).toBe(100 * 1024 ** 3);
  });
});
