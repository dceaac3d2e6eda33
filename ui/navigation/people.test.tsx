import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { applyGlobalRoomUpdate } from '../core/messageEvents';
import { buildStatusConfig, type ChatUser } from '../core/records';
import { appStore } from '../core/store';
import i18n from '../resources/i18n';
import { FriendsPage } from './FriendsPage';
import { MembersList } from './MembersList';
import { fake } from './testing/mockedSocket';
import { componentTests } from './testing/setup';
import { guild, setWorld, user } from './testing/world';
import { UserContextMenu, type UserContextMenuProps } from './UserContextMenu';

vi.mock('../core/socket', () => import('./testing/mockedSocket'));

componentTests(fake);

const statusConfig = buildStatusConfig(i18n.getFixedT('en'));

describe('FriendsPage', () => {
  const props = () => ({
    allUsers: appStore.getState().allUsers,
    username: 'alice',
    statusConfig,
    handleDmChannelSwitch: vi.fn(),
    setUserContextMenu: vi.fn(),
    activeContextUsername: 'bob',
    onRemoveFriend: vi.fn(),
    onAcceptFriendRequest: vi.fn(),
  });

  test('friends in list order, missing ones skipped; message and remove act on the row', async () => {
    setWorld({
      users: [
        user('alice', { friends: ['carol', 'ghost', 'bob'] }),
        user('bob', { nickname: 'Bobby <h1>Tables</h1>', status: 'dnd' }),
        user('carol', { status: 'offline', lastSeen: 0 }),
      ],
    });
    fake.answers['get-or-create-dm'] = () => ({ roomId: 'r-bob' });
    const p = props();
    const { container } = render(<FriendsPage activeChannel="friends-list" {...p} />);
    const rows = [...container.querySelectorAll('.user-item')];
    expect(rows.map((r) => r.getAttribute('data-username'))).toEqual(['carol', 'bob']);
    expect(rows[0].textContent).toContain('Offline');
    expect(rows[1].textContent).toContain('Bobby <h1>Tables</h1>');
    expect(rows[1].textContent).toContain('Do Not Disturb');
    expect(rows[1].className).toContain('context-active');
    fireEvent.click(rows[1].querySelector('.friend-send-message')!);
    await waitFor(() => expect(p.handleDmChannelSwitch).toHaveBeenCalledWith('r-bob'));
    fireEvent.click(rows[0].querySelector('.friend-remove')!);
    expect(p.onRemoveFriend).toHaveBeenCalledWith('carol');
  });

  test('leaving the requests for the friends never draws a requester as a friend, even for a moment', () => {
    setWorld({ users: [user('alice', { friendRequests: ['dave'] }), user('dave')] });
    const p = props();
    const { container, rerender } = render(<FriendsPage activeChannel="invites-list" {...p} />);
    const seen = new MutationObserver(() => {});
    seen.observe(container, { childList: true, subtree: true });
    rerender(<FriendsPage activeChannel="friends-list" {...p} />);
    const drawn = seen.takeRecords().flatMap((r) => [...r.addedNodes]);
    seen.disconnect();
    const friendRows = drawn
      .filter((n): n is HTMLElement => n instanceof HTMLElement)
      .flatMap((n) => [n, ...n.querySelectorAll<HTMLElement>('.user-item')])
      .filter((n) => n.matches('.user-item:not(.friend-request)'));
    expect(friendRows.map((n) => n.dataset.username)).toEqual([]);
  });

  test('pending requests: accept and reject; empty lists say so', () => {
    setWorld({ users: [user('alice', { friendRequests: ['dave'] }), user('dave')] });
    const p = props();
    const { container, rerender } = render(<FriendsPage activeChannel="invites-list" {...p} />);
    fireEvent.click(container.querySelector('.friend-accept')!);
    fireEvent.click(container.querySelector('.friend-reject')!);
    expect(p.onAcceptFriendRequest).toHaveBeenCalledWith('dave');
    expect(p.onRemoveFriend).toHaveBeenCalledWith('dave');
    rerender(<FriendsPage activeChannel="friends-list" {...p} />);
    expect(container.textContent).toContain('You have no friends yet.');
    rerender(<FriendsPage activeChannel="r1" {...p} />);
    expect(container.textContent).toBe('');
  });
});

