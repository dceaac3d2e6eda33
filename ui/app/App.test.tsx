// The root against the real stand-in chat server: its screens, the layout by preset, the
// navigation history, and its duties towards a (stand-in) host.
import { act, fireEvent, render, type RenderResult } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import { startStandIn } from '../../tests/server/server.js';
import { resetSettingsForTests } from '../core/settings';
import { installFakeHost, type CommandHandler } from '../core/testing/fakeHost';
import { withFakePlatform } from '../voice/testing/fakePlatform';
import { PersonAvatar } from '../navigation/PersonAvatar';
import { VirtualRows } from '../navigation/VirtualRows';
import { callClient, closeClients, joined } from '../voice/testing/callClients';

// Each drawing of the members column draws its two row lists, and each member row its avatar:
// counting those calls counts what a directory update draws again.
vi.mock('../navigation/VirtualRows', async (original) => {
  const real = await original<typeof import('../navigation/VirtualRows')>();
  return { ...real, VirtualRows: vi.fn(real.VirtualRows) };
});
vi.mock('../navigation/PersonAvatar', async (original) => {
  const real = await original<typeof import('../navigation/PersonAvatar')>();
  return { ...real, PersonAvatar: vi.fn(real.PersonAvatar) };
});
// Counting the chat area's drawings tells what else than the chat draws it again.
vi.mock('../chat/ChatArea', async (original) => {
  const real = await original<typeof import('../chat/ChatArea')>();
  return { ...real, default: vi.fn(real.default) };
});
// The same for the root's layout (drawn with the root), the guild bar and the open chat's composer.
vi.mock('./MainLayout', async (original) => {
  const real = await original<typeof import('./MainLayout')>();
  return { ...real, default: vi.fn(real.default) };
});
vi.mock('../navigation/GuildBar', async (original) => {
  const real = await original<typeof import('../navigation/GuildBar')>();
  return { ...real, GuildBar: vi.fn(real.GuildBar) };
});
vi.mock('../chat/Composer', async (original) => {
  const real = await original<typeof import('../chat/Composer')>();
  return { ...real, default: vi.fn(real.default) };
});

type AppModule = typeof import('./App');
type StoreModule = typeof import('../core/store');

let server: StandIn;
let App: AppModule['default'];
let store: StoreModule['appStore'];
let ChatArea: (typeof import('../chat/ChatArea'))['default'];
let initial: ReturnType<StoreModule['appStore']['getState']>;
const WAIT = { timeout: 8000, interval: 20 };

// Sign-ins and reconnections against the stand-in take seconds on a loaded machine.
vi.setConfig({ testTimeout: 20000, hookTimeout: 60000 });

beforeAll(async () => {
  server = await startStandIn();
  window.__KOLVANE_SETTINGS__ = {
    chatServerUrl: server.url,
    signInRedirectUrl: `${server.url}/login`,
    googleAuthorizeUrl: `${server.url}/o/oauth2/v2/auth`,
    googleAccountsUrl: server.url,
  };
  resetSettingsForTests();
  App = (await import('./App')).default;
  ChatArea = (await import('../chat/ChatArea')).default;
  store = (await import('../core/store')).appStore;
  initial = store.getState();
});

afterEach(() => {
  server.acceptConnections();
  store.setState(initial, true);
  vi.restoreAllMocks();
});

afterAll(async () => {
  (await import('../core/socket')).socket.close();
  await server.close();
});

const has = (view: RenderResult, selector: string) =>
  view.container.querySelector(selector) !== null;

async function signedIn(username = 'alice'): Promise<RenderResult> {
  const { setScrambledItem } = await import('../core/scrambledStorage');
  setScrambledItem('app_session_token', server.directory.issueSessionToken(username));
  window.sessionStorage.setItem(`kolv_auth_warning_shown_${username}`, 'true');
  const view = render(<App />);
  await vi.waitFor(() => expect(has(view, '.app-container')).toBe(true), WAIT);
  return view;
}

