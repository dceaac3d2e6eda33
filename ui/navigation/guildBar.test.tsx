import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { Profiler } from 'react';
import { describe, expect, test, vi } from 'vitest';
import { appStore } from '../core/store';
import { installFakeHost } from '../core/testing/fakeHost';
import { requestGuildOpen } from '../core/windowEvents';
import { GuildBar } from './GuildBar';
import { GuildContextMenu } from './GuildContextMenu';
import { GUARD_WARNING } from './guildSwitch';
import { componentTests } from './testing/setup';
import { guild, resetStore, setWorld, user } from './testing/world';
import { useGuildSwitching } from './useGuildSwitching';

componentTests();

const channelId = (g: string) => `${g}-t`;

const barProps = (over: Partial<Parameters<typeof GuildBar>[0]> = {}) => ({
  activeGuildId: '000000000000000000',
  guilds: appStore.getState().guilds,
  username: 'alice',
  animateGuildGifs: true,
  handleSwitchToGuild: vi.fn(),
  setGuildContextMenu: vi.fn(),
  setIsAddServerModalOpen: vi.fn(),
  isAddServerModalOpen: false,
  ...over,
});

function renderBar(over: Partial<Parameters<typeof GuildBar>[0]> = {}) {
  const props = barProps(over);
  return { props, ...render(<GuildBar {...props} />) };
}

describe('GuildBar', () => {
  test('lists the guilds the user is in that are not deleted, with their markers', async () => {
    installFakeHost({ 'plugin:app|version': () => '0.5.4' });
    setWorld({
      guilds: [
        guild('a', 'alice', ['alice'], { name: 'Mine', icon: '🍲' }),
        guild('b', 'bob', ['bob', 'alice'], { name: '<img src=x onerror=alert(1)>' }),
        guild('c', 'bob', ['bob'], { name: 'Not mine' }),
        guild('d', 'alice', ['alice'], { name: 'Deleted', status: 'deleted' }),
      ],
      more: {
        unreadPings: { [channelId('a')]: 150 },
        unreadMessages: { [channelId('b')]: 3 },
        channelLastMessageIds: { Gry: '20' },
        lastReads: { Gry: '10' },
      },
    });
    const { container, props } = renderBar();
    const entries = [...container.querySelectorAll('.guilds-scroll-container > .server-icon')];
    expect(entries.map((e) => e.getAttribute('data-tooltip'))).toEqual([
      'Kolvane',
      'Mine',
      '<img src=x onerror=alert(1)>',
      'Create a guild',
    ]);
    expect(container.querySelector('img[src="x"]')).toBeNull();
    expect(entries[0].querySelector('.guild-unread-indicator')).not.toBeNull();
    expect(entries[1].querySelector('.ping-badge')?.textContent).toBe('99+');
    expect(entries[2].querySelector('.guild-badge-top-left')?.textContent).toBe('3');
    expect(await screen.findByText('v0.5.4')).toBeTruthy();

    fireEvent.click(entries[2]);
    expect(props.handleSwitchToGuild).toHaveBeenCalledWith('b');
    fireEvent.contextMenu(entries[1], { clientX: 30, clientY: 40 });
    expect(props.setGuildContextMenu).toHaveBeenCalledWith(
      expect.objectContaining({ guildId: 'a' }),
    );
    fireEvent.click(entries[3]);
    expect(props.setIsAddServerModalOpen).toHaveBeenCalledWith(true);
  });

  test('a failing version query leaves the label out', async () => {
    installFakeHost({});
    const { container } = renderBar();
    await waitFor(() => expect(container.querySelector('.server-version-label')).toBeNull());
  });

  test('the voice call of another guild is marked on its entry', () => {
    setWorld({
      guilds: [guild('a', 'alice', ['alice'])],
      more: { activeVoiceChannel: 'a-v', speakingUsers: new Set(['alice']) },
    });
    const { container } = renderBar();
    const entry = container.querySelector('[data-tooltip="Guild a"]');
    expect(entry?.className).toContain('voice-connected-guild');
    expect(entry?.className).toContain('speaking-guild');
  });

  test('others speaking in a call draw nothing of the bar; the user’s own voice marks the guild', () => {
    setWorld({
      guilds: [guild('a', 'alice', ['alice'])],
      more: { activeVoiceChannel: 'a-v', speakingUsers: new Set<string>() },
    });
    const drawn = vi.fn();
    const { container } = render(
      <Profiler id="bar" onRender={drawn}>
        <GuildBar {...barProps()} />
      </Profiler>,
    );
    drawn.mockClear();
    act(() => appStore.setState({ speakingUsers: new Set(['bob']) }));
    act(() => appStore.setState({ speakingUsers: new Set(['bob', 'karolina']) }));
    expect(drawn).not.toHaveBeenCalled();
    act(() => appStore.setState({ speakingUsers: new Set(['bob', 'alice']) }));
    expect(drawn).toHaveBeenCalledTimes(1);
    const entry = container.querySelector('[data-tooltip="Guild a"]');
    expect(entry?.className).toContain('speaking-guild');
  });
});

