import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { buildStatusConfig } from '../core/records';
import { formatTimestampToken } from '../core/sharedHelpers';
import { appStore } from '../core/store';
import { installFakeHost } from '../core/testing/fakeHost';
import { answerMessageBoxes } from '../core/testing/messageBoxes';
import i18n from '../resources/i18n';
import { AddGuildModal, GuildLimitModal } from './AddGuildModal';
import { DeepLinkInviteModal } from './DeepLinkInviteModal';
import { DeleteGuildModal, LeaveGuildModal } from './GuildConfirmModals';
import { GuildInfoModal } from './GuildInfoModal';
import { InviteFriendsModal } from './InviteFriendsModal';
import { LogoutModal } from './LogoutModal';
import { RemoveFriendModal } from './RemoveFriendModal';
import { fake } from './testing/mockedSocket';
import { componentTests } from './testing/setup';
import { guild, setWorld, user } from './testing/world';

vi.mock('../core/socket', () => import('./testing/mockedSocket'));

componentTests(fake);

const statusConfig = buildStatusConfig(i18n.getFixedT('en'));
const sentEvents = () => fake.sent.map((s) => s.event);

describe('AddGuildModal', () => {
  function open() {
    const props = { setIsAddServerModalOpen: vi.fn(), setShowGuildLimitModal: vi.fn() };
    return { props, ...render(<AddGuildModal isAddServerModalOpen {...props} />) };
  }

  test('the name goes out as typed with the chosen emoji; a blank name cannot be created', () => {
    setWorld({});
    const { container, props } = open();
    const create = container.querySelector<HTMLButtonElement>('.create-guild-submit')!;
    const field = screen.getByLabelText('Guild name');
    fireEvent.change(field, { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(field, { target: { value: ' Kuchnia ' } });
    fireEvent.click(container.querySelector('.emoji-button')!);
    fireEvent.click(screen.getByText('🙏🏻'));
    expect(container.querySelector('.guild-icon-preview')?.textContent).toBe('🙏🏻');
    fireEvent.click(create);
    expect(fake.sent).toEqual([
      { event: 'create-guild', payload: { name: ' Kuchnia ', icon: '🙏🏻' } },
    ]);
    expect(props.setIsAddServerModalOpen).toHaveBeenCalledWith(false);
  });

  test('at five active owned guilds the limit notice opens above and nothing is sent', () => {
    setWorld({ guilds: Array.from({ length: 5 }, (_, i) => guild(`g${i}`, 'alice', ['alice'])) });
    const { container, props } = open();
    fireEvent.change(screen.getByLabelText('Guild name'), { target: { value: 'Sixth' } });
    fireEvent.click(container.querySelector('.create-guild-submit')!);
    expect(props.setShowGuildLimitModal).toHaveBeenCalledWith(true);
    expect(props.setIsAddServerModalOpen).not.toHaveBeenCalled();
    expect(fake.sent).toEqual([]);
    render(<GuildLimitModal showGuildLimitModal setShowGuildLimitModal={vi.fn()} />);
    expect(screen.getByText('🛡️ GUILD LIMIT REACHED')).toBeTruthy();
  });

  test('Escape closes the dialog opened last: the limit notice, then the create dialog', () => {
    setWorld({});
    const { props } = open();
    const setShowGuildLimitModal = vi.fn();
    const notice = render(
      <GuildLimitModal showGuildLimitModal setShowGuildLimitModal={setShowGuildLimitModal} />,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(setShowGuildLimitModal).toHaveBeenCalledWith(false);
    expect(props.setIsAddServerModalOpen).not.toHaveBeenCalled();
    notice.unmount();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(props.setIsAddServerModalOpen).toHaveBeenCalledWith(false);
  });
});

describe('DeepLinkInviteModal', () => {
  test('answers for other guilds are ignored; closing removes only its own listeners', async () => {
    setWorld({});
    const cardListener = vi.fn();
    fake.on('guild-preview', cardListener);
    const setDeepLinkInvite = vi.fn();
    const boxes = answerMessageBoxes();
    const { rerender, container } = render(
      <DeepLinkInviteModal
        deepLinkInvite="42"
        setDeepLinkInvite={setDeepLinkInvite}
        handleSwitchToGuild={vi.fn()}
      />,
    );
    expect(fake.sent).toEqual([{ event: 'get-guild-preview', payload: { guildId: '42' } }]);
    fake.serverEmit('guild-preview', { id: '7', name: 'Other', icon: '', memberCount: 1 });
    expect(screen.getByText('Loading...')).toBeTruthy();
    fake.serverEmit('guild-preview', {
      id: '42',
      name: '<img src=x onerror=alert(1)>',
      icon: '🎲',
      memberCount: 3,
      activeCount: 2,
      inactiveCount: 1,
    });
    await screen.findByText('<img src=x onerror=alert(1)>');
    expect(container.querySelector('img[src="x"]')).toBeNull();
    fireEvent.click(screen.getByText('Join Guild'));
    expect(sentEvents()).toEqual(['get-guild-preview', 'join-guild']);
    expect(boxes.texts).toEqual(['Join request sent!']);
    boxes.stop();
    expect(setDeepLinkInvite).toHaveBeenCalledWith(null);
    rerender(
      <DeepLinkInviteModal
        deepLinkInvite={null}
        setDeepLinkInvite={setDeepLinkInvite}
        handleSwitchToGuild={vi.fn()}
      />,
    );
    expect(fake.listeners('guild-preview')).toEqual([cardListener]);
    expect(fake.listeners('guild-preview-error')).toEqual([]);
  });

  test.each([
    ['the official guild shows its mark', '000000000000000000', 'system', 'Official', null],
    ['another guild of its name and icon shows its owner', '43', 'bob', null, '@bob'],
  ])('%s', async (_, id, owner, mark, shownOwner) => {
    setWorld({});
    render(
      <DeepLinkInviteModal
        deepLinkInvite={id}
        setDeepLinkInvite={vi.fn()}
        handleSwitchToGuild={vi.fn()}
      />,
    );
    fake.serverEmit('guild-preview', { id, name: 'Kolvane', icon: '🛡️', owner, memberCount: 3 });
    await screen.findByText('Kolvane');
    expect(document.querySelector('.invite-official')?.textContent ?? null).toBe(mark);
    expect(document.querySelector('.invite-owner')?.textContent ?? null).toBe(shownOwner);
  });

  test("an error shows the server's text and keeps the action disabled", async () => {
    setWorld({});
    render(
      <DeepLinkInviteModal
        deepLinkInvite="9"
        setDeepLinkInvite={vi.fn()}
        handleSwitchToGuild={vi.fn()}
      />,
    );
    fake.serverEmit('guild-preview-error', { guildId: '9', error: 'Gildia nie istnieje.' });
    await screen.findByText('Gildia nie istnieje.');
    expect(screen.getByText('Not found')).toBeTruthy();
    expect(document.querySelector<HTMLButtonElement>('.deeplink-action')!.disabled).toBe(true);
  });

  test('a new link starts afresh from loading, and shows only its own preview', async () => {
    setWorld({});
    const modal = (link: string) => (
      <DeepLinkInviteModal
        deepLinkInvite={link}
        setDeepLinkInvite={vi.fn()}
        handleSwitchToGuild={vi.fn()}
      />
    );
    const { rerender } = render(modal('1'));
    fake.serverEmit('guild-preview', { id: '1', name: 'First', icon: '', memberCount: 1 });
    await screen.findByText('First');
    rerender(modal('2'));
    expect(screen.getByText('Loading...')).toBeTruthy();
    expect(screen.queryByText('First')).toBeNull();
    fake.serverEmit('guild-preview', { id: '1', name: 'First', icon: '', memberCount: 1 });
    fake.serverEmit('guild-preview', { id: '2', name: 'Second', icon: '', memberCount: 1 });
    await screen.findByText('Second');
    expect(screen.queryByText('First')).toBeNull();
    expect(sentEvents()).toEqual(['get-guild-preview', 'get-guild-preview']);
  });

  test('a guild already in the map is opened, nothing is sent', async () => {
    setWorld({ guilds: [guild('g', 'bob', ['bob', 'alice'])] });
    const handleSwitchToGuild = vi.fn();
    render(
      <DeepLinkInviteModal
        deepLinkInvite="g"
        setDeepLinkInvite={vi.fn()}
        handleSwitchToGuild={handleSwitchToGuild}
      />,
    );
    fake.serverEmit('guild-preview', { id: 'g', name: 'G', icon: '', memberCount: 2 });
    // The button is there (disabled) while loading: click once the preview has enabled it.
    const go = await screen.findByText<HTMLButtonElement>('Go to Guild');
    await waitFor(() => expect(go.disabled).toBe(false));
    fireEvent.click(go);
    expect(handleSwitchToGuild).toHaveBeenCalledWith('g');
    expect(sentEvents()).toEqual(['get-guild-preview']);
  });
});

describe('delete and leave', () => {
  test.each([
    [
      'deleting the active guild goes to the system guild',
      DeleteGuildModal,
      'delete-guild',
      'g',
      true,
    ],
    [
      'leaving the active guild goes to the system guild',
      LeaveGuildModal,
      'leave-guild',
      'g',
      true,
    ],
    ['deleting another guild leaves the view', DeleteGuildModal, 'delete-guild', 'other', false],
  ] as const)('%s', (_, Modal, event, active, switches) => {
    setWorld({ more: { activeGuildId: active } });
    const handleSwitchToGuild = vi.fn();
    const set = vi.fn();
    const ref = { id: 'g', name: 'Klub' };
    render(
      Modal === DeleteGuildModal ? (
        <DeleteGuildModal
          guildToDelete={ref}
          setGuildToDelete={set}
          handleSwitchToGuild={handleSwitchToGuild}
        />
      ) : (
        <LeaveGuildModal
          guildToLeave={ref}
          setGuildToLeave={set}
          handleSwitchToGuild={handleSwitchToGuild}
        />
      ),
    );
    expect(document.body.textContent).toContain('Klub');
    fireEvent.click(document.querySelector('.confirm-danger')!);
    expect(fake.sent).toEqual([{ event, payload: { guildId: 'g' } }]);
    expect(handleSwitchToGuild.mock.calls).toEqual(switches ? [['000000000000000000']] : []);
    expect(set).toHaveBeenCalledWith(null);
  });
});

describe('RemoveFriendModal and LogoutModal', () => {
  test('without an avatar the generated picture is asked with the name as one query value', () => {
    render(
      <RemoveFriendModal
        friendToRemove={{ username: 'bob', nickname: 'Bob&background=red', status: 'online' }}
        setFriendToRemove={vi.fn()}
        myFriendsSince={{}}
      />,
    );
    const src = new URL(document.querySelector<HTMLImageElement>('.remove-friend-avatar')!.src);
    expect([...src.searchParams]).toEqual([
      ['name', 'Bob&background=red'],
      ['background', 'random'],
    ]);
    expect(document.querySelector('.friends-since')?.textContent).toBe('No data');
    fireEvent.click(document.querySelector('.confirm-danger')!);
    expect(fake.sent).toEqual([{ event: 'remove-friend', payload: { targetUsername: 'bob' } }]);
  });

  test.each([
    ['an emoji avatar', '😀', '😀', null],
    ['an image avatar', 'https://images.example/bob.png', 'B', 'https://images.example/bob.png'],
    ['no avatar', undefined, 'B', 'generated'],
  ])(
    '%s: drawn as text, or an image that leaves the first letter when it fails',
    (_, avatar, text, src) => {
      render(
        <RemoveFriendModal
          friendToRemove={{ username: 'bob', nickname: 'bartek', avatar }}
          setFriendToRemove={vi.fn()}
          myFriendsSince={{}}
        />,
      );
      const face = document.querySelector('.remove-friend-face')!;
      const image = () => face.querySelector('img');
      if (src === null) expect(image()).toBeNull();
      else if (src === 'generated') expect(image()!.src).toContain('name=bartek');
      else expect(image()!.src).toBe(src);
      if (image()) fireEvent.error(image()!);
      expect(image()).toBeNull();
      expect(face.textContent).toBe(text);
    },
  );

  test('the overlay, ✕ and Escape close without logging out; confirm logs out', () => {
    const setOpen = vi.fn();
    const handleLogout = vi.fn();
    render(
      <LogoutModal isLogoutModalOpen setIsLogoutModalOpen={setOpen} handleLogout={handleLogout} />,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.click(document.querySelector('.settings-overlay')!);
    fireEvent.click(screen.getByText('✕'));
    expect(setOpen.mock.calls).toEqual([[false], [false], [false]]);
    expect(handleLogout).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.confirm-danger')!);
    expect(handleLogout).toHaveBeenCalled();
  });
});

describe('GuildInfoModal', () => {
  test('the system guild: owner text, fixed creation date, every friend, the join time of the own id', () => {
    const myId = ((4n << 57n) | (BigInt(Date.UTC(2026, 1, 1) - 1767222000000) << 16n)).toString();
    setWorld({
      users: [
        user('alice', { friends: ['bob', 'carol'] }),
        user('bob'),
        user('carol', { status: 'offline' }),
      ],
      more: { myId },
    });
    const setUserContextMenu = vi.fn();
    render(
      <GuildInfoModal
        isGuildInfoOpen
        setIsGuildInfoOpen={vi.fn()}
        guildInfoId="000000000000000000"
        animateGuildGifs
        statusConfig={statusConfig}
        setUserContextMenu={setUserContextMenu}
        activeContextUsername={null}
      />,
    );
    expect(screen.getByText('Kolvane Application')).toBeTruthy();
    expect(document.querySelector('[data-field="created"]')?.textContent).toBe(
      formatTimestampToken(1712439600, 'f'),
    );
    expect(document.querySelector('[data-field="joined"]')?.textContent).toBe(
      formatTimestampToken(Date.UTC(2026, 1, 1) / 1000, 'f'),
    );
    fireEvent.click(screen.getByText('Friends (2)'));
    const rows = [...document.querySelectorAll('.guild-info-user-item')];
    expect(rows.map((r) => r.getAttribute('data-username'))).toEqual(['bob', 'carol']);
    expect(setUserContextMenu).toHaveBeenCalledWith(null);
  });
});

describe('InviteFriendsModal', () => {
  test('"Invite sent!" and the mark come only once the message is acknowledged, a refusal shows an error; members may be invited', async () => {
    installFakeHost({ save_message: () => null });
    setWorld({
      users: [user('alice', { friends: ['bob', 'carol'] }), user('bob'), user('carol')],
      guilds: [guild('g', 'alice', ['alice', 'carol'])],
    });
    const toasts: unknown[] = [];
    const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
    window.addEventListener('show-toast', onToast);
    fake.answers['get-or-create-dm'] = (p) => ({ roomId: `r-${p.targetUsername}` });
    fake.answers['chat-message'] = (p) => (p.roomId === 'r-bob' ? {} : { id: '77' });
    render(<InviteFriendsModal inviteModalData={{ guildId: 'g' }} setInviteModalData={vi.fn()} />);
    expect(document.querySelector<HTMLInputElement>('.invite-link')!.value).toBe(
      'https://kolvane.app/invite/g',
    );
    const button = (name: string) =>
      document.querySelector<HTMLButtonElement>(`[data-username="${name}"] .invite-button`)!;
    expect(button('carol').getAttribute('data-state')).toBe('member');

    fireEvent.click(button('bob'));
    await waitFor(() => expect(toasts).toEqual(['❌ The server did not accept the invitation.']));
    expect(button('bob').getAttribute('data-state')).toBe('invite');

    toasts.length = 0;
    fireEvent.click(button('carol'));
    await waitFor(() => expect(button('carol').getAttribute('data-state')).toBe('invited'));
    expect(toasts).toEqual(['Invite sent!']);
    expect(appStore.getState().activeChannel).toBe('000000000000000001');
    window.removeEventListener('show-toast', onToast);
  });
});

describe('dialogs listing thousands of friends', () => {
  const names = Array.from({ length: 5000 }, (_, i) => `u${i}`);
  test.each([
    [
      'the invite dialog',
      'custom-green-scrollbar',
      '.invite-row',
      () =>
        render(
          <InviteFriendsModal inviteModalData={{ guildId: 'g' }} setInviteModalData={vi.fn()} />,
        ),
    ],
    [
      "the guild information's friends",
      'guild-info-scrollable-list',
      '.guild-info-user-item',
      () => {
        render(
          <GuildInfoModal
            isGuildInfoOpen
            setIsGuildInfoOpen={vi.fn()}
            guildInfoId="g"
            animateGuildGifs
            statusConfig={statusConfig}
            setUserContextMenu={vi.fn()}
            activeContextUsername={null}
          />,
        );
        fireEvent.click(screen.getByText('Friends (5000)'));
      },
    ],
  ])('%s draws only the rows in sight', (_, scroller, rowSelector, open) => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.classList.contains(scroller) ? 300 : 0;
    });
    setWorld({
      users: [user('alice', { friends: names }), ...names.map((n) => user(n))],
      guilds: [guild('g', 'alice', ['alice', ...names])],
    });
    open();
    const rows = [...document.querySelectorAll(rowSelector)];
    expect(rows[0].getAttribute('data-username')).toBe('u0');
    expect(rows.length).toBeLessThan(40);
  });
});