describe('screens', () => {
  test('with nothing stored the root shows the sign-in view and sends nothing', async () => {
    const { socket } = await import('../core/socket');
    const before = server.received.length;
    const view = render(<App />);
    await vi.waitFor(() => expect(has(view, '.sign-in-card')).toBe(true), WAIT);
    await vi.waitFor(() => expect(socket.connected).toBe(true), WAIT);
    expect(server.received.slice(before).filter((e) => e.socketId === socket.id)).toEqual([]);
  });

  // Reconnecting after the refusal waits up to the connection's 5 s back-off.
  test(
    'sign-in, layout, a drop shows the loading screen (not the sign-in), then back',
    {
      timeout: 20000,
    },
    async () => {
      const view = render(<App />);
      await vi.waitFor(() => expect(has(view, '.sign-in-card')).toBe(true), WAIT);
      expect(has(view, '.app-root > #titlebar.custom-titlebar')).toBe(true);

      const { sendGoogleLogin } = await import('../core/session');
      const account = server.directory.accountByUsername('bob')!;
      sendGoogleLogin(server.google.issueIdToken(account, server.url));
      await vi.waitFor(() => expect(has(view, '.app-root > .app-container')).toBe(true), WAIT);

      server.refuseConnections();
      server.dropConnections();
      await vi.waitFor(() => expect(has(view, '.modern-loading-screen')).toBe(true), WAIT);
      expect(has(view, '.sign-in-card')).toBe(false);
      expect(has(view, '#titlebar')).toBe(true);
      expect(view.container.querySelector('.modern-loading-text')?.textContent).toBe(
        'Łączenie z serwerem...',
      );
      expect(view.container.querySelector('.modern-loading-joke-text')?.textContent).not.toBe('');

      server.acceptConnections();
      await vi.waitFor(() => expect(has(view, '.app-container')).toBe(true), { timeout: 15000 });
    },
  );
});

describe('calls', () => {
  const platform = withFakePlatform();
  afterEach(closeClients);
  const LOBBY = '000000000000000002';
  const joinLobby = (view: RenderResult) =>
    fireEvent.click(view.container.querySelector(`.voice-channel[data-channel-id="${LOBBY}"]`)!);
  const panelText = (view: RenderResult) =>
    view.container.querySelector('.voice-controls-panel')?.textContent ?? '';

  test('connected once the peer is reached; the sound plays on while the loading screen shows', async () => {
    const view = await signedIn();
    joinLobby(view);
    await vi.waitFor(() => expect(server.voice.participants(LOBBY)).toHaveLength(1), WAIT);
    await vi.waitFor(() => expect(panelText(view)).toContain('Połączono'), WAIT);
    const bob = await callClient(server, 'bob');
    await joined(server, bob);
    await vi.waitFor(() => expect(platform().peers[0]?.remoteDescription?.type).toBe('answer'));
    // Listed by the server, not yet reached: bob and the call show as connecting.
    await vi.waitFor(() => expect(panelText(view)).toContain('Łączenie'), WAIT);
    expect(has(view, '.voice-user.connecting[data-username="bob"]')).toBe(true);
    act(() => platform().peers[0].setIceState('connected'));
    expect(panelText(view)).toContain('Połączono');
    expect(has(view, '.voice-user.connecting')).toBe(false);

    act(() => void platform().peers[0].remoteTrack());
    const player = () => document.querySelector('audio');
    await vi.waitFor(() => expect(player()).not.toBeNull(), WAIT);
    const playing = player();
    server.refuseConnections();
    server.dropConnections();
    await vi.waitFor(() => expect(has(view, '.modern-loading-screen')).toBe(true), WAIT);
    expect(player()).toBe(playing);
    expect(platform().openContexts().length).toBeGreaterThan(0);
    expect(platform().peers[0].closed).toBe(false);
  });

  test('a call coming up, its peers’ speaking and its clock draw nothing of the root or the chat area', async () => {
    const view = await signedIn();
    // bob signs in first: his coming online is the directory's change, which the chat shows.
    const bob = await callClient(server, 'bob');
    await vi.waitFor(() => expect(store.getState().allUsers.bob?.status).toBe('online'), WAIT);
    await vi.waitFor(() => expect(has(view, '.chat-area')).toBe(true), WAIT);
    vi.mocked(ChatArea).mockClear();

    joinLobby(view);
    const inLobby = (name: string) =>
      server.voice.participants(LOBBY).find((p) => p.username === name && !p.reconnecting);
    await vi.waitFor(() => expect(inLobby('alice')).toBeDefined(), WAIT);
    await vi.waitFor(() => expect(panelText(view)).toContain('Połączono'), WAIT);
    // From here on only the call changes: the root's layout is drawn with the root.
    const MainLayout = (await import('./MainLayout')).default;
    vi.mocked(MainLayout).mockClear();
    await joined(server, bob);
    await vi.waitFor(() => expect(platform().peers[0]?.remoteDescription?.type).toBe('answer'));
    act(() => platform().peers[0].setIceState('connected'));
    act(() => void platform().peers[0].remoteTrack());
    await vi.waitFor(() => expect(document.querySelector('audio')).not.toBeNull(), WAIT);
    server.voice.emitTo(inLobby('alice')!.socketId, 'user-speaking', {
      username: 'bob',
      speaking: true,
    });
    await vi.waitFor(
      () => expect(has(view, '.voice-user.speaking[data-username="bob"]')).toBe(true),
      WAIT,
    );
    act(() => platform().advance(3000));
    expect(vi.mocked(ChatArea)).not.toHaveBeenCalled();
    expect(vi.mocked(MainLayout)).not.toHaveBeenCalled();
  });

  test('the session ending shows the sign-in view with the call ended', async () => {
    const view = await signedIn();
    joinLobby(view);
    const bob = await callClient(server, 'bob');
    await joined(server, bob);
    await vi.waitFor(() => expect(platform().peers[0]?.remoteDescription?.type).toBe('answer'));
    server.restart();
    await vi.waitFor(() => expect(has(view, '.sign-in-card')).toBe(true), WAIT);
    expect(platform().liveCaptures()).toEqual([]);
    expect(platform().openContexts()).toEqual([]);
    expect(platform().peers.every((pc) => pc.closed)).toBe(true);
  });

  test('the statistics window comes back as expanded as it was after a dropped connection', async () => {
    const view = await signedIn();
    fireEvent.click(
      view.container.querySelector('.voice-channel[data-channel-id="000000000000000002"]')!,
    );
    await vi.waitFor(() => expect(has(view, '.voice-ping-line')).toBe(true), WAIT);
    fireEvent.click(view.container.querySelector('.voice-ping-line')!);
    const title = () => view.container.querySelector('.stats-title')?.textContent;
    const collapsed = title();
    fireEvent.click(view.container.querySelector('.connection-stats-modal')!);
    const expanded = title();
    expect(expanded).not.toBe(collapsed);

    server.dropConnections();
    await vi.waitFor(() => expect(has(view, '.modern-loading-screen')).toBe(true), WAIT);
    await vi.waitFor(() => expect(has(view, '.app-container')).toBe(true), { timeout: 15000 });
    expect(title()).toBe(expanded);
  });
});