describe('GuildContextMenu', () => {
  const setters = () => ({
    setGuildContextMenu: vi.fn(),
    setInviteModalData: vi.fn(),
    setGuildInfoId: vi.fn(),
    setIsGuildInfoOpen: vi.fn(),
    setGuildToDelete: vi.fn(),
    setGuildToLeave: vi.fn(),
  });
  test.each([
    ['the system guild', '000000000000000000', ['info']],
    ['an owned guild', 'a', ['invite', 'info', 'settings', 'delete']],
    ['a guild of another', 'b', ['invite', 'info', 'leave']],
  ])('items for %s', (_, guildId, items) => {
    setWorld({ guilds: [guild('a', 'alice', ['alice']), guild('b', 'bob', ['bob', 'alice'])] });
    const { container } = render(
      <GuildContextMenu contextMenu={{ x: 10, y: 20, guildId }} {...setters()} />,
    );
    expect(
      [...container.querySelectorAll('.context-item')].map((e) => e.getAttribute('data-action')),
    ).toEqual(items);
    expect(container.querySelectorAll('.context-separator')).toHaveLength(
      guildId === '000000000000000000' ? 0 : 1,
    );
  });

  test('delete opens its dialog with id and name and closes the menu; unknown ids show nothing', () => {
    setWorld({ guilds: [guild('a', 'alice', ['alice'])] });
    const s = setters();
    const { container, rerender } = render(
      <GuildContextMenu contextMenu={{ x: 900, y: 20, guildId: 'a' }} {...s} />,
    );
    fireEvent.click(container.querySelector('[data-action="delete"]')!);
    expect(s.setGuildToDelete).toHaveBeenCalledWith({ id: 'a', name: 'Guild a' });
    expect(s.setGuildContextMenu).toHaveBeenCalledWith(null);
    rerender(<GuildContextMenu contextMenu={{ x: 1, y: 1, guildId: 'zzz' }} {...s} />);
    expect(container.querySelector('.guild-context-menu')).toBeNull();
  });
});

describe('handleSwitchToGuild', () => {
  function hook(lastDmEntry = 'friends-list') {
    const deps = { lastDmEntry, handleTextChannelSwitch: vi.fn(), handleDmChannelSwitch: vi.fn() };
    const { result } = renderHook(() => useGuildSwitching(deps));
    return { deps, switchTo: (id: string) => act(() => result.current.handleSwitchToGuild(id)) };
  }

  test('a guild without the user logs the guard and lands in the system guild', () => {
    setWorld({ guilds: [guild('b', 'bob', ['bob'])], more: { activeGuildId: 'dm' } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { deps, switchTo } = hook();
    switchTo('b');
    expect(warn).toHaveBeenCalledWith(GUARD_WARNING);
    expect(appStore.getState().activeGuildId).toBe('000000000000000000');
    expect(deps.handleTextChannelSwitch).toHaveBeenCalledWith('000000000000000001');
  });

  test('"dm" reopens the last entry, a vanished room gives the friends page', () => {
    setWorld({ dmRooms: [{ id: 'r1', participants: ['alice', 'bob'] }] });
    const live = hook('r1');
    live.switchTo('dm');
    expect(appStore.getState().activeGuildId).toBe('dm');
    expect(live.deps.handleDmChannelSwitch).toHaveBeenCalledWith('r1');
    resetStore();
    const gone = hook('r9');
    gone.switchTo('dm');
    expect(gone.deps.handleDmChannelSwitch).toHaveBeenCalledWith('friends-list');
  });

  test('a guild opens its first text channel; the same guild or an unknown id does nothing', () => {
    setWorld({ users: [user('alice')], guilds: [guild('a', 'alice', ['alice'])] });
    const { deps, switchTo } = hook();
    switchTo('a');
    expect(appStore.getState().activeGuildId).toBe('a');
    expect(deps.handleTextChannelSwitch).toHaveBeenCalledWith('a-t');
    switchTo('a');
    switchTo('nope');
    expect(deps.handleTextChannelSwitch).toHaveBeenCalledTimes(1);
  });
});

describe('guilds opened from invite cards', () => {
  // The root's channel switch, as history sync does it.
  function root() {
    const deps = {
      lastDmEntry: 'friends-list',
      handleTextChannelSwitch: (c: string) => appStore.getState().setActiveChannel(c),
      handleDmChannelSwitch: (c: string) => appStore.getState().setActiveChannel(c),
    };
    renderHook(() => useGuildSwitching(deps));
  }
  const place = () => [appStore.getState().activeGuildId, appStore.getState().activeChannel];
  const directory = (guilds: ReturnType<typeof guild>[]) =>
    act(() => appStore.getState().setGuilds(Object.fromEntries(guilds.map((g) => [g.id, g]))));

  test('a guild just joined opens at its first channel once the directory has the user in it', () => {
    setWorld({ more: { activeGuildId: 'dm', activeChannel: 'r1' } });
    root();
    act(() => requestGuildOpen('j'));
    expect(place()).toEqual(['dm', 'r1']);
    directory([guild('j', 'bob', ['bob'])]);
    expect(place()).toEqual(['dm', 'r1']);
    directory([guild('j', 'bob', ['bob', 'alice'])]);
    expect(place()).toEqual(['j', 'j-t']);
  });

  test('a join answered after the user went elsewhere moves nobody', () => {
    setWorld({
      more: { activeGuildId: '000000000000000000', activeChannel: '000000000000000001' },
    });
    root();
    act(() => requestGuildOpen('j'));
    act(() => appStore.getState().setActiveChannel('000000000000000002'));
    directory([guild('j', 'bob', ['bob', 'alice'])]);
    expect(place()).toEqual(['000000000000000000', '000000000000000002']);
  });

  test.each([
    ['another guild', 'a', 'b-t', ['a', 'a-t']],
    ['the active guild from another of its channels', 'b', 'b-x', ['b', 'b-t']],
    ['the system guild', '000000000000000000', 'b-t', ['000000000000000000', '000000000000000001']],
  ])('a member opens %s at once', (_, id, channel, expected) => {
    setWorld({
      guilds: [guild('a', 'bob', ['bob', 'alice']), guild('b', 'alice', ['alice'])],
      more: { activeGuildId: 'b', activeChannel: channel },
    });
    root();
    act(() => requestGuildOpen(id));
    expect(place()).toEqual(expected);
  });
});
