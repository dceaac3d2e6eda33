import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, test } from 'vitest';
import type { ChatSocket } from '../core/socket';
import { appStore } from '../core/store';
import i18n from '../resources/i18n';
import { LevelMeter } from './audioLevel';
import { listAudioDevices } from './audioDevices';
import { MicTest } from './micTest';
import { withFakePlatform } from './testing/fakePlatform';
import { SOUND_TAB, useAudioDevices, useMicTest } from './useVoice';
import { VoiceCall } from './voiceCall';

const platform = withFakePlatform();
const initial = appStore.getState();
afterEach(() => {
  cleanup();
  appStore.setState(initial, true);
});

describe('MicTest', () => {
  const make = () => {
    const level = new LevelMeter();
    const test = new MicTest(appStore, platform, level);
    test.start();
    return { test, level };
  };

  test('plays the microphone back through its gain and meters it every frame', async () => {
    const { test, level } = make();
    appStore.getState().setMicVolume(80);
    platform().captureLevel = 100;
    await test.startMicTest();
    expect(test.getSnapshot()).toEqual({ isMicTesting: true, micTestLevel: 100 });
    platform().captures[0].level = 20;
    platform().frame();
    expect(test.getSnapshot().micTestLevel).toBe(30);
    expect(level.db).toBe(-22);
    const [context] = platform().contexts;
    expect(context.gains[0].gain.value).toBe(0.8);
    expect(context.gains[0].outputs).toEqual([context.destination]);
    appStore.getState().setMicVolume(50);
    expect(context.gains[0].gain.targets.at(-1)).toEqual({ value: 0.5, timeConstant: 0.05 });

    // Pressing start again stops it.
    await test.startMicTest();
    expect(test.getSnapshot()).toEqual({ isMicTesting: false, micTestLevel: 0 });
    expect(platform().liveCaptures()).toEqual([]);
    expect(context.state).toBe('closed');
    expect(level.db).toBe(-22);
    test.dispose();
  });

  test('a restart stops, waits 150 ms and captures with the current settings', async () => {
    const { test } = make();
    await test.startMicTest();
    appStore.getState().setEchoCancellation(false);
    const restart = test.startMicTest(true);
    expect(platform().liveCaptures()).toEqual([]);
    platform().advance(149);
    expect(platform().captures).toHaveLength(1);
    platform().advance(1);
    await restart;
    expect(platform().captures).toHaveLength(2);
    expect(platform().captures[1].constraints?.audio).toMatchObject({ echoCancellation: false });
    expect(test.getSnapshot().isMicTesting).toBe(true);

    // Stopped during the pause: nothing is captured.
    const again = test.startMicTest(true);
    test.stopMicTest();
    platform().advance(150);
    await again;
    expect(platform().captures).toHaveLength(2);
    expect(platform().liveCaptures()).toEqual([]);
  });

  // No microphone, a refused one and one in use are named as the recorder names them.
  test.each([
    ['NotFoundError', 'settings.audio.mic_missing'],
    ['NotAllowedError', 'settings.audio.mic_refused'],
    ['NotReadableError', 'settings.audio.mic_busy'],
    ['AbortError', 'settings.audio.mic_test_fail_alert'],
  ])('a capture failing with %s shows its alert and leaves the test off', async (name, key) => {
    const { test } = make();
    platform().captureFails = true;
    platform().captureError = name;
    await test.startMicTest();
    expect(platform().alerts).toEqual([i18n.t(key)]);
    expect(test.getSnapshot().isMicTesting).toBe(false);
  });
});

describe('the root’s test and level monitor', () => {
  const setup = () => {
    const call = new VoiceCall({
      socket: {} as ChatSocket,
      store: appStore,
      platform,
      save: async () => {},
    });
    return renderHook(() => useMicTest(call));
  };
  const showTab = (tab: string | null) =>
    act(() =>
      appStore.setState({ isSettingsOpen: tab !== null, activeSettingsTab: tab ?? 'moje-konto' }),
    );

  test('the sound tab shown and left within 100 ms starts no capture', () => {
    setup();
    showTab(SOUND_TAB);
    act(() => platform().advance(99));
    showTab('wyglad');
    act(() => platform().advance(500));
    expect(platform().captures).toEqual([]);
  });

  test('the monitor measures while the tab shows, starts over on new settings, ends with it', async () => {
    const view = setup();
    platform().captureLevel = 255;
    showTab(SOUND_TAB);
    await act(async () => platform().advance(100));
    expect(platform().captures).toHaveLength(1);
    // Silent: nothing plays the monitored input back.
    expect(platform().contexts[0].gains).toEqual([]);
    act(() => platform().frame());
    expect(view.result.current.currentMicLevelDb).toBe(0);

    act(() => appStore.getState().setNoiseSuppression(false));
    expect(platform().liveCaptures()).toEqual([]);
    await act(async () => platform().advance(100));
    expect(platform().captures[1].constraints?.audio).toMatchObject({ noiseSuppression: false });

    showTab(null);
    expect(platform().liveCaptures()).toEqual([]);
    expect(view.result.current.currentMicLevelDb).toBe(-100);
  });

  test('a running test stops when the tab goes and restarts on a new device', async () => {
    const view = setup();
    showTab(SOUND_TAB);
    await act(() => view.result.current.startMicTest());
    expect(view.result.current.isMicTesting).toBe(true);
    act(() => appStore.getState().setSelectedInputId('usb'));
    await act(async () => platform().advance(150));
    expect(platform().captures.at(-1)?.constraints?.audio).toMatchObject({
      deviceId: { exact: 'usb' },
    });
    expect(view.result.current.isMicTesting).toBe(true);
    showTab('wyglad');
    expect(view.result.current.isMicTesting).toBe(false);
    expect(platform().liveCaptures()).toEqual([]);
  });
});

describe('devices', () => {
  const device = (kind: string, deviceId: string) =>
    ({ kind, deviceId, label: deviceId, groupId: '' }) as MediaDeviceInfo;

  test('listed after a capture for their labels, also when the capture fails', async () => {
    platform().devices = [
      device('audioinput', 'mic'),
      device('audiooutput', 'spk'),
      device('videoinput', 'cam'),
    ];
    const lists = await listAudioDevices(platform());
    expect(lists).toEqual({
      inputs: [platform().devices[0]],
      outputs: [platform().devices[1]],
      inputProblem: null,
    });
    expect(platform().captures).toHaveLength(1);
    expect(platform().liveCaptures()).toEqual([]);
    platform().captureFails = true;
    expect(await listAudioDevices(platform())).toMatchObject({
      inputs: [platform().devices[0]],
      inputProblem: 'refused',
    });
    platform().enumerateFails = true;
    expect(await listAudioDevices(platform())).toBeNull();
  });

  test('refreshed at start, on a device change, for a new user and when the sound tab shows', async () => {
    const view = renderHook(() => useAudioDevices());
    await act(async () => {});
    expect(platform().captures).toHaveLength(1);
    platform().devices = [device('audioinput', 'usb')];
    await act(async () => platform().deviceChange());
    expect(view.result.current.availableInputs.map((d) => d.deviceId)).toEqual(['usb']);
    await act(async () => appStore.getState().setUsername('alice'));
    await act(async () =>
      appStore.setState({ isSettingsOpen: true, activeSettingsTab: SOUND_TAB }),
    );
    expect(platform().captures).toHaveLength(4);
  });
});
