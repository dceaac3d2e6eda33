import { memo, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { shallow } from 'zustand/shallow';
import type { ChatUser, DiagnosticStats, VoiceParticipant } from '../core/records';
import {
  IconCamera,
  IconCross,
  IconHeadphones,
  IconIdle,
  IconMic,
  IconMonitor,
  IconPhoneOff,
} from '../resources/icons';
import { initial, shownName } from './names';
import { PersonAvatar } from './PersonAvatar';
import type { OpenUserMenu } from './types';
import type { VoiceLink } from '../voice';

/** The channel's people; while the user's own join runs he is listed at once, marked connecting. */
export function withOwnConnectingEntry(
  list: readonly VoiceParticipant[],
  joining: boolean,
  username: string,
  allUsers: Record<string, ChatUser>,
): VoiceParticipant[] {
  if (!joining || list.some((p) => p.username === username)) return [...list];
  const me = allUsers[username];
  return [
    ...list,
    {
      username,
      nickname: me?.nickname,
      avatar: me?.avatar,
      mic: false,
      deaf: false,
      connecting: true,
    },
  ];
}

const AVATAR = 24;

function Crossed({ children }: { children: ReactNode }) {
  return (
    <span className="mini-status-icon" style={{ display: 'inline-flex' }}>
      {children}
      <IconCross size={14} style={{ position: 'absolute', left: -1, top: -1, color: '#f23f43' }} />
    </span>
  );
}

export interface VoiceParticipantRowProps {
  participant: VoiceParticipant;
  /** The directory's entry of the participant. */
  user: ChatUser | undefined;
  speaking: boolean;
  contextActive: boolean;
  setUserContextMenu: OpenUserMenu;
}

// Every room update brings every member's entry anew: a row is drawn again only when its own
// entry says something else.
const sameRow = (a: VoiceParticipantRowProps, b: VoiceParticipantRowProps) =>
  shallow(a.participant, b.participant) &&
  a.user === b.user &&
  a.speaking === b.speaking &&
  a.contextActive === b.contextActive &&
  a.setUserContextMenu === b.setUserContextMenu;

export const VoiceParticipantRow = memo(function VoiceParticipantRow({
  participant: p,
  user,
  speaking,
  contextActive,
  setUserContextMenu,
}: VoiceParticipantRowProps) {
  const { t } = useTranslation();
  const waiting = Boolean(p.reconnecting || p.connecting);
  const states = `${speaking ? ' speaking' : ''}${p.reconnecting ? ' reconnecting' : ''}${p.connecting ? ' connecting' : ''}`;
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    setUserContextMenu({ x: e.pageX, y: e.pageY, username: p.username, isDMContext: false });
  };
  return (
    <div
      className={`voice-user${states}${contextActive ? ' context-active' : ''}`}
      data-username={p.username}
      onContextMenu={onContext}
    >
      <div className={`voice-ring${states}`} style={{ borderRadius: '50%' }}>
        <PersonAvatar
          avatar={p.avatar}
          letter={initial(user?.nickname || p.username)}
          size={AVATAR}
          letterUnderImage={false}
          style={waiting ? { filter: 'grayscale(1)', opacity: 0.5 } : undefined}
        />
      </div>
      <span
        style={{
          color: waiting ? '#80848e' : undefined,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
        }}
      >
        {shownName(user, p.username)}
      </span>
      {p.status === 'away' && (
        <span className="zzz-animation" title={t('sidebar.idle')}>
          <IconIdle size={14} />
        </span>
      )}
      {!p.connecting && (
        <span className="voice-status-icons">
          {p.mic && (
            <Crossed>
              <IconMic size={12} />
            </Crossed>
          )}
          {p.deaf && (
            <Crossed>
              <IconHeadphones size={12} />
            </Crossed>
          )}
        </span>
      )}
    </div>
  );
}, sameRow);

export interface VoicePanelProps {
  link: VoiceLink;
  diagnosticStats: DiagnosticStats;
  showStatsPanel: boolean;
  toggleStatsPanel: () => void;
  disconnectVoice: () => void;
}

const LINK_LOOK: Record<VoiceLink, { colour: string; text: string }> = {
  connecting: { colour: '#f0b232', text: 'sidebar.voice_connecting' },
  connected: { colour: '#23a559', text: 'sidebar.voice_connected' },
  lost: { colour: '#f23f43', text: 'sidebar.voice_connection_lost' },
};

/** The call's state and ping at the foot of the column, with disconnect. */
export function VoicePanel({
  link,
  diagnosticStats,
  showStatsPanel,
  toggleStatsPanel,
  disconnectVoice,
}: VoicePanelProps) {
  const { t } = useTranslation();
  const { colour, text } = LINK_LOOK[link];
  return (
    <div className="voice-controls-panel" style={{ padding: 8, borderTop: '1px solid #1f2023' }}>
      <div
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          color: colour,
          fontWeight: 700,
          fontSize: 13,
        }}
      >
        <span style={{ width: 8, height: 8, borderRadius: '50%', background: colour }} />
        {t(text)}
      </div>
      <div
        className="voice-ping-line"
        data-tooltip={t(
          showStatsPanel ? 'sidebar.stats_tooltip_hide' : 'sidebar.stats_tooltip_show',
        )}
        data-position="top"
        style={{ color: '#949ba4', fontSize: 12, cursor: 'pointer', minHeight: 16 }}
        onClick={toggleStatsPanel}
      >
        {/* A ping only while the call is up: a stalled server's last one would mislead. */}
        {link === 'connected' ? `Kolv Server RTC / Ping: ${diagnosticStats?.ping ?? 0} ms` : ''}
      </div>
      <div style={{ display: 'flex', gap: 8, marginTop: 6 }}>
        {/* Camera and screen sharing carry no action in this client. */}
        {(
          [
            ['control-btn', 'sidebar.camera_tooltip', IconCamera, undefined],
            ['control-btn', 'sidebar.screen_share_tooltip', IconMonitor, undefined],
            [
              'control-btn voice-disconnect',
              'sidebar.disconnect_tooltip',
              IconPhoneOff,
              disconnectVoice,
            ],
          ] as const
        ).map(([className, tooltip, Icon, onClick]) => (
          <button
            key={tooltip}
            type="button"
            className={className}
            data-tooltip={t(tooltip)}
            data-position="top"
            onClick={onClick}
          >
            <Icon size={20} />
          </button>
        ))}
      </div>
    </div>
  );
}