describe('layout', () => {
  test.each([
    // preset, columns shown, left column width
    [0, ['servers', 'channels', 'panel', 'resizer', 'chat', 'members'], '304px'],
    [1, ['servers', 'channels', 'panel', 'resizer', 'chat'], '304px'],
    [2, ['channels', 'panel', 'resizer', 'chat'], '240px'],
    [3, ['channels', 'panel'], '100%'],
    [4, ['chat'], null],
  ])('preset %i', async (preset, shown, width) => {
    const view = await signedIn();
    act(() => store.getState().setViewPreset(preset));
    const columns = {
      servers: '.servers-sidebar',
      channels: '.channels-sidebar',
      panel: '.user-panel',
      resizer: '.sidebar-resizer',
      chat: '.chat-area',
      members: '.online-sidebar',
    };
    const present = Object.entries(columns)
      .filter(([, selector]) => has(view, `.app-container ${selector}`))
      .map(([name]) => name);
    expect(present).toEqual(shown);
    const column = view.container.querySelector<HTMLElement>('.app-left-column');
    expect(column?.style.width ?? null).toBe(width);
    expect(has(view, '.app-container.is-users-hidden')).toBe(preset !== 0);
  });

  test('the direct-message view hides the members column', async () => {
    const view = await signedIn();
    act(() => store.getState().setActiveGuildId('dm'));
    expect(has(view, '.app-container.is-dm-view')).toBe(true);
    expect(has(view, '.online-sidebar')).toBe(false);
  });
});