describe('FriendsPage with thousands of people', () => {
  /** A 400-pixel page whose list starts 60 pixels down, scrolled to `scrollTop`. */
  function sizedPage() {
    const view = { scrollTop: 0 };
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.classList.contains('friends-page') ? 400 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: HTMLElement,
    ) {
      const top = this.classList.contains('virtual-rows') ? 60 - view.scrollTop : 0;
      return new DOMRect(0, top, 0, 0);
    });
    return view;
  }
  const names = Array.from({ length: 5000 }, (_, i) => `u${i}`);

  test.each([
    ['invites-list', '.friend-request', { friendRequests: names }, '.friend-accept'],
    ['friends-list', '.user-item', { friends: names }, '.friend-remove'],
  ] as const)(
    '%s: only the rows in sight are drawn; one more keeps them and joins at the end',
    (page, rowSelector, mine, action) => {
      const view = sizedPage();
      setWorld({ users: [user('alice', mine), ...names.map((n) => user(n))] });
      const p = {
        allUsers: appStore.getState().allUsers,
        username: 'alice',
        statusConfig,
        handleDmChannelSwitch: vi.fn(),
        setUserContextMenu: vi.fn(),
        activeContextUsername: null,
        onRemoveFriend: vi.fn(),
        onAcceptFriendRequest: vi.fn(),
      };
      const { container, rerender } = render(<FriendsPage activeChannel={page} {...p} />);
      const drawn = () => [...container.querySelectorAll(rowSelector)];
      expect(drawn().length).toBeGreaterThan(5);
      expect(drawn().length).toBeLessThan(40);
      const first = drawn()[0];
      expect(first.getAttribute('data-username')).toBe('u0');

      const more = [...names, 'newcomer'];
      const key = 'friends' in mine ? 'friends' : 'friendRequests';
      setWorld({ users: [user('alice', { [key]: more }), ...[...more].map((n) => user(n))] });
      rerender(<FriendsPage activeChannel={page} {...p} allUsers={appStore.getState().allUsers} />);
      expect(drawn()[0]).toBe(first);

      const height = parseFloat(
        container.querySelector<HTMLElement>('.virtual-rows')!.style.height,
      );
      view.scrollTop = height - 300;
      fireEvent.scroll(container.querySelector('.friends-page')!);
      const last = drawn().at(-1)!;
      expect(last.getAttribute('data-username')).toBe('newcomer');
      fireEvent.click(last.querySelector(action)!);
      const called = page === 'invites-list' ? p.onAcceptFriendRequest : p.onRemoveFriend;
      expect(called).toHaveBeenCalledWith('newcomer');
    },
  );
});

