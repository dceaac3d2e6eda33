import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, expect, test, vi } from 'vitest';
import { socket } from '../core/socket';
import { appStore } from '../core/store';
import DriveSharingTab from './DriveSharingTab';

const GIB = 1024 ** 3;
let sent: unknown[];

beforeEach(() => {
  sent = [];
  vi.spyOn(socket, 'emit').mockImplementation(((event: string, payload: unknown) => {
    if (event === 'update-cloud-config') sent.push(payload);
    return socket;
  }) as typeof socket.emit);
  const s = appStore.getState();
  s.setUsername('alice');
  s.setCloudConfig({ sharedWith: {}, sharedGuilds: {} });
  const own = {
    username: 'alice',
    status: 'online',
    driveQuota: { limitBytes: 15 * GIB },
    friends: ['bob'],
  };
  s.setAllUsers({
    alice: own,
    // The directory also keeps the own entry under the own id: still no card of her own.
    'id-alice': own,
    bob: {
      username: 'bob',
      nickname: 'Bobby <h1>Tables</h1>',
      status: 'online',
      cloudConfig: {
        sharedWith: {
          alice: { enabled: true, quotaBytes: 2 * GIB, maxFileSizeBytes: 0, usedBytes: GIB / 2 },
        },
        sharedGuilds: {},
      },
    },
    karolina: {
      username: 'karolina',
      status: 'online',
      cloudConfig: { sharedWith: { alice: { enabled: false, quotaBytes: GIB } }, sharedGuilds: {} },
    },
  });
  s.setGuilds({
    g1: { id: 'g1', name: 'Own', owner: 'alice', members: ['alice'], channels: [] },
    g2: { id: 'g2', name: 'Theirs', owner: 'bob', members: ['bob', 'alice'], channels: [] },
  });
});

test('a friend card switched on sends its entry and the whole configuration with the defaults', () => {
  render(<DriveSharingTab />);
  act(() => fireEvent.click(screen.getByRole('switch', { name: 'Bobby <h1>Tables</h1>' })));
  const entry = { quotaBytes: 5 * GIB, maxFileSizeBytes: 5 * GIB, usedBytes: 0, enabled: true };
  const expected = { sharedWith: { bob: entry }, sharedGuilds: {} };
  expect(sent).toEqual([{ cloudConfig: expected, changed: { sharedWith: { bob: entry } } }]);
  expect(appStore.getState().cloudConfig).toEqual(expected);
  const field = document.querySelector('.drive-quota-input') as HTMLInputElement;
  act(() => fireEvent.change(field, { target: { value: '99' } }));
  expect(appStore.getState().cloudConfig.sharedWith.bob.quotaBytes).toBe(15 * GIB);
  act(() =>
    fireEvent.change(document.querySelector('.drive-file-slider')!, { target: { value: '63' } }),
  );
  expect(appStore.getState().cloudConfig.sharedWith.bob.maxFileSizeBytes).toBe(0);
  expect(document.querySelector('.drive-file-limit')!.textContent).toBe('Bez limitu');
});

test('without friends the friends list says there is nobody to lend to, though others are there', () => {
  act(() =>
    appStore.getState().setAllUsers((users) => ({
      ...users,
      alice: { ...users.alice, friends: [] },
    })),
  );
  const view = render(<DriveSharingTab />);
  expect(view.container.textContent).toContain(
    'Nie masz znajomych, którym możesz użyczyć miejsca w chmurze.',
  );
  expect(view.container.textContent).not.toContain('Brak innych użytkowników');
});

test("the quota slider stands where the field's number says, its empty end being 0 GB", () => {
  render(<DriveSharingTab />);
  const field = document.querySelector('.drive-quota-input') as HTMLInputElement;
  const slider = document.querySelector('.drive-quota-slider') as HTMLInputElement;
  const shown = () => [field.value, slider.value, slider.max];
  // Off: the field's 1 GB is one step from the empty end, not at it.
  expect(shown()).toEqual(['1', '1', '15']);
  act(() => fireEvent.click(screen.getByRole('switch', { name: 'Bobby <h1>Tables</h1>' })));
  expect(shown()).toEqual(['5', '5', '15']);
  act(() => fireEvent.change(slider, { target: { value: '0' } }));
  expect(appStore.getState().cloudConfig.sharedWith.bob.quotaBytes).toBe(GIB);
  expect(shown()).toEqual(['1', '1', '15']);
  act(() => fireEvent.change(slider, { target: { value: '15' } }));
  expect(shown()).toEqual(['15', '15', '15']);
});

test('guilds: only own ones get cards, with the note; shared with me lists open loans only', () => {
  render(<DriveSharingTab />);
  act(() => fireEvent.click(screen.getByText('Gildie')));
  expect(document.querySelectorAll('.drive-share-card')).toHaveLength(1);
  expect(document.querySelector('.drive-only-owner-note')).not.toBeNull();
  act(() => fireEvent.click(screen.getByRole('switch', { name: 'Own' })));
  expect(appStore.getState().cloudConfig.sharedGuilds.g1.maxFileSizeBytes).toBe(25 * 1024 ** 2);
  act(() => fireEvent.click(screen.getByText('Udostępnione mi')));
  const cards = document.querySelectorAll('.drive-shared-card');
  expect(cards).toHaveLength(1);
  expect(cards[0].textContent).toContain('Bobby <h1>Tables</h1>');
  expect(cards[0].textContent).toContain('2.00 GB');
  expect(cards[0].textContent).toContain('Bez limitu');
  expect(cards[0].textContent).toContain('0.500');
});

test.each([
  ['a friend only', {}, ['Bobby <h1>Tables</h1>']],
  [
    'a friend, and whoever still holds a loan',
    { karolina: { enabled: true, quotaBytes: GIB } },
    ['Bobby <h1>Tables</h1>', 'karolina'],
  ],
  [
    'not one whose loan is off',
    { karolina: { enabled: false, quotaBytes: GIB } },
    ['Bobby <h1>Tables</h1>'],
  ],
])('the friends sub-tab lists %s', (_, sharedWith, names) => {
  appStore.getState().setCloudConfig({ sharedWith, sharedGuilds: {} });
  render(<DriveSharingTab />);
  act(() => fireEvent.click(screen.getByText('Znajomi')));
  const cards = [...document.querySelectorAll('.drive-share-card [role=switch]')];
  expect(cards.map((c) => c.getAttribute('aria-label'))).toEqual(names);
});
