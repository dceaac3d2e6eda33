import { beforeEach, expect, test } from 'vitest';
import type { ChatUser, CloudConfig, CloudShare } from '../core/records';
import type { ChatSocket } from '../core/socket';
import { createAppStore, type AppStore } from '../core/store';
import { CloudShares } from './cloudShares';

const GIB = 1024 ** 3;
let store: AppStore;
let shares: CloudShares;
let answers: (() => void)[];

beforeEach(() => {
  store = createAppStore({ storage: window.localStorage, changeLanguage: () => {} });
  store.getState().setUsername('alice');
  answers = [];
  const socket = {
    emit: (_event: string, _payload: unknown, answer: () => void) => answers.push(answer),
  };
  shares = new CloudShares(store, socket as unknown as ChatSocket);
  shares.start();
});

const lent = (quotaBytes: number): CloudShare => ({ enabled: true, quotaBytes, usedBytes: 0 });
/** A directory update whose own entry lends bob and karolina as given. */
function directory(sharedWith: Record<string, CloudShare>) {
  const alice: ChatUser = {
    username: 'alice',
    status: 'online',
    cloudConfig: { sharedWith, sharedGuilds: {} },
  };
  store.getState().setAllUsers({ alice });
}
const shown = () =>
  Object.fromEntries(
    Object.entries(store.getState().cloudConfig.sharedWith).map(([n, e]) => [n, e.quotaBytes]),
  );
const changeBob = (quotaBytes: number) => {
  const config: CloudConfig = store.getState().cloudConfig;
  shares.change('friend', 'bob', {
    ...config,
    sharedWith: { ...config.sharedWith, bob: lent(quotaBytes) },
  });
};

test('the own loans follow the directory, with a change on its way laid over older updates', () => {
  directory({ karolina: lent(GIB) });
  expect(shown()).toEqual({ karolina: GIB });
  changeBob(5 * GIB);
  changeBob(6 * GIB);
  // Updates sent before the server had the change, and one made elsewhere meanwhile.
  directory({ karolina: lent(GIB) });
  directory({ karolina: lent(GIB), bob: lent(5 * GIB) });
  directory({ karolina: lent(2 * GIB), bob: lent(5 * GIB) });
  expect(shown()).toEqual({ karolina: 2 * GIB, bob: 6 * GIB });
  directory({ karolina: lent(2 * GIB), bob: lent(6 * GIB) });
  // Once shown by the server, a later change elsewhere shows.
  directory({ karolina: lent(2 * GIB), bob: lent(3 * GIB) });
  expect(shown()).toEqual({ karolina: 2 * GIB, bob: 3 * GIB });
});

test('a change the server answered without taking it gives way to what the server holds', async () => {
  directory({});
  changeBob(5 * GIB);
  expect(shown()).toEqual({ bob: 5 * GIB });
  for (const answer of answers) answer();
  await Promise.resolve();
  expect(shown()).toEqual({});
});
