import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { buildStatusConfig, initialDiagnosticStats, type Guild } from '../core/records';
import { appStore } from '../core/store';
import { answerMessageBoxes } from '../core/testing/messageBoxes';
import i18n from '../resources/i18n';
import { ChannelSidebar, type ChannelSidebarProps } from './ChannelSidebar';
import { PersonAvatar } from './PersonAvatar';
import { fake } from './testing/mockedSocket';
import { componentTests } from './testing/setup';
import { guild, setWorld, user } from './testing/world';

vi.mock('../core/socket', () => import('./testing/mockedSocket'));
// Counting the avatars drawn counts the rows drawn again.
vi.mock('./PersonAvatar', async (original) => {
  const real = await original<typeof import('./PersonAvatar')>();
  return { ...real, PersonAvatar: vi.fn(real.PersonAvatar) };
});

componentTests(fake);

const statusConfig = buildStatusConfig(i18n.getFixedT('en'));

function renderColumn(over: Partial<ChannelSidebarProps> = {}) {
  const state = appStore.getState();
  const props: ChannelSidebarProps = {
    activeGuildId: 'dm',
    activeChannel: 'friends-list',
    activeVoiceChannel: null,
    handleDmChannelSwitch: vi.fn(),
    handleTextChannelSwitch: vi.fn(),
    pinnedDMs: [],
    allUsers: state.allUsers,
    statusConfig,
    username: 'alice',
    setUserContextMenu: vi.fn(),
    activeGuild: null,
    onUpdateChannelName: vi.fn(),
    onAddChannel: vi.fn(),
    onJoinVoiceChannel: vi.fn(),
    roomUsersMap: {},
    speakingUsers: new Set(),
    isMicActive: false,
    voiceLink: 'connected',
    diagnosticStats: initialDiagnosticStats(),
    showStatsPanel: false,
    toggleStatsPanel: vi.fn(),
    disconnectVoice: vi.fn(),
    onOpenInvite: vi.fn(),
    activeContextUsername: null,
    ...over,
  };
  return { props, ...render(<ChannelSidebar {...props} />) };
}

describe('direct-message view', () => {
  test('pinned first, then notes and friends; previews are cut and an entry without a room creates it', async () => {
    setWorld({
      users: [
        user('alice', { friends: ['bob', 'carol', 'dave'] }),
        user('bob', { nickname: 'Bobby <h1>Tables</h1>', customText: 'busy' }),
        user('carol', { status: 'offline', lastSeen: 0 }),
        user('dave'),
      ],
      dmRooms: [
        { id: 'r-bob', participants: ['alice', 'bob'] },
        { id: 'r-carol', participants: ['carol', 'alice'] },
      ],
    });
    fake.answers['get-or-create-dm'] = (p) =>
      p.targetUsername === 'dave' ? { roomId: 'r-new' } : {};
    const long = 'z'.repeat(40);
    appStore.getState().setLastMessagesByChannel({
      'r-bob': { id: '1', author: 'bob', text: long, channel: 'r-bob' },
    });
    const { container, props } = renderColumn({
      pinnedDMs: ['carol'],
      allUsers: appStore.getState().allUsers,
    });
    const rows = [...container.querySelectorAll('.dm-list-item')];
    expect(rows.map((r) => r.getAttribute('data-username'))).toEqual([
      'carol',
      'alice',
      'bob',
      'dave',
    ]);
    expect(rows[0].querySelector('.dm-item-status')?.textContent).toBe('Offline');
    expect(rows[1].querySelector('.dm-item-name')?.textContent).toBe('Notes');
    expect(rows[2].querySelector('.dm-item-name')?.textContent).toBe('Bobby <h1>Tables</h1>');
    expect(rows[2].querySelector('.dm-item-status')?.textContent).toBe(`${'z'.repeat(27)}...`);
    expect(container.querySelector('h1')).toBeNull();

    fireEvent.click(rows[2]);
    expect(props.handleDmChannelSwitch).toHaveBeenCalledWith('r-bob');
    fireEvent.click(rows[3]);
    await waitFor(() => expect(props.handleDmChannelSwitch).toHaveBeenCalledWith('r-new'));
    expect(fake.sent.at(-1)).toEqual({
      event: 'get-or-create-dm',
      payload: { targetUsername: 'dave' },
    });
    fireEvent.contextMenu(rows[0]);
    expect(props.setUserContextMenu).toHaveBeenCalledWith(
      expect.objectContaining({ username: 'carol', isDMContext: true }),
    );
  });

  test('a friend shown by another’s name has his user name beside it', () => {
    setWorld({
      users: [
        user('alice', { friends: ['bob', 'carol'] }),
        user('bob', { nickname: 'Carol\u202E' }),
        user('carol'),
      ],
    });
    const { container } = renderColumn();
    const row = (name: string) =>
      [...container.querySelectorAll(`[data-username="${name}"] .dm-item-name bdi`)].map(
        (b) => b.textContent,
      );
    expect(row('bob')).toEqual(['Carol', '@bob']);
    expect(row('carol')).toEqual(['carol']);
  });

  test('an active room shows the status line, an unread one the pill and counters', () => {
    setWorld({
      users: [
        user('alice', { friends: ['bob', 'carol'] }),
        user('bob', { customText: 'busy' }),
        user('carol'),
      ],
      dmRooms: [
        { id: 'r-bob', participants: ['alice', 'bob'] },
        { id: 'r-carol', participants: ['alice', 'carol'] },
      ],
      more: { unreadMessages: { 'r-carol': 120 }, unreadPings: { 'r-carol': 2 } },
    });
    appStore.getState().setLastMessagesByChannel({
      'r-bob': { id: '1', author: 'bob', text: 'hi', channel: 'r-bob' },
    });
    const { container } = renderColumn({
      activeChannel: 'r-bob',
      allUsers: appStore.getState().allUsers,
    });
    const [, bob, carol] = [...container.querySelectorAll('.dm-list-item')];
    expect(bob.className).toContain('active');
    expect(bob.querySelector('.dm-item-status')?.textContent).toBe('busy');
    expect(bob.querySelector('.unread-pill')).toBeNull();
    expect(carol.querySelector('.unread-pill')).not.toBeNull();
    expect([...carol.querySelectorAll('.channel-ping-badge')].map((b) => b.textContent)).toEqual([
      '99+',
      '2',
    ]);
  });
});

