// The call hooks the application root composes, one per concern: the call itself, the device
// lists, the microphone test with the level monitor, the file transfer and the statistics.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { SessionHooks } from '../core/session';
import { socket as sharedSocket, type ChatSocket } from '../core/socket';
import { appStore, useAppStore, type AppStore } from '../core/store';
import { SILENT_DB } from './audioLevel';
import { listAudioDevices, type AudioDeviceLists } from './audioDevices';
import { MicTest, startLevelMonitor } from './micTest';
import { voicePlatform } from './platform';
import { saveReceivedFile } from './saveReceivedFile';
import { StatsSampler, type CallStats } from './statsSampler';
import { VoiceCall, type CallSnapshot } from './voiceCall';

/** The settings window's sound tab. */
export const SOUND_TAB = 'dzwiek';

export interface VoiceDeps {
  socket?: ChatSocket;
  store?: AppStore;
}

/** The call: join and leave, mute and deafen, and the resume at sign-in. */
export function useVoiceCall({ socket = sharedSocket, store = appStore }: VoiceDeps = {}) {
  const [call] = useState(
    () => new VoiceCall({ socket, store, platform: voicePlatform, save: saveReceivedFile }),
  );
  useEffect(() => {
    call.start();
    return () => call.dispose();
  }, [call]);

  const username = useAppStore((s) => s.username);
  useEffect(() => {
    if (!username) return;
    call.attach();
    return () => call.detach();
  }, [call, username]);

  const sessionHooks: Pick<SessionHooks, 'resumeVoice'> = { resumeVoice: call.resumeVoice };

  // Nothing of the call's state is read here: the parts that show it read it themselves
  // (`useCallState`), so a connection coming up or a peer speaking draws only them.
  return {
    call,
    onJoinVoiceChannel: call.onJoinVoiceChannel,
    disconnectVoice: call.disconnectVoice,
    toggleMute: call.toggleMute,
    toggleDeafen: call.toggleDeafen,
    sessionHooks,
  };
}

/** One part of the call's state; a component draws again only when that part changes. */
export function useCallState<K extends keyof CallSnapshot>(
  call: VoiceCall,
  key: K,
): CallSnapshot[K] {
  return useSyncExternalStore(call.subscribe, () => call.getSnapshot()[key]);
}

/** The call's connection statistics, for the parts that show them. */
export function useDiagnosticStats(sampler: StatsSampler): CallStats {
  return useSyncExternalStore(sampler.subscribe, sampler.getSnapshot);
}

const ignoreLevel = () => () => {};

const useSoundTabShown = () =>
  useAppStore((s) => s.isSettingsOpen && s.activeSettingsTab === SOUND_TAB);

/**
 * The system's audio inputs and outputs, refreshed at start, for each user, on device changes and
 * whenever the sound tab shows.
 */
export function useAudioDevices() {
  const username = useAppStore((s) => s.username);
  const soundTab = useSoundTabShown();
  const [lists, setLists] = useState<AudioDeviceLists>({
    inputs: [],
    outputs: [],
    inputProblem: null,
  });
  const latest = useRef(0);
  const refresh = useCallback(() => {
    const mine = ++latest.current;
    void listAudioDevices(voicePlatform()).then((found) => {
      if (found && mine === latest.current) setLists(found);
    });
  }, []);

  useEffect(refresh, [refresh, username]);
  useEffect(() => voicePlatform().onDeviceChange(refresh), [refresh]);
  useEffect(() => {
    if (soundTab) refresh();
  }, [soundTab, refresh]);

  return {
    availableInputs: lists.inputs,
    availableOutputs: lists.outputs,
    inputProblem: lists.inputProblem,
  };
}

/** The sound tab's microphone test and the level its meters show. */
export function useMicTest(call: VoiceCall, store: AppStore = appStore) {
  const [test] = useState(() => new MicTest(store, voicePlatform, call.level));
  useEffect(() => {
    test.start();
    return () => test.dispose();
  }, [test]);
  const { isMicTesting, micTestLevel } = useSyncExternalStore(test.subscribe, test.getSnapshot);
  const isMicActive = useCallState(call, 'isMicActive');
  const soundTab = useSoundTabShown();
  // The level changes on every frame; only the sound tab shows it, so only then does the root
  // redraw for it.
  const currentMicLevelDb = useSyncExternalStore(
    soundTab ? call.level.subscribe : ignoreLevel,
    soundTab ? () => call.level.db : () => SILENT_DB,
  );
  const selectedInputId = useAppStore((s) => s.selectedInputId);
  const echoCancellation = useAppStore((s) => s.echoCancellation);
  const noiseSuppression = useAppStore((s) => s.noiseSuppression);
  const autoGainControl = useAppStore((s) => s.autoGainControl);

  useEffect(() => {
    if (!soundTab) test.stopMicTest();
  }, [soundTab, test]);
  useEffect(() => {
    if (test.getSnapshot().isMicTesting) void test.startMicTest(true);
  }, [test, selectedInputId, echoCancellation, noiseSuppression, autoGainControl]);

  const monitor = soundTab && !isMicTesting && !isMicActive;
  useEffect(() => {
    if (monitor) return startLevelMonitor(store, voicePlatform(), call.level);
    if (!isMicTesting && !isMicActive) call.level.publish(SILENT_DB);
  }, [
    monitor,
    isMicTesting,
    isMicActive,
    call,
    store,
    selectedInputId,
    echoCancellation,
    noiseSuppression,
    autoGainControl,
  ]);

  return {
    startMicTest: test.startMicTest,
    stopMicTest: test.stopMicTest,
    isMicTesting,
    micTestLevel,
    currentMicLevelDb,
  };
}

/** Files offered to and asked of the call's peers. */
export function useFileTransfer(call: VoiceCall) {
  return { requestDownload: call.transfer.requestDownload, shareFile: call.transfer.share };
}

/** The connection statistics and the statistics window's toggle. */
export function useConnectionStats(call: VoiceCall, socket: ChatSocket = sharedSocket) {
  const [sampler] = useState(() => new StatsSampler(socket, call, voicePlatform));
  const isMicActive = useCallState(call, 'isMicActive');
  useEffect(() => {
    sampler.start();
    return () => sampler.stop();
  }, [sampler, isMicActive]);

  const [showStatsPanel, setShowStatsPanel] = useState(false);
  const toggleStatsPanel = useCallback(() => setShowStatsPanel((shown) => !shown), []);
  const closeStatsPanel = useCallback(() => setShowStatsPanel(false), []);
  // Kept here rather than in the window, which goes away with the layout when the server drops.
  const [statsExpanded, setStatsExpanded] = useState(false);
  return {
    sampler,
    showStatsPanel,
    toggleStatsPanel,
    closeStatsPanel,
    statsExpanded,
    setStatsExpanded,
  };
}
