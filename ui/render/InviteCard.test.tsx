// Invite cards against the stand-in chat server, signed in as alice. The modules that open the
// connection are imported once the settings point at the stand-in.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import { startStandIn } from '../../tests/server/server.js';
import type { Guild, GlobalRoomUpdate } from '../core/records';
import { resetSettingsForTests } from '../core/settings';
import { OPEN_GUILD_EVENT } from '../core/windowEvents';
import { StorageKeys } from '../resources/storageKeys';
import i18n from '../resources/i18n';
import type { InvitePreviewEntry } from './InviteCard';

type Modules = [
  typeof import('./InviteCard'),
  typeof import('../core/socket'),
  typeof import('../core/store'),
  typeof import('../core/session'),
  typeof import('../core/scrambledStorage'),
];

let server: StandIn;
let card: Modules[0];
let sockets: Modules[1];
let stores: Modules[2];
let stopSession: () => void;
let bobGuild: { id: string };

const requestsFor = (guildId: string) =>
  server.received.filter(
    (e) =>
      e.event === 'get-guild-preview' && (e.payload as { guildId: string }).guildId === guildId,
  );

beforeAll(async () => {
  vi.setConfig({ testTimeout: 30000, hookTimeout: 30000 });
  server = await startStandIn();
  [bobGuild] = server.guilds.seed({
    guilds: [{ owner: 'bob', name: 'Bob’s <guild>', icon: '🎲', members: ['bob', 'karolina'] }],
  }).guilds;
  window.__KOLVANE_SETTINGS__ = { chatServerUrl: server.url };
  resetSettingsForTests();
  let session: Modules[3];
  let scrambled: Modules[4];
  [card, sockets, stores, session, scrambled] = await Promise.all([
    import('./InviteCard'),
    import('../core/socket'),
    import('../core/store'),
    import('../core/session'),
    import('../core/scrambledStorage'),
  ]);
  scrambled.setScrambledItem(StorageKeys.sessionToken, server.directory.issueSessionToken('alice'));
  // The directory as the root keeps it.
  sockets.socket.on('global-room-update', (update: GlobalRoomUpdate) => {
    stores.appStore.getState().setGuilds(update.guilds ?? {});
    stores.appStore.getState().setAllUsers(update.users ?? {});
  });
  stopSession = session.registerSession({
    socket: sockets.socket,
    store: stores.appStore,
    hooks: {},
    setNeedsSignIn: () => {},
    setShowAuthWarning: () => {},
  });
  await waitFor(() => expect(stores.appStore.getState().username).toBe('alice'), {
    timeout: 20000,
  });
});

afterEach(cleanup);

/** Records the guilds the cards ask the root to open. */
function openRequests() {
  const ids: string[] = [];
  const record = (e: Event) => ids.push((e as CustomEvent<string>).detail);
  window.addEventListener(OPEN_GUILD_EVENT, record);
  return { ids, stop: () => window.removeEventListener(OPEN_GUILD_EVENT, record) };
}
afterAll(async () => {
  stopSession();
  sockets.socket.close();
  await server.close();
});

test('a guild of the store: counts from the directory, "Otwórz", no request', async () => {
  const system = '000000000000000000';
  await waitFor(() => expect(stores.appStore.getState().guilds[system]).toBeDefined());
  const users = stores.appStore.getState().allUsers;
  const members = stores.appStore.getState().guilds[system].members;
  const active = members.filter((m) => users[m]?.status && users[m].status !== 'offline').length;
  render(<card.InviteCard guildId={system} />);
  expect(screen.getByText(i18n.t('invite_card.active', { count: active }))).toBeTruthy();
  expect(
    screen.getByText(i18n.t('invite_card.inactive', { count: members.length - active })),
  ).toBeTruthy();
  const opened = openRequests();
  fireEvent.click(screen.getByText('Otwórz'));
  expect(opened.ids).toEqual([system]);
  opened.stop();
  expect(requestsFor(system)).toEqual([]);
  expect(server.received.filter((e) => e.event === 'join-guild')).toEqual([]);
});

test('the official guild carries its mark; a look-alike of its name and icon shows its owner', async () => {
  const system = '000000000000000000';
  const [lookalike] = server.guilds.seed({
    guilds: [{ owner: 'bob', name: 'Kolvane', icon: '🛡️', members: ['bob'] }],
  }).guilds;
  await waitFor(() => expect(stores.appStore.getState().guilds[system]).toBeDefined());
  render(
    <>
      <card.InviteCard guildId={system} />
      <card.InviteCard guildId={lookalike.id} />
    </>,
  );
  await waitFor(() => expect(screen.getAllByText('Kolvane')).toHaveLength(2));
  const [official, other] = [...document.querySelectorAll('.invite-card')];
  const tells = (c: Element) => [
    c.querySelector('.invite-official')?.textContent ?? null,
    c.querySelector('.invite-owner')?.textContent ?? null,
  ];
  expect(tells(official)).toEqual(['Oficjalna', null]);
  expect(tells(other)).toEqual([null, '@bob']);
  // Both show the same icon: the mark alone tells them apart.
  expect(official.textContent).toContain('🛡️');
  expect(other.textContent).toContain('🛡️');
});