describe('directory updates', () => {
  // The members column's row height.
  const MEMBER_ROWS = 44;
  const columnDraws = () =>
    vi.mocked(VirtualRows).mock.calls.filter(([p]) => p.rowHeight === MEMBER_ROWS).length;
  const avatarDraws = () =>
    vi
      .mocked(PersonAvatar)
      .mock.calls.map(([p]) => p.letter)
      .filter((l) => l !== undefined);

  test('a change outside the members column draws nothing of it; a status change one row', async () => {
    const view = await signedIn();
    const row = (name: string) =>
      view.container.querySelector(`.online-sidebar .user-item[data-username="${name}"]`);
    act(() => void server.guilds.seed({ users: [{ username: 'karolina', status: 'online' }] }));
    await vi.waitFor(() => expect(row('karolina')?.className).toBe('user-item'), WAIT);
    // Imported here: they reach the connection, which reads the settings the set-up gives it.
    const MainLayout = (await import('./MainLayout')).default;
    const { GuildBar } = await import('../navigation/GuildBar');
    const Composer = (await import('../chat/Composer')).default;
    for (const mock of [VirtualRows, PersonAvatar, MainLayout, GuildBar, Composer]) {
      vi.mocked(mock).mockClear();
    }
    const draws = (component: unknown) => vi.mocked(component as () => null).mock.calls.length;

    // A new direct conversation of alice's: the directory changes, not the guild's people, and
    // nothing of the open chat or the root is drawn again.
    act(() => void server.guilds.seed({ dmRooms: [['alice', 'karolina']] }));
    await vi.waitFor(() => expect(Object.keys(store.getState().dmRooms)).toHaveLength(2), WAIT);
    expect(columnDraws()).toBe(0);
    expect(avatarDraws()).toEqual([]);
    expect([MainLayout, GuildBar, Composer].map(draws)).toEqual([0, 0, 0]);

    // A status change draws the root and its row, not the guild bar, whose guilds are the same.
    act(() => void server.guilds.seed({ users: [{ username: 'karolina', status: 'dnd' }] }));
    await vi.waitFor(() => expect(store.getState().allUsers.karolina.status).toBe('dnd'), WAIT);
    // The column's rows come in a deferred render, after the store has the change.
    await vi.waitFor(() => expect(avatarDraws()).toEqual(['K']), WAIT);
    expect(columnDraws()).toBeGreaterThan(0);
    expect(draws(MainLayout)).toBeGreaterThan(0);
    expect(draws(GuildBar)).toBe(0);
  });
});

test('news in the open channel draws the list, not the root', async () => {
  const view = await signedIn();
  const open = store.getState().activeChannel;
  await vi.waitFor(() => expect(has(view, `.chat-messages[data-channel="${open}"]`)).toBe(true));
  const { applyCreates } = await import('../core/messageEvents');
  const { socket } = await import('../core/socket');
  const news = ['one', 'two', 'three'].map((text, i) => ({
    id: String(2n ** 60n + BigInt(i)),
    author: 'bob',
    text,
    channel: open,
  }));
  // The root's layout is drawn with the root: its drawings count the root's.
  const MainLayout = (await import('./MainLayout')).default;
  vi.mocked(MainLayout).mockClear();
  // Applied as the message events apply a pass of news: the list, the channel's newest, the cache.
  act(() => applyCreates(news, { socket, store, username: 'alice' }));
  const texts = [...view.container.querySelectorAll('.chat-messages .message-text')];
  expect(texts.map((e) => e.textContent)).toContain('three');
  expect(store.getState().lastMessagesByChannel[open]?.text).toBe('three');
  expect(vi.mocked(MainLayout)).not.toHaveBeenCalled();
});

