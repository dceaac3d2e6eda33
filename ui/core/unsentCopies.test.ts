import { beforeEach, describe, expect, test } from 'vitest';
import type { RoomMessage } from './records';
import { settleLostSends } from './sends';
import { createAppStore, type AppStore } from './store';
import { followUnsentCopies } from './unsentCopies';

const CHANNEL = '111';
const SERVER_ID = String((1n << 57n) | (5000n << 16n));

const server: RoomMessage = {
  id: SERVER_ID,
  author: 'bob',
  text: 'from the server',
  channel: CHANNEL,
  status: 1,
};
const copy = (id: number, text: string, fields: Partial<RoomMessage> = {}): RoomMessage => ({
  id,
  author: 'alice',
  text,
  channel: CHANNEL,
  type: 'text',
  timestamp: String(id),
  ...fields,
});

/** A page of the program: its store followed, signed in as `username`. */
async function start(username: string): Promise<AppStore> {
  const store = createAppStore({ storage: localStorage, changeLanguage: () => {} });
  followUnsentCopies(store, localStorage);
  store.getState().setUsername(username);
  await Promise.resolve();
  return store;
}

const shown = (store: AppStore) =>
  store.getState().messages.map(({ id, text, failed, pending, lost, replyTo }) => ({
    id,
    text,
    failed,
    pending,
    lost,
    replyTo,
  }));

beforeEach(() => localStorage.clear());

describe('own copies the server has not taken', () => {
  test('come back after a restart marked not sent, below the history, never pending', async () => {
    const before = await start('alice');
    before
      .getState()
      .setMessages([
        server,
        copy(1001, 'refused', { failed: true, replyTo: SERVER_ID }),
        copy(1002, 'cut on its way', { failed: true, lost: true }),
        copy(1003, 'still waiting', { pending: true }),
      ]);

    const after = await start('alice');
    after.getState().setMessages((list) => [server, ...list]);
    expect(shown(after)).toEqual([
      { id: SERVER_ID, text: 'from the server' },
      { id: 1001, text: 'refused', failed: true, replyTo: SERVER_ID },
      { id: 1002, text: 'cut on its way', failed: true, lost: true },
      // It may have reached the server: the next history decides, as for a send cut short.
      { id: 1003, text: 'still waiting', failed: true, lost: true },
    ]);
  });

  test.each<[string, (list: RoomMessage[]) => RoomMessage[]]>([
    ['deleted by the person', (list) => list.filter((m) => m.id !== 1002)],
    [
      'found on the server after all',
      (list) =>
        settleLostSends(
          list,
          [{ ...copy(0, 'cut on its way'), id: SERVER_ID, status: 1 }],
          'alice',
        ),
    ],
  ])('are kept no more once %s', async (_, change) => {
    const before = await start('alice');
    before.getState().setMessages([copy(1002, 'cut on its way', { failed: true, lost: true })]);
    before.getState().setMessages(change);

    const after = await start('alice');
    expect(shown(after)).toEqual([]);
  });

  test("stay their author's: another user's sign-in neither shows nor overwrites them", async () => {
    const alice = await start('alice');
    alice.getState().setMessages([copy(1001, 'alice only', { failed: true })]);

    const bob = await start('bob');
    bob.getState().setMessages((list) => [...list, server]);
    expect(shown(bob)).toEqual([{ id: SERVER_ID, text: 'from the server' }]);

    expect(shown(await start('alice'))).toEqual([{ id: 1001, text: 'alice only', failed: true }]);
  });

  test('come back once when the same user signs in again on the same page', async () => {
    const before = await start('alice');
    before.getState().setMessages([copy(1001, 'once', { failed: true })]);
    const after = await start('alice');
    after.getState().setUsername('');
    after.getState().setUsername('alice');
    await Promise.resolve();
    expect(shown(after).map((m) => m.text)).toEqual(['once']);
  });

  test('a stored value that is no list of copies restores nothing', async () => {
    localStorage.setItem('kolv_unsent_alice', '{"id":1}');
    expect(shown(await start('alice'))).toEqual([]);
    localStorage.setItem('kolv_unsent_alice', JSON.stringify([{ id: 1, text: 2 }, 'x']));
    expect(shown(await start('alice'))).toEqual([]);
  });
});
