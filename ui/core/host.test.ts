import { describe, expect, it, vi } from 'vitest';
import { invoke, isHost, listen, NOT_IN_HOST } from './host';
import { mergeSettings, resetSettingsForTests, settings } from './settings';
import { installFakeHost } from './testing/fakeHost';

describe('host bridge', () => {
  it('works without a host: invoke rejects, listen never fires', async () => {
    expect(isHost()).toBe(false);
    await expect(invoke('get_device_id')).rejects.toThrow(NOT_IN_HOST);
    const unlisten = await listen('download-progress', () => {});
    expect(() => unlisten()).not.toThrow();
  });

  it('passes commands, error texts and events through the shell bridge', async () => {
    const host = installFakeHost({
      get_device_id: () => 'AA:BB',
      fail: () => {
        throw new Error('Brak klatek w GIFie');
      },
    });
    expect(isHost()).toBe(true);
    expect(await invoke('get_device_id')).toBe('AA:BB');
    await expect(invoke('fail', { bytes: [] })).rejects.toBe('Brak klatek w GIFie');
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
    const handler = vi.fn();
    const unlisten = await listen<string>('download-progress', handler);
    host.emit('download-progress', '42%');
    unlisten();
    host.emit('download-progress', '43%');
    expect(handler.mock.calls).toEqual([[{ event: 'download-progress', payload: '42%' }]]);
  });
});

describe('settings', () => {
  const build = {
    chatServerUrl: 'http://a',
    oauthClientId: 'id',
    storageSalt: 's',
    stunServers: ['x'],
  };
  it.each([
    [
      'an address',
      { chatServerUrl: 'http://127.0.0.1:9' },
      { chatServerUrl: 'http://127.0.0.1:9' },
    ],
    [
      'a list of servers',
      { stunServers: ['stun:127.0.0.1:1'] },
      { stunServers: ['stun:127.0.0.1:1'] },
    ],
    [
      'not a secret or id',
      { storageSalt: 'evil', oauthClientId: 'x' },
      { storageSalt: 's', oauthClientId: 'id' },
    ],
    [
      'not another type',
      { chatServerUrl: 5, stunServers: 'y' },
      { chatServerUrl: 'http://a', stunServers: ['x'] },
    ],
    ['not an unknown key', { otherUrl: 'http://x' }, {}],
  ])('a run-time override takes %s', (_, overrides, want) => {
    expect(mergeSettings(build, overrides)).toEqual({ ...build, ...want });
  });

  it('reads build values and the host overrides', () => {
    resetSettingsForTests();
    installFakeHost({}, { chatServerUrl: 'http://127.0.0.1:4000' });
    expect(settings()).toMatchObject({
      chatServerUrl: 'http://127.0.0.1:4000',
      productName: 'Kolvane',
    });
    resetSettingsForTests();
  });
});