describe('conversations with people who are not friends', () => {
  const rows = (container: HTMLElement) =>
    [...container.querySelectorAll('.dm-list-item')].map((r) => r.getAttribute('data-username'));

  test('an unread one shows after the friends and opens; read, it stays while open and then goes', () => {
    setWorld({
      users: [user('alice', { friends: ['bob'] }), user('bob'), user('karolina'), user('dan')],
      dmRooms: [
        { id: 'r-bob', participants: ['alice', 'bob'] },
        { id: 'r-kar', participants: ['karolina', 'alice'] },
        { id: 'r-dan', participants: ['alice', 'dan'] },
      ],
      more: { unreadMessages: { 'r-kar': 1 } },
    });
    const { container, props, rerender } = renderColumn();
    expect(rows(container)).toEqual(['alice', 'bob', 'karolina']);
    const karolina = container.querySelector('[data-username="karolina"]')!;
    expect(karolina.querySelector('.unread-badge')?.textContent).toBe('1');
    fireEvent.click(karolina);
    expect(props.handleDmChannelSwitch).toHaveBeenCalledWith('r-kar');
    fireEvent.contextMenu(karolina);
    expect(props.setUserContextMenu).toHaveBeenCalledWith(
      expect.objectContaining({ username: 'karolina', isDMContext: true }),
    );

    act(() => appStore.getState().clearUnreadMessages('r-kar'));
    rerender(<ChannelSidebar {...props} activeChannel="r-kar" />);
    expect(rows(container)).toEqual(['alice', 'bob', 'karolina']);
    rerender(<ChannelSidebar {...props} activeChannel="friends-list" />);
    expect(rows(container)).toEqual(['alice', 'bob']);
    rerender(<ChannelSidebar {...props} pinnedDMs={['karolina']} />);
    expect(rows(container)).toEqual(['karolina', 'alice', 'bob']);
  });
});

