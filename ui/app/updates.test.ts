import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type CommandHandler, type FakeHost } from '../core/testing/fakeHost';
import type { UpdateStatus } from '../settings';
import { checkForUpdate, silentUpdate } from './updates';
import { resetSilentUpdateForTests, useUpdates } from './useUpdates';

const OFFER = { rid: 3, version: '0.6.0', currentVersion: '0.5.4' };

afterEach(() => vi.restoreAllMocks());

function quiet() {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  return vi.spyOn(console, 'error').mockImplementation(() => {});
}

describe('the silent update at start', () => {
  it.each([
    { name: 'an offer is installed, then the program restarts', check: OFFER, fails: false },
    { name: 'no offer: nothing else', check: null, fails: false },
    { name: 'a refused package: no restart', check: OFFER, fails: true },
  ])('$name', async ({ check, fails }) => {
    const log = quiet();
    const host = installFakeHost({
      'plugin:updater|check': () => check,
      'plugin:updater|download_and_install': () => {
        if (fails) throw new Error('the signature does not verify');
        return null;
      },
      relaunch: () => null,
    });
    await silentUpdate();
    const commands = host.calls.map((c) => c.command);
    if (!check) expect(commands).toEqual(['plugin:updater|check']);
    else if (fails) {
      expect(commands).not.toContain('relaunch');
      expect(log).toHaveBeenCalled();
    } else {
      expect(commands).toEqual([
        'plugin:updater|check',
        'plugin:updater|download_and_install',
        'relaunch',
      ]);
      // Installed without a progress listener.
      expect(host.calls[1].args).toEqual({ rid: 3 });
    }
  });
});

/** A host whose download answers with the given progress events on the named listener. */
function updater(events: unknown[], extra: Record<string, CommandHandler> = {}): FakeHost {
  const host: FakeHost = installFakeHost({
    'plugin:updater|check': () => OFFER,
    'plugin:updater|download_and_install': (args) => {
      for (const e of events) host.emit(String(args.onEvent), e);
      return null;
    },
    'plugin:app|version': () => '0.5.4',
    ...extra,
  });
  return host;
}

async function statuses(): Promise<string[]> {
  const seen: UpdateStatus[] = [];
  await checkForUpdate((s) => seen.push(s));
  return seen.map((s) => [s.key.split('.').at(-1), JSON.stringify(s.params ?? {})].join(' '));
}

describe('the manual update check', () => {
  const chunk = { event: 'Progress', data: { chunkLength: 250 } };

  it('1000 bytes in 250-byte chunks report 25, 50, 75 and 100 %, then finish', async () => {
    const host = updater([
      { event: 'Started', data: { contentLength: 1000 } },
      chunk,
      chunk,
      chunk,
      chunk,
      { event: 'Finished' },
    ]);
    expect(await statuses()).toEqual([
      'checking {}',
      'found {"version":"0.6.0"}',
      'downloading_started {"size":1000}',
      'downloading_progress {"percent":25}',
      'downloading_progress {"percent":50}',
      'downloading_progress {"percent":75}',
      'downloading_progress {"percent":100}',
      'finished {}',
      'finished {}',
    ]);
    expect(host.calls.map((c) => c.command)).not.toContain('relaunch');
  });

  it('a package without a size stays at "started" until it is finished', async () => {
    updater([{ event: 'Started', data: {} }, chunk, chunk, { event: 'Finished' }]);
    const seen = await statuses();
    expect(seen.slice(2)).toEqual(['downloading_started {"size":0}', 'finished {}', 'finished {}']);
    expect(seen.join()).not.toContain('Infinity');
  });

  it('no update shows the running version', async () => {
    updater([], { 'plugin:updater|check': () => null });
    expect(await statuses()).toEqual(['checking {}', 'up_to_date {"version":"0.5.4"}']);
  });

  it('a build without the update key says that updates are off, as no failure', async () => {
    const log = quiet();
    updater([], {
      'plugin:updater|check': () => {
        throw 'updates are off: this build has no update public key';
      },
    });
    expect(await statuses()).toEqual(['checking {}', 'off {}']);
    expect(log).not.toHaveBeenCalled();
  });

  it('a failure shows its text, and no later status replaces it', async () => {
    quiet();
    updater([], {
      'plugin:updater|download_and_install': () => {
        throw new Error('the update package answered 404');
      },
    });
    expect((await statuses()).slice(-1)).toEqual([
      'error {"error":"the update package answered 404"}',
    ]);
  });
});

describe('a build without the update key', () => {
  it("is learnt from the silent check at start, so the updates tab's intro can say so", async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const host = installFakeHost({
      'plugin:updater|check': () => {
        throw 'updates are off: this build has no update public key';
      },
    });
    resetSilentUpdateForTests();
    const { result } = renderHook(() => useUpdates());
    expect(result.current.updatesOff).toBe(false);
    await waitFor(() => expect(result.current.updatesOff).toBe(true));
    expect(result.current.updateStatus).toBeNull();
    host.uninstall();
  });
});
