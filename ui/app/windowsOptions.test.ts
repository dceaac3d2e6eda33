import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAppStore } from '../core/store';
import { installFakeHost } from '../core/testing/fakeHost';
import {
  applyWindowsOptions,
  toggleAutostart,
  toggleMinToTray,
  toggleStartMinimized,
} from './windowsOptions';
import { useWindowsOptions } from './useWindowsOptions';

const DEVICE = 'AA:BB:CC:DD:EE:FF';

function setUp(stored: Record<string, string>, system: boolean | 'fails', refuse = false) {
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  const state = { system };
  const host = installFakeHost({
    'plugin:autostart|is_enabled': () => {
      if (state.system === 'fails') throw new Error('no autostart');
      return state.system;
    },
    'plugin:autostart|enable': () => {
      if (refuse) throw new Error('refused');
      state.system = true;
    },
    'plugin:autostart|disable': () => {
      if (refuse) throw new Error('refused');
      state.system = false;
    },
    set_minimize_to_tray: () => null,
  });
  const store = createAppStore({ storage: localStorage, changeLanguage: () => {} });
  const commands = () => host.calls.map((c) => c.command.replace('plugin:autostart|', ''));
  return { host, store, state, commands };
}

afterEach(() => vi.restoreAllMocks());

describe('the Windows options at start', () => {
  it.each<{
    name: string;
    stored: Record<string, string>;
    system: boolean | 'fails';
    want: { autostart: boolean; tray: boolean; minimized: boolean };
    sent: string[];
  }>([
    {
      name: 'nothing stored: the system decides autostart; close to tray is on',
      stored: {},
      system: true,
      want: { autostart: true, tray: true, minimized: false },
      sent: ['is_enabled', 'set_minimize_to_tray'],
    },
    {
      name: 'a stored user reads only the user keys',
      stored: {
        app_username: 'alice',
        kolv_autostart_alice: 'true',
        [`kolv_min_to_tray_${DEVICE}`]: 'false',
        [`kolv_start_minimized_${DEVICE}`]: 'true',
      },
      system: false,
      want: { autostart: true, tray: true, minimized: false },
      sent: ['is_enabled', 'enable', 'set_minimize_to_tray'],
    },
    {
      name: 'no user: the device keys',
      stored: {
        [`kolv_autostart_${DEVICE}`]: 'false',
        [`kolv_min_to_tray_${DEVICE}`]: 'false',
        [`kolv_start_minimized_${DEVICE}`]: 'true',
      },
      system: true,
      want: { autostart: false, tray: false, minimized: true },
      sent: ['is_enabled', 'disable', 'set_minimize_to_tray'],
    },
    {
      name: 'the system cannot say: it counts as off',
      stored: {},
      system: 'fails',
      want: { autostart: false, tray: true, minimized: false },
      sent: ['is_enabled', 'set_minimize_to_tray'],
    },
  ])('$name', async ({ stored, system, want, sent }) => {
    const { host, store, commands } = setUp(stored, system);
    await applyWindowsOptions(localStorage, DEVICE, store.getState);
    const s = store.getState();
    expect([s.isAutostartEnabled, s.isMinToTrayEnabled, s.isStartMinimizedEnabled]).toEqual([
      want.autostart,
      want.tray,
      want.minimized,
    ]);
    expect(commands()).toEqual(sent);
    expect(host.calls.at(-1)?.args).toEqual({ enabled: want.tray });
  });

  it('a refused autostart change is logged and the wanted state kept', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = setUp({ [`kolv_autostart_${DEVICE}`]: 'true' }, false, true);
    await applyWindowsOptions(localStorage, DEVICE, store.getState);
    expect(store.getState().isAutostartEnabled).toBe(true);
    expect(log).toHaveBeenCalledWith('Autostart sync error:', 'refused');
  });
});

describe('the Windows toggles', () => {
  it('autostart off also turns start minimised off, under both keys', async () => {
    const { store, state } = setUp({ app_username: 'alice' }, true);
    store.setState({ isAutostartEnabled: true, isStartMinimizedEnabled: true });
    await toggleAutostart(localStorage, DEVICE, store.getState);
    expect(state.system).toBe(false);
    expect(store.getState().isAutostartEnabled).toBe(false);
    expect(store.getState().isStartMinimizedEnabled).toBe(false);
    for (const owner of [DEVICE, 'alice']) {
      expect(localStorage.getItem(`kolv_autostart_${owner}`)).toBe('false');
      expect(localStorage.getItem(`kolv_start_minimized_${owner}`)).toBe('false');
    }
  });

  it('a refused autostart toggle shows what the system reports and stores nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = setUp({}, true, true);
    store.setState({ isAutostartEnabled: false });
    await toggleAutostart(localStorage, DEVICE, store.getState);
    expect(store.getState().isAutostartEnabled).toBe(true);
    expect(localStorage.getItem(`kolv_autostart_${DEVICE}`)).toBeNull();
  });

  it('close to tray and start minimised flip, store and (tray) tell the host', async () => {
    const { host, store } = setUp({}, false);
    store.setState({ isMinToTrayEnabled: true });
    await toggleMinToTray(localStorage, DEVICE, store.getState);
    toggleStartMinimized(localStorage, DEVICE, store.getState);
    expect(store.getState().isMinToTrayEnabled).toBe(false);
    expect(store.getState().isStartMinimizedEnabled).toBe(true);
    expect(localStorage.getItem(`kolv_min_to_tray_${DEVICE}`)).toBe('false');
    expect(localStorage.getItem(`kolv_start_minimized_${DEVICE}`)).toBe('true');
    expect(host.calls).toEqual([{ command: 'set_minimize_to_tray', args: { enabled: false } }]);
  });
});

describe('before the device id is known', () => {
  it('the toggles do nothing', async () => {
    const { host } = setUp({}, false);
    const { result } = renderHook(() => useWindowsOptions(null));
    result.current.toggleAutostart();
    result.current.toggleMinToTray();
    result.current.toggleStartMinimized();
    await Promise.resolve();
    expect(host.calls).toEqual([]);
    expect(localStorage.length).toBe(0);
  });
});