describe('guild view', () => {
  const owned: Guild = guild('g', 'alice', ['alice', 'bob']);

  test('the owner creates a trimmed channel with Enter and renames without a delete flag', () => {
    setWorld({ users: [user('alice'), user('bob')], guilds: [owned] });
    const { container, props } = renderColumn({
      activeGuildId: 'g',
      activeGuild: owned,
      activeChannel: 'g-t',
    });
    expect(container.querySelector('.invite-button')).not.toBeNull();
    fireEvent.click(container.querySelectorAll('.add-channel-button')[1]);
    const field = screen.getByPlaceholderText('nowy-kanał');
    fireEvent.change(field, { target: { value: '  granie  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(props.onAddChannel).toHaveBeenCalledWith('g', 'granie', 'voice');

    fireEvent.click(container.querySelector('[data-channel-id="g-t"] .gear-icon')!);
    expect(props.handleTextChannelSwitch).not.toHaveBeenCalled();
    const rename = screen.getByDisplayValue('ogólny');
    fireEvent.change(rename, { target: { value: ' nowa ' } });
    fireEvent.keyDown(rename, { key: 'Enter' });
    expect(props.onUpdateChannelName).toHaveBeenLastCalledWith('g', 'g-t', 'nowa');
    expect(vi.mocked(props.onUpdateChannelName).mock.lastCall).toHaveLength(3);
  });

  test('guild and channel names show without direction controls or line breaks', () => {
    const named: Guild = {
      ...owned,
      name: 'Klub\u202Ebulk',
      channels: [
        { id: 'g-t', name: 'og\u2067ólny\u2069', type: 'text' },
        { id: 'g-v', name: 'Gło\nsowy', type: 'voice' },
      ],
    };
    setWorld({ users: [user('alice')], guilds: [named] });
    const { container } = renderColumn({ activeGuildId: 'g', activeGuild: named });
    const text = container.textContent ?? '';
    expect(text).toContain('Klubbulk');
    expect(text).toContain('ogólny');
    expect(text).toContain('Gło sowy');
    expect(text).not.toMatch(/[\u202a-\u202e\u2066-\u2069\n]/);
  });

  test('delete needs the confirmation box; blank names cannot be saved', async () => {
    setWorld({ users: [user('alice')], guilds: [owned] });
    const { container, props } = renderColumn({ activeGuildId: 'g', activeGuild: owned });
    const boxes = answerMessageBoxes();
    fireEvent.click(container.querySelector('[data-channel-id="g-v"] .gear-icon')!);
    const field = screen.getByDisplayValue('Głosowy');
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(props.onUpdateChannelName).not.toHaveBeenCalled();
    boxes.answers.push({ accept: false }, { accept: true });
    await act(async () => fireEvent.click(screen.getByText('Delete Channel')));
    expect(props.onUpdateChannelName).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Delete Channel'));
    await waitFor(() =>
      expect(props.onUpdateChannelName).toHaveBeenCalledWith('g', 'g-v', '   ', true),
    );
    expect(boxes.texts).toEqual([
      'Are you sure you want to delete this channel? This cannot be undone.',
      'Are you sure you want to delete this channel? This cannot be undone.',
    ]);
    boxes.stop();
  });

  test('a member sees no plus and no gears; the system guild has no invite button', () => {
    const theirs = guild('h', 'bob', ['alice', 'bob']);
    setWorld({ users: [user('alice')], guilds: [theirs] });
    const member = renderColumn({ activeGuildId: 'h', activeGuild: theirs });
    expect(member.container.querySelector('.add-channel-button, .gear-icon')).toBeNull();
    cleanup();
    const system = appStore.getState();
    const { container } = renderColumn({
      activeGuildId: '000000000000000000',
      activeGuild: {
        id: '000000000000000000',
        name: 'Kolvane',
        owner: 'system',
        members: Object.keys(system.allUsers),
        channels: [],
      },
    });
    expect(container.querySelector('.invite-button')).toBeNull();
  });

  test('the own joining entry shows at once, grey and without mute marks, until the server lists him', () => {
    setWorld({
      users: [user('alice', { nickname: 'Ala' }), user('bob')],
      guilds: [owned],
      more: { isVoiceConnecting: true },
    });
    const people = { 'g-v': [{ username: 'bob', mic: true, deaf: true, status: 'away' }] };
    const { container, rerender, props } = renderColumn({
      activeGuildId: 'g',
      activeGuild: owned,
      activeVoiceChannel: 'g-v',
      isMicActive: true,
      voiceLink: 'connecting',
      roomUsersMap: people,
    });
    const rows = [...container.querySelectorAll('.voice-user')];
    expect(rows.map((r) => r.getAttribute('data-username'))).toEqual(['bob', 'alice']);
    expect(rows[1].className).toContain('connecting');
    expect(rows[1].querySelector('.voice-status-icons')).toBeNull();
    expect(rows[0].querySelectorAll('.mini-status-icon')).toHaveLength(2);
    expect(rows[0].querySelector('.zzz-animation')).not.toBeNull();
    expect(container.querySelector('.voice-controls-panel')?.textContent).toContain(
      'Connecting to voice...',
    );

    rerender(
      <ChannelSidebar
        {...props}
        roomUsersMap={{ 'g-v': [...people['g-v'], { username: 'alice', mic: false, deaf: false }] }}
      />,
    );
    expect(container.querySelectorAll('.voice-user.connecting')).toHaveLength(0);
  });

  test('a member’s connection coming up draws his row alone, as the directory sends every entry anew', () => {
    setWorld({ users: [user('alice'), user('bob'), user('karolina')], guilds: [owned] });
    const room = (bobConnecting: boolean) => ({
      'g-v': [
        { username: 'alice', mic: false, deaf: false },
        { username: 'bob', mic: false, deaf: false, connecting: bobConnecting },
        { username: 'karolina', mic: true, deaf: false },
      ],
    });
    const { container, rerender, props } = renderColumn({
      activeGuildId: 'g',
      activeGuild: owned,
      activeVoiceChannel: 'g-v',
      isMicActive: true,
      roomUsersMap: room(true),
    });
    vi.mocked(PersonAvatar).mockClear();
    rerender(<ChannelSidebar {...props} roomUsersMap={room(false)} />);
    expect(container.querySelectorAll('.voice-user.connecting')).toHaveLength(0);
    expect(vi.mocked(PersonAvatar).mock.calls.map(([p]) => p.letter)).toEqual(['B']);
  });
});
