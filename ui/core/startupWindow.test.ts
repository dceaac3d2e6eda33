import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyStartupWindow } from './startupWindow';
import { installFakeHost, type FakeHost } from './testing/fakeHost';

const windowCommands = (host: FakeHost) =>
  host.calls.map((c) => c.command).filter((c) => c.startsWith('plugin:window|'));
const SHOWN = ['plugin:window|show', 'plugin:window|unminimize', 'plugin:window|set_focus'];

describe('applyStartupWindow', () => {
  let host: FakeHost | undefined;
  afterEach(() => {
    host?.uninstall();
    localStorage.clear();
  });

  const cases: {
    name: string;
    args: string[];
    stored: Record<string, string>;
    deviceId?: string;
    shown: boolean;
  }[] = [
    { name: 'a start by the user', args: ['/usr/bin/kolvane'], stored: {}, shown: true },
    {
      name: 'a start by the user ignores the minimised flag',
      args: ['/usr/bin/kolvane', 'kolvane://join/1'],
      stored: { app_username: 'alice', kolv_start_minimized_alice: 'true' },
      shown: true,
    },
    { name: 'autostart with nothing stored', args: ['k', '--autostart'], stored: {}, shown: true },
    {
      name: 'autostart, the user starts minimised',
      args: ['k', '--autostart'],
      stored: { app_username: 'alice', kolv_start_minimized_alice: 'true' },
      shown: false,
    },
    {
      name: 'autostart, the user does not',
      args: ['k', '--autostart'],
      stored: {
        app_username: 'alice',
        kolv_start_minimized_alice: 'false',
        kolv_start_minimized_dev: 'true',
      },
      shown: true,
    },
    {
      name: 'autostart, no user: the device flag',
      args: ['k', '--autostart'],
      stored: { device_id: 'dev', kolv_start_minimized_dev: 'true' },
      shown: false,
    },
    {
      name: 'autostart, no user: the device id from the root',
      args: ['k', '--autostart'],
      stored: { kolv_start_minimized_AA: 'true' },
      deviceId: 'AA',
      shown: false,
    },
  ];

  it.each(cases)('$name', async ({ args, stored, deviceId, shown }) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const ok = () => null;
    host = installFakeHost({
      get_cli_args: () => args,
      'plugin:window|show': ok,
      'plugin:window|unminimize': ok,
      'plugin:window|set_focus': ok,
    });
    await applyStartupWindow(localStorage, deviceId);
    expect(windowCommands(host)).toEqual(shown ? SHOWN : []);
  });

  it('logs a failure and shows nothing', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    host = installFakeHost({});
    await applyStartupWindow();
    expect(windowCommands(host)).toEqual([]);
    expect(log).toHaveBeenCalledWith('Błąd podczas odczytu flagi okna:', expect.anything());
    log.mockRestore();
  });
});