describe('navigation history', () => {
  test('A, B, C, back twice, D leaves the first entry, A and D', async () => {
    const view = await signedIn();
    const go = (channel: string) =>
      act(() => {
        // A guild and a channel set together make one entry.
        store.getState().setActiveGuildId(`g${channel}`);
        store.getState().setActiveChannel(channel);
      });
    const back = () => view.container.querySelectorAll<HTMLButtonElement>('.nav-btn')[0];
    const forward = () => view.container.querySelectorAll<HTMLButtonElement>('.nav-btn')[2];
    expect(back().classList.contains('disabled')).toBe(true);
    expect(back().hasAttribute('data-tooltip')).toBe(false);
    go('A');
    go('B');
    go('C');
    expect(store.getState().historyStack).toHaveLength(4);
    fireEvent.click(back());
    fireEvent.click(back());
    expect(store.getState()).toMatchObject({ activeGuildId: 'gA', activeChannel: 'A' });
    expect(forward().getAttribute('data-tooltip')).toBe('Dalej');
    go('D');
    const { historyStack, historyIndex } = store.getState();
    expect(historyStack.map((e) => e.channelId)).toEqual(['000000000000000001', 'A', 'D']);
    expect(historyStack.map((e) => e.guildId)).toEqual(['000000000000000000', 'gA', 'gD']);
    expect(historyIndex).toBe(2);
    expect(forward().classList.contains('disabled')).toBe(true);
    expect(forward().style.opacity).toBe('0.4');
  });
});

describe('with the host', () => {
  function host(extra: Record<string, CommandHandler> = {}) {
    let answerDeviceId: (id: string) => void = () => {};
    const deviceId = new Promise<string>((resolve) => (answerDeviceId = resolve));
    const fake = installFakeHost({
      get_device_id: () => deviceId,
      get_cli_args: () => ['/usr/bin/kolvane', '--autostart'],
      'plugin:window|show': () => null,
      'plugin:window|unminimize': () => null,
      'plugin:window|set_focus': () => null,
      sync_view_preset: () => null,
      set_minimize_to_tray: () => null,
      'plugin:autostart|is_enabled': () => false,
      'plugin:updater|check': () => null,
      ...extra,
    });
    const calls = (command: string) => fake.calls.filter((c) => c.command === command);
    return { fake, calls, answerDeviceId };
  }

  test('the window logic runs at start and again with the device id', async () => {
    localStorage.setItem('device_id', 'OLD');
    localStorage.setItem('kolv_start_minimized_OLD', 'true');
    const { calls, answerDeviceId } = host();
    render(<App />);
    await vi.waitFor(() => expect(calls('get_cli_args')).toHaveLength(1), WAIT);
    await act(async () => {});
    // Started by autostart with start-minimised on for the stored device: stays hidden.
    expect(calls('plugin:window|show')).toHaveLength(0);
    expect(calls('set_minimize_to_tray')).toHaveLength(0);

    await act(async () => answerDeviceId('NEW'));
    await vi.waitFor(() => expect(calls('plugin:window|set_focus')).toHaveLength(1), WAIT);
    expect(calls('get_cli_args')).toHaveLength(2);
    expect(localStorage.getItem('device_id')).toBe('NEW');
    // Nothing stored for the new device: closing hides to the tray.
    await vi.waitFor(() => expect(calls('set_minimize_to_tray')).toHaveLength(1), WAIT);
    expect(calls('set_minimize_to_tray')[0].args).toEqual({ enabled: true });
    expect(calls('plugin:updater|check')).toHaveLength(1);
  });

  test('the window menu switches the preset; downloads show their progress', async () => {
    localStorage.setItem('kolv_viewPreset', '2');
    store.setState({ viewPreset: 2 });
    const { fake, calls } = host();
    const view = render(<App />);
    await vi.waitFor(() => expect(calls('sync_view_preset')).toHaveLength(1), WAIT);
    expect(calls('sync_view_preset')[0].args).toEqual({ preset: 2, language: 'pl' });
    act(() => fake.emit('view_preset_changed', 4));
    expect(store.getState().viewPreset).toBe(4);
    expect(localStorage.getItem('kolv_viewPreset')).toBe('4');
    act(() => fake.emit('view_preset_changed', 7));
    expect(store.getState().viewPreset).toBe(4);
    // The menu's texts follow the interface's language.
    act(() => store.getState().setLanguage('en'));
    await vi.waitFor(() => expect(calls('sync_view_preset')).toHaveLength(2), WAIT);
    expect(calls('sync_view_preset')[1].args).toEqual({ preset: 4, language: 'en' });
    act(() => store.getState().setLanguage('pl'));

    act(() => fake.emit('download-progress', '42%'));
    const toast = view.container.querySelector('.global-toast');
    expect(toast?.textContent).toBe('Pobieranie w toku: 42%');
    expect(
      view.container.querySelector<HTMLElement>('.global-toast-real-progress')?.style.width,
    ).toBe('42%');
  });
});