describe('UserContextMenu', () => {
  function open(username: string, over: Partial<UserContextMenuProps> = {}) {
    const props: UserContextMenuProps = {
      contextMenu: { x: 10, y: 10, username, isDMContext: true },
      setUserContextMenu: vi.fn(),
      activeGuild: null,
      handleDmChannelSwitch: vi.fn(),
      handleSwitchToGuild: vi.fn(),
      setIsGuildInfoOpen: vi.fn(),
      ...over,
    };
    return { props, ...render(<UserContextMenu {...props} />) };
  }
  const click = (container: HTMLElement, action: string) =>
    fireEvent.click(container.querySelector(`[data-action="${action}"]`)!);

  test('friendship events name the target; the subject is the session', () => {
    setWorld({ users: [user('alice', { friends: ['bob'] }), user('bob'), user('carol')] });
    for (const [target, action, event] of [
      ['bob', 'remove_friend', 'remove-friend'],
      ['carol', 'add_friend', 'send-friend-request'],
    ]) {
      const { container } = open(target);
      click(container, action);
      expect(fake.sent.at(-1)).toEqual({ event, payload: { targetUsername: target } });
      cleanup();
    }
  });

  test('pinning appends and unpinning removes', () => {
    setWorld({ users: [user('alice'), user('bob')], more: { pinnedDMs: ['carol'] } });
    click(open('bob').container, 'pin');
    expect(appStore.getState().pinnedDMs).toEqual(['carol', 'bob']);
    cleanup();
    click(open('bob').container, 'unpin');
    expect(appStore.getState().pinnedDMs).toEqual(['carol']);
  });

  test('send message opens the direct-message view at once, then the room when it is answered', async () => {
    setWorld({ users: [user('alice'), user('bob')] });
    fake.answers['get-or-create-dm'] = () => ({ roomId: 'r-bob' });
    const { container, props } = open('bob');
    click(container, 'send_message');
    expect(props.handleSwitchToGuild).toHaveBeenCalledWith('dm');
    expect(props.setIsGuildInfoOpen).toHaveBeenCalledWith(false);
    expect(props.setUserContextMenu).toHaveBeenCalledWith(null);
    await waitFor(() => expect(props.handleDmChannelSwitch).toHaveBeenCalledWith('r-bob'));
  });

  test('an answer without a room leaves the direct-message view on its last entry', async () => {
    setWorld({ users: [user('alice'), user('bob')] });
    fake.answers['get-or-create-dm'] = () => ({});
    const { container, props } = open('bob');
    click(container, 'send_message');
    await waitFor(() => expect(fake.sent).toHaveLength(1));
    await Promise.resolve();
    expect(props.handleSwitchToGuild).toHaveBeenCalledWith('dm');
    expect(props.handleDmChannelSwitch).not.toHaveBeenCalled();
  });

  test.each(['system', 'SYSTEM', ''])('no menu for %j', (name) => {
    expect(open(name).container.querySelector('.guild-context-menu')).toBeNull();
  });

  test("kick shows for the active guild's owner only, after a separator", () => {
    const owned = guild('g', 'alice', ['alice', 'bob']);
    setWorld({
      users: [user('alice'), user('bob')],
      guilds: [owned],
      more: { activeGuildId: 'g' },
    });
    const { container } = open('bob', {
      activeGuild: owned,
      contextMenu: { x: 1, y: 1, username: 'bob', isDMContext: false },
    });
    const items = [...container.querySelectorAll('.context-item')].map((e) =>
      e.getAttribute('data-action'),
    );
    expect(items).toEqual(['profile', 'send_message', 'add_friend', 'kick']);
    expect(
      container.querySelector('.context-separator + .context-item')?.getAttribute('data-action'),
    ).toBe('kick');
  });
});