test('two cards for one guild both ask and both take the answer; listeners go by reference', async () => {
  const before = sockets.socket.listeners('guild-preview').length;
  const unrelated = () => {};
  sockets.socket.on('guild-preview', unrelated);
  const { unmount } = render(
    <>
      <card.InviteCard guildId={bobGuild.id} />
      <card.InviteCard guildId={bobGuild.id} />
    </>,
  );
  expect(document.querySelectorAll('.invite-card.skeleton')).toHaveLength(2);
  await waitFor(() => expect(screen.getAllByText('Bob’s <guild>')).toHaveLength(2));
  expect(requestsFor(bobGuild.id)).toHaveLength(2);
  expect(screen.getAllByText('🎲')).toHaveLength(2);
  // Nobody but alice is signed in: both members count as inactive.
  expect(screen.getAllByText('2 Nieaktywni')).toHaveLength(2);
  unmount();
  expect(sockets.socket.listeners('guild-preview')).toEqual([
    ...sockets.socket.listeners('guild-preview').slice(0, before),
    unrelated,
  ]);
  sockets.socket.off('guild-preview', unrelated);
  // The answer is final for the run: a later card asks nothing.
  render(<card.InviteCard guildId={bobGuild.id} />);
  expect(screen.getByText('Bob’s <guild>')).toBeTruthy();
  expect(requestsFor(bobGuild.id)).toHaveLength(2);
});

test('unknown guilds and prototype names show the error form, cached for the run', async () => {
  for (const id of ['123456789', 'constructor']) {
    render(<card.InviteCard guildId={id} />);
    await screen.findAllByText('Nieważne zaproszenie');
    cleanup();
    render(<card.InviteCard guildId={id} />);
    expect(screen.getByText('Nieważne zaproszenie')).toBeTruthy();
    expect((screen.getByText('Błąd') as HTMLButtonElement).disabled).toBe(true);
    expect(requestsFor(id)).toHaveLength(1);
    cleanup();
  }
});

test('joining asks the server and leaves the switch to the root; then the card opens it', async () => {
  const [joinable] = server.guilds.seed({ guilds: [{ owner: 'bob', name: 'Join me' }] }).guilds;
  const before = stores.appStore.getState().activeGuildId;
  const opened = openRequests();
  render(<card.InviteCard guildId={joinable.id} />);
  fireEvent.click(await screen.findByText('Dołącz'));
  expect(opened.ids).toEqual([joinable.id]);
  // The card itself never makes a guild active without its channel.
  expect(stores.appStore.getState().activeGuildId).toBe(before);
  await screen.findByText('Otwórz');
  expect(server.directory.guilds.get(joinable.id)?.members).toEqual(['bob', 'alice']);
  fireEvent.click(screen.getByText('Otwórz'));
  expect(opened.ids).toEqual([joinable.id, joinable.id]);
  opened.stop();
});

test('a guild marked deleted in the store shows the error form without asking', () => {
  const deleted: Guild = {
    id: '42',
    name: 'x',
    owner: 'bob',
    members: ['alice'],
    channels: [],
    status: 'deleted',
  };
  act(() => stores.appStore.getState().setGuilds((g) => ({ ...g, '42': deleted })));
  render(<card.InviteCard guildId="42" />);
  expect(screen.getByText('Nieważne zaproszenie')).toBeTruthy();
  expect(requestsFor('42')).toEqual([]);
});

describe('the card’s view', () => {
  const entry = (preview: Partial<InvitePreviewEntry['preview']>): InvitePreviewEntry => ({
    preview: { id: '1', name: 'G', memberCount: 0, activeCount: 0, inactiveCount: 0, ...preview },
    error: false,
    loading: false,
  });
  test.each([
    [{ memberCount: 7, activeCount: undefined, inactiveCount: undefined }, 0, 7],
    [{ memberCount: 7, activeCount: 2, inactiveCount: 5 }, 2, 5],
    [{ memberCount: 0 }, 0, 0],
  ])('preview %j shows %i active and %i inactive', (preview, active, inactive) => {
    expect(card.inviteView(undefined, entry(preview as never), 'alice', {})).toMatchObject({
      active,
      inactive,
    });
  });

  // Polish puts 1, 2 to 4 (and 22 to 24...) and 5 or more before a noun in three forms.
  test.each([
    [1, 0, '1 Aktywny', '0 Nieaktywnych'],
    [2, 3, '2 Aktywni', '3 Nieaktywni'],
    [5, 22, '5 Aktywnych', '22 Nieaktywni'],
    [12, 1, '12 Aktywnych', '1 Nieaktywny'],
  ])('%i active and %i inactive read "%s" and "%s"', (active, inactive, shownActive, shown) => {
    const id = `counts-${active}-${inactive}`;
    card.invitePreviewCache.set(id, entry({ id, activeCount: active, inactiveCount: inactive }));
    render(<card.InviteCard guildId={id} />);
    expect(screen.getByText(shownActive)).toBeTruthy();
    expect(screen.getByText(shown)).toBeTruthy();
  });

  test('an icon link is an image over the first letter, which shows when it fails', () => {
    const guild: Guild = {
      id: '9',
      name: 'ąbc',
      icon: 'https://drive.google.com/file/d/1x-Y/view.GIF',
      owner: 'bob',
      members: ['bob'],
      channels: [],
    };
    act(() => stores.appStore.getState().setGuilds((g) => ({ ...g, '9': guild })));
    render(<card.InviteCard guildId="9" />);
    const image = screen.getByAltText('guild-icon');
    expect(image.getAttribute('src')).toMatch(/\/d\/1x-Y=s0$/);
    expect(image.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(screen.getByText('Ą')).toBeTruthy();
    fireEvent.error(image);
    expect(screen.queryByAltText('guild-icon')).toBeNull();
  });
});
