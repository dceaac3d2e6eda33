// A page built only for the end-to-end checks of calls: the session and the call hooks as the
// application root composes them, the root's own players and statistics window, with bare
// controls in place of the channel column and the user panel. `window.__voice` lets a check
// share a file and ask for one; `window.__toasts` keeps the toasts the page asked for.
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import '../resources/styles.css';
import '../resources/i18n';
import { registerGlobalRoomUpdate } from '../core/messageEvents';
import { SYSTEM_VOICE_CHANNEL_ID } from '../core/records';
import { socket } from '../core/socket';
import { appStore, useAppStore } from '../core/store';
import { SHOW_TOAST_EVENT } from '../core/windowEvents';
import { useSession } from '../core/useSession';
import {
  useAudioDevices,
  useCallState,
  useConnectionStats,
  useDiagnosticStats,
  useFileTransfer,
  useMicTest,
  useVoiceCall,
} from '../voice';
import { CallPlayers, CallStatsModal } from '../app/callViews';

declare global {
  interface Window {
    __voice?: Record<string, unknown>;
    __toasts?: unknown[];
  }
}

window.__toasts = [];
window.addEventListener(SHOW_TOAST_EVENT, (e) => window.__toasts!.push((e as CustomEvent).detail));

/** The directory handler of the chat core, which fills the voice rooms. */
function useDirectory() {
  useEffect(() => registerGlobalRoomUpdate(socket, { store: appStore }), []);
}

function VoicePage() {
  const voice = useVoiceCall();
  const devices = useAudioDevices();
  const mic = useMicTest(voice.call);
  const transfer = useFileTransfer(voice.call);
  const stats = useConnectionStats(voice.call);
  useSession(voice.sessionHooks);
  useDirectory();
  const username = useAppStore((s) => s.username);
  const activeVoiceChannel = useAppStore((s) => s.activeVoiceChannel);
  const isVoiceConnecting = useAppStore((s) => s.isVoiceConnecting);
  const roomUsersMap = useAppStore((s) => s.roomUsersMap);
  const speakingUsers = useAppStore((s) => s.speakingUsers);
  const isMuted = useAppStore((s) => s.isMuted);
  const isDeafened = useAppStore((s) => s.isDeafened);
  const isMicActive = useCallState(voice.call, 'isMicActive');
  const diagnosticStats = useDiagnosticStats(stats.sampler);
  useEffect(() => {
    window.__voice = { ...transfer, devices, store: appStore, socket, mic };
  });

  const lobby = roomUsersMap[SYSTEM_VOICE_CHANNEL_ID] ?? [];
  return (
    <div className="app-root" data-username={username}>
      <div className="custom-titlebar" style={{ height: 32 }} />
      <div className="channels-sidebar" style={{ height: 'calc(100vh - 32px)' }}>
        <button
          type="button"
          className="voice-channel"
          data-active={activeVoiceChannel === SYSTEM_VOICE_CHANNEL_ID}
          onClick={() => void voice.onJoinVoiceChannel(SYSTEM_VOICE_CHANNEL_ID)}
        >
          Lobby
        </button>
        {lobby.map((p) => (
          <div
            key={p.username}
            className={`voice-user${speakingUsers.has(p.username) ? ' speaking' : ''}`}
            data-username={p.username}
            data-mic={p.mic}
            data-deaf={p.deaf}
          >
            {p.username}
          </div>
        ))}
        {isMicActive && (
          <div
            className="voice-controls-panel"
            data-connecting={isVoiceConnecting}
            style={{ marginTop: 'auto' }}
          >
            <div className="voice-ping" onClick={stats.toggleStatsPanel}>
              {`Kolv Server RTC / Ping: ${diagnosticStats.ping} ms`}
            </div>
            <button type="button" className="voice-disconnect" onClick={voice.disconnectVoice}>
              X
            </button>
          </div>
        )}
      </div>
      <div className="user-panel">
        <button type="button" className="mute" onClick={voice.toggleMute}>
          {isMuted ? 'muted' : 'mic'}
        </button>
        <button type="button" className="deafen" onClick={voice.toggleDeafen}>
          {isDeafened ? 'deafened' : 'sound'}
        </button>
      </div>
      <CallPlayers call={voice.call} />
      <CallStatsModal
        call={voice.call}
        sampler={stats.sampler}
        showStatsPanel={stats.showStatsPanel}
        onClose={stats.closeStatsPanel}
        expanded={stats.statsExpanded}
        setExpanded={stats.setStatsExpanded}
      />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<VoicePage />);
