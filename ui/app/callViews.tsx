// The parts of the window that show a call read its state themselves: a connection coming up, a
// peer speaking, a new player or the call's clock draws them, never the root and its other
// children.
import { memo, useDeferredValue, useMemo, type ComponentProps } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAppStore } from '../core/store';
import * as navigation from '../navigation';
import {
  ConnectionStatsModal as ConnectionStatsModalView,
  RemoteAudio,
  markConnecting,
  useCallState,
  useDiagnosticStats,
  voiceLink,
} from '../voice';
import type { StatsSampler } from '../voice/statsSampler';
import type { VoiceCall } from '../voice/voiceCall';

const ChannelSidebar = memo(navigation.ChannelSidebar);
const ConnectionStatsModal = memo(ConnectionStatsModalView);

type CallShown =
  | 'activeVoiceChannel'
  | 'roomUsersMap'
  | 'speakingUsers'
  | 'isMicActive'
  | 'voiceLink'
  | 'diagnosticStats';

export type CallChannelSidebarProps = Omit<ComponentProps<typeof ChannelSidebar>, CallShown> & {
  call: VoiceCall;
  sampler: StatsSampler;
};

/**
 * The channel column with the call as it stands. What it shows of a call is drawn in a render
 * React can interleave with the call's own work: the first drawing of the voice panel at a join
 * no longer holds the peers' offers, which wait on this thread behind it.
 */
export function CallChannelSidebar({ call, sampler, ...props }: CallChannelSidebarProps) {
  const room = useAppStore(
    useShallow((s) => ({
      activeVoiceChannel: s.activeVoiceChannel,
      roomUsersMap: s.roomUsersMap,
      speakingUsers: s.speakingUsers,
      isVoiceConnecting: s.isVoiceConnecting,
    })),
  );
  const connecting = useCallState(call, 'connectingMembers');
  const isMicActive = useCallState(call, 'isMicActive');
  const diagnosticStats = useDiagnosticStats(sampler);
  const shown = useDeferredValue(
    useMemo(
      () => ({
        activeVoiceChannel: room.activeVoiceChannel,
        roomUsersMap: markConnecting(room.roomUsersMap, room.activeVoiceChannel, connecting),
        speakingUsers: room.speakingUsers,
        isMicActive,
        voiceLink: voiceLink(room.isVoiceConnecting, connecting, diagnosticStats.serverLost),
        diagnosticStats,
      }),
      [room, connecting, isMicActive, diagnosticStats],
    ),
  );
  return <ChannelSidebar {...props} {...shown} />;
}

export type CallStatsModalProps = Omit<
  ComponentProps<typeof ConnectionStatsModal>,
  'isOpen' | 'diagnosticStats' | 'serverLost' | 'voiceTime'
> & {
  call: VoiceCall;
  sampler: StatsSampler;
  /** The statistics panel is on; it shows while the user is in a call. */
  showStatsPanel: boolean;
};

/** The statistics window, open in a call with the panel on, with the call's clock. */
export function CallStatsModal({ call, sampler, showStatsPanel, ...props }: CallStatsModalProps) {
  const isOpen = useCallState(call, 'isMicActive') && showStatsPanel;
  return isOpen ? <OpenStatsModal call={call} sampler={sampler} {...props} /> : null;
}

function OpenStatsModal({ call, sampler, ...props }: Omit<CallStatsModalProps, 'showStatsPanel'>) {
  const diagnosticStats = useDiagnosticStats(sampler);
  const voiceTime = useCallState(call, 'voiceTime');
  return (
    <ConnectionStatsModal
      isOpen
      diagnosticStats={diagnosticStats}
      serverLost={diagnosticStats.serverLost}
      voiceTime={voiceTime}
      {...props}
    />
  );
}

/** The peers' players; beside every screen, so a call's sound plays on while the loading screen shows. */
export function CallPlayers({ call }: { call: VoiceCall }) {
  const remoteStreams = useCallState(call, 'remoteStreams');
  const playback = useCallState(call, 'playback');
  const isDeafened = useAppStore((s) => s.isDeafened);
  const playbackVolume = useAppStore((s) => s.playbackVolume);
  return remoteStreams.map(({ id, stream }) => (
    <RemoteAudio
      key={id}
      stream={stream}
      context={playback}
      isDeafened={isDeafened}
      playbackVolume={playbackVolume}
    />
  ));
}
