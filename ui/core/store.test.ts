import { act, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import { useTranslation } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../resources/i18n';
import { appStore, createAppStore, type AppStore } from './store';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

function make(initial: Record<string, string> = {}) {
  const storage = memoryStorage(initial);
  const changeLanguage = vi.fn();
  const store = createAppStore({ storage, changeLanguage });
  return { store, storage, changeLanguage };
}

describe('store creation from stored keys', () => {
  it('uses the initial values with nothing stored', () => {
    const s = make().store.getState();
    expect(s).toMatchObject({
      username: '',
      userStatus: 'online',
      isConnected: true,
      activeChannel: '000000000000000001',
      activeGuildId: '000000000000000000',
      activeVoiceChannel: null,
      language: 'pl',
      activeSettingsTab: 'moje-konto',
      micVolume: 100,
      playbackVolume: 100,
      selectedInputId: 'default',
      sensitivityThreshold: -50,
      targetCloudDM: 'personal',
      targetCloudGuilds: {},
      driveQuotaLimitBytes: 15 * 1024 ** 3,
      historyStack: [{ guildId: '000000000000000000', channelId: '000000000000000001' }],
      historyIndex: 0,
      autoBuffer: true,
      hiresThumbnails: true,
      viewPreset: 0,
    });
    expect(s.speakingUsers.size).toBe(0);
  });

  it('reads persisted values, tolerating broken ones', () => {
    const s = make({
      kolv_language: 'en',
      kolv_playbackVolume: '150',
      kolv_targetCloudDM: 'user_bob',
      kolv_targetCloudGuilds: '{not json',
      kolv_autoBuffer: 'false',
      kolv_hiresThumbnails: 'no',
      kolv_viewPreset: '3',
    }).store.getState();
    expect(s).toMatchObject({
      language: 'en',
      playbackVolume: 150,
      targetCloudDM: 'user_bob',
      targetCloudGuilds: {},
      autoBuffer: false,
      hiresThumbnails: true,
      viewPreset: 3,
    });
  });
});

describe('setters', () => {
  let store: AppStore;
  let storage: ReturnType<typeof memoryStorage>;
  let changeLanguage: ReturnType<typeof vi.fn>;
  beforeEach(() => ({ store, storage, changeLanguage } = make()));

  it('plain setters take a value or an update function', () => {
    store.getState().setMicVolume(40);
    store.getState().setMicVolume((v) => v + 5);
    store.getState().setMessages((m) => [...m, { id: '1', author: 'a', text: '', channel: 'c' }]);
    expect(store.getState().micVolume).toBe(45);
    expect(store.getState().messages).toHaveLength(1);
    expect(storage.data.size).toBe(0);
  });

  it.each([
    [
      'setPlaybackVolume',
      [(v: number) => v + 80],
      'kolv_playbackVolume',
      '180',
      { playbackVolume: 180 },
    ],
    ['setAutoBuffer', [false], 'kolv_autoBuffer', 'false', { autoBuffer: false }],
    [
      'setHiresThumbnails',
      [(v: boolean) => !v],
      'kolv_hiresThumbnails',
      'false',
      { hiresThumbnails: false },
    ],
    ['setViewPreset', [4], 'kolv_viewPreset', '4', { viewPreset: 4 }],
    [
      'setTargetCloudDM',
      ['user_bob'],
      'kolv_targetCloudDM',
      'user_bob',
      { targetCloudDM: 'user_bob' },
    ],
    [
      'setTargetCloudDM',
      ['user_alice'],
      'kolv_targetCloudDM',
      'personal',
      { targetCloudDM: 'personal' },
    ],
    [
      'setTargetCloudGuild',
      ['g1', 'user_ALICE'],
      'kolv_targetCloudGuilds',
      '{"g1":"user_ALICE"}',
      { targetCloudGuilds: { g1: 'user_ALICE' } },
    ],
    ['setLanguage', ['en'], 'kolv_language', 'en', { language: 'en' }],
  ])('%s writes its key', (action, args, key, stored, state) => {
    store.getState().setUsername('Alice');
    (store.getState()[action as 'setViewPreset'] as (...a: unknown[]) => void)(...args);
    expect(storage.data.get(key)).toBe(stored);
    expect(store.getState()).toMatchObject(state);
  });

  it('setTargetCloudGuild keeps the other guilds and normalises the own name', () => {
    store.getState().setUsername('Alice');
    store.getState().setTargetCloudGuild('g1', 'guild_g1');
    const before = store.getState().targetCloudGuilds;
    store.getState().setTargetCloudGuild('g2', 'user_alice');
    expect(store.getState().targetCloudGuilds).toEqual({ g1: 'guild_g1', g2: 'personal' });
    expect(store.getState().targetCloudGuilds).not.toBe(before);
  });

  it('setLanguage switches the translation tables', () => {
    store.getState().setLanguage('en');
    expect(changeLanguage).toHaveBeenCalledWith('en');
  });

  it('counts and clears unread messages, notifying only on change', () => {
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().clearUnreadMessages('c1');
    store.getState().clearUnreadPings('c1');
    expect(listener).not.toHaveBeenCalled();
    store.getState().addUnreadMessage('c1');
    store.getState().addUnreadMessage('c1');
    expect(store.getState().unreadMessages).toEqual({ c1: 2 });
    store.getState().clearUnreadMessages('c1');
    expect(store.getState().unreadMessages).toEqual({});
    expect(listener).toHaveBeenCalledTimes(3);
  });
});

describe('navigation history', () => {
  it('drops a push equal to the current entry', () => {
    const { store } = make();
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().pushHistory('000000000000000000', '000000000000000001');
    expect(listener).not.toHaveBeenCalled();
  });

  it('keeps at most 50 entries', () => {
    const { store } = make();
    for (let i = 0; i < 51; i++) store.getState().pushHistory('g', `c${i}`);
    const { historyStack, historyIndex } = store.getState();
    expect(historyStack).toHaveLength(50);
    expect(historyIndex).toBe(49);
    expect(historyStack[0]).toEqual({ guildId: 'g', channelId: 'c1' });
    expect(historyStack[49]).toEqual({ guildId: 'g', channelId: 'c50' });
  });

  it('goes back and forward, keeps forward entries on the echo push, drops them on a new place', () => {
    const { store } = make();
    const s = () => store.getState();
    s().pushHistory('g', 'a');
    s().pushHistory('g', 'b');
    s().goBack();
    expect(s()).toMatchObject({ historyIndex: 1, activeGuildId: 'g', activeChannel: 'a' });
    s().pushHistory('g', 'a'); // the root echoes the place it was sent to
    expect(s().historyStack).toHaveLength(3);
    s().goForward();
    expect(s()).toMatchObject({ historyIndex: 2, activeChannel: 'b' });
    s().goForward();
    expect(s().historyIndex).toBe(2);
    s().goBack();
    s().goBack();
    s().goBack();
    expect(s()).toMatchObject({ historyIndex: 0, activeChannel: '000000000000000001' });
    s().pushHistory('h', 'x');
    expect(s().historyStack.map((e) => e.channelId)).toEqual(['000000000000000001', 'x']);
    expect(s().historyIndex).toBe(1);
  });
});

describe('the shared store', () => {
  afterEach(() => i18n.changeLanguage('pl'));

  it('redraws shown texts at once when it changes the language', () => {
    function Label() {
      const { t } = useTranslation();
      return createElement('span', null, t('status.dnd'));
    }
    render(createElement(Label));
    expect(screen.getByText('Nie przeszkadzać')).toBeTruthy();
    act(() => appStore.getState().setLanguage('en'));
    expect(screen.getByText('Do Not Disturb')).toBeTruthy();
    expect(localStorage.getItem('kolv_language')).toBe('en');
  });
});