describe('MembersList', () => {
  test("counts, the owner's crown and last-seen lines", () => {
    const owned = guild('g', 'alice', ['alice', 'bob', 'carol']);
    const { container } = render(
      <MembersList
        activeGuild={owned}
        onlineMembers={[user('alice', { customText: 'cooking' }), user('bob', { status: 'away' })]}
        offlineMembers={[user('carol', { status: 'offline' })]}
        statusConfig={statusConfig}
        setUserContextMenu={vi.fn()}
        activeContextUsername={null}
      />,
    );
    expect(container.textContent).toContain('Online — 2');
    expect(container.textContent).toContain('Offline — 1');
    const rows = [...container.querySelectorAll('.user-item')];
    expect(
      rows.map((r) => [r.getAttribute('data-username'), Boolean(r.querySelector('.owner-crown'))]),
    ).toEqual([
      ['alice', true],
      ['bob', false],
      ['carol', false],
    ]);
    expect(rows[0].textContent).toContain('cooking');
    expect(rows[2].className).toContain('offline');
    expect(rows[2].textContent).toContain('Last seen: No data');
  });

  test('a member shown by another member’s name has his user name beside it', () => {
    const online = [
      user('alice', { nickname: 'Alice Nowak' }),
      user('bob', { nickname: 'alice nowak', customText: `a${'\u0301'.repeat(500)}` }),
    ];
    const offline = [user('carol', { status: 'offline' })];
    setWorld({ users: [...online, ...offline] });
    const { container } = render(
      <MembersList
        activeGuild={guild('g', 'alice', ['alice', 'bob', 'carol'])}
        onlineMembers={online}
        offlineMembers={offline}
        statusConfig={statusConfig}
        setUserContextMenu={vi.fn()}
        activeContextUsername={null}
      />,
    );
    const names = [...container.querySelectorAll('.member-name')].map((n) =>
      [...n.querySelectorAll('bdi')].map((b) => b.textContent),
    );
    expect(names).toEqual([['Alice Nowak', '@alice'], ['alice nowak', '@bob'], ['carol']]);
    expect(container.querySelector('.person-row-sub')!.textContent).toBe(`a${'\u0301'.repeat(8)}`);
  });

  test('names are told apart again when someone is renamed, joins or leaves, not on a presence change', () => {
    const owned = guild('g', 'alice', ['alice', 'bob', 'carol']);
    const alice = user('alice', { nickname: 'Alice Nowak' });
    const props = {
      activeGuild: owned,
      statusConfig,
      setUserContextMenu: vi.fn(),
      activeContextUsername: null,
    };
    setWorld({ users: [alice, user('bob')] });
    const { container, rerender } = render(
      <MembersList {...props} onlineMembers={[alice, user('bob')]} offlineMembers={[]} />,
    );
    const tags = () =>
      [...container.querySelectorAll('.member-name')].map((n) =>
        [...n.querySelectorAll('bdi')].map((b) => b.textContent).join(' '),
      );
    // [step, online members, offline members, anyone else the directory knows, names shown]
    const steps: [string, ChatUser[], ChatUser[], ChatUser[], string[]][] = [
      ['bob goes away', [alice, user('bob', { status: 'away' })], [], [], ['Alice Nowak', 'bob']],
      [
        'bob takes her name',
        [alice, user('bob', { nickname: 'alice nowak' })],
        [],
        [],
        ['Alice Nowak @alice', 'alice nowak @bob'],
      ],
      [
        'bob leaves the guild but keeps her name',
        [alice],
        [],
        [user('bob', { nickname: 'alice nowak' })],
        ['Alice Nowak @alice'],
      ],
      [
        'bob is gone, carol joins under a look-alike of her name',
        [alice],
        [user('carol', { status: 'offline', nickname: 'ALICE N\u041EWAK' })],
        [],
        ['Alice Nowak @alice', 'ALICE N\u041EWAK @carol'],
      ],
      [
        'carol is renamed',
        [alice],
        [user('carol', { status: 'offline' })],
        [],
        ['Alice Nowak', 'carol'],
      ],
    ];
    for (const [name, online, offline, others, shown] of steps) {
      act(() => setWorld({ users: [...online, ...offline, ...others] }));
      rerender(<MembersList {...props} onlineMembers={online} offlineMembers={offline} />);
      expect(tags(), name).toEqual(shown);
    }
  });

  test('the user’s own entry, kept also under his id, is one member: his name is nobody else’s', () => {
    const alice = user('alice', { nickname: 'Alice Nowak' });
    const online = [alice, user('bob', { nickname: '\u0430lice' })];
    setWorld({ users: online, more: { myId: '4611686018427387904' } });
    act(() =>
      applyGlobalRoomUpdate({ users: { ...appStore.getState().allUsers } }, { store: appStore }),
    );
    expect(appStore.getState().allUsers['4611686018427387904']).toBe(
      appStore.getState().allUsers.alice,
    );
    const { container } = render(
      <MembersList
        activeGuild={guild('g', 'alice', ['alice', 'bob'])}
        onlineMembers={online}
        offlineMembers={[]}
        statusConfig={statusConfig}
        setUserContextMenu={vi.fn()}
        activeContextUsername={null}
      />,
    );
    const names = [...container.querySelectorAll('.member-name')].map((n) =>
      [...n.querySelectorAll('bdi')].map((b) => b.textContent),
    );
    expect(names).toEqual([['Alice Nowak'], ['\u0430lice', '@bob']]);
  });
});
