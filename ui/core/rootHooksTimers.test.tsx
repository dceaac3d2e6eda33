// The root's timed work (idleness, token refreshes) on a fake clock with a recording connection.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { IDLE_AFTER_MS, IDLE_CHECK_MS } from './presence';
import { setScrambledItem, removeScrambledItem } from './scrambledStorage';
import type { ChatSocket } from './socket';
import { StorageKeys } from '../resources/storageKeys';
import { createAppStore } from './store';
import { usePresence } from './usePresence';
import { REFRESH_FROM_START_MS, REFRESH_PER_USER_MS, useDriveToken } from './useDriveToken';

// The shared connection is never used here: each hook gets the recording one.
vi.mock('./socket', () => ({ socket: null }));

function recordingSocket() {
  const sent: unknown[][] = [];
  const socket = {
    emit: (...args: unknown[]) => sent.push(args),
    on: () => socket,
    off: () => socket,
    isIdentified: true,
  } as unknown as ChatSocket;
  const count = (event: string) => sent.filter(([e]) => e === event).length;
  return { socket, sent, count };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

test('idleness is reported once each way, and input never draws the root', () => {
  const { socket, sent } = recordingSocket();
  const store = createAppStore({ storage: localStorage, changeLanguage: () => {} });
  store.getState().setUsername('alice');
  let renders = 0;
  function Root() {
    renders += 1;
    usePresence({ setShowStatusMenu: () => {}, setTempStatusText: () => {}, socket, store });
    return null;
  }
  render(<Root />);
  const drawn = renders;
  act(() => vi.advanceTimersByTime(IDLE_AFTER_MS + IDLE_CHECK_MS));
  expect(sent).toEqual([['update-afk', true]]);
  for (let i = 0; i < 100; i++) window.dispatchEvent(new MouseEvent('mousemove'));
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
  expect(sent).toEqual([
    ['update-afk', true],
    ['update-afk', false],
  ]);
  expect(renders).toBe(drawn);

  act(() => store.getState().setUserStatus('dnd'));
  act(() => vi.advanceTimersByTime(10 * IDLE_AFTER_MS));
  expect(sent).toHaveLength(2);
});

/** A root with only the Drive token hook. */
function driveRoot() {
  const { socket, count } = recordingSocket();
  const store = createAppStore({ storage: localStorage, changeLanguage: () => {} });
  function Root() {
    useDriveToken({ socket, store });
    return null;
  }
  render(<Root />);
  return { store, count };
}

test('refresh timers: 45 minutes per signed-in user, 50 from start only with a token stored then', () => {
  const { store, count } = driveRoot();
  setScrambledItem(StorageKeys.googleAccessToken, 't');
  act(() => vi.advanceTimersByTime(REFRESH_FROM_START_MS));
  expect(count('refresh-drive-token')).toBe(0);

  act(() => store.getState().setUsername('alice'));
  expect(count('refresh-drive-token')).toBe(1);
  act(() => vi.advanceTimersByTime(REFRESH_PER_USER_MS));
  expect(count('refresh-drive-token')).toBe(2);
  act(() => vi.advanceTimersByTime(REFRESH_PER_USER_MS - 1000));
  act(() => store.getState().setUsername('bob'));
  expect(count('refresh-drive-token')).toBe(3);
  act(() => vi.advanceTimersByTime(REFRESH_PER_USER_MS - 1000));
  expect(count('refresh-drive-token')).toBe(3);
  removeScrambledItem(StorageKeys.googleAccessToken);
  act(() => vi.advanceTimersByTime(10 * REFRESH_PER_USER_MS));
  expect(count('refresh-drive-token')).toBe(3);
});

test('with a token stored at start, the 50-minute timer runs even before anyone signs in', () => {
  setScrambledItem(StorageKeys.googleAccessToken, 't');
  const { count } = driveRoot();
  act(() => vi.advanceTimersByTime(3 * REFRESH_FROM_START_MS));
  expect(count('refresh-drive-token')).toBe(3);
});
