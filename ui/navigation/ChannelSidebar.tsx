import { useCallback, useDeferredValue, useMemo, useState, type MouseEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useTranslation } from 'react-i18next';
import {
  DM_GUILD_ID,
  FRIENDS_LIST_ID,
  INVITES_LIST_ID,
  SYSTEM_GUILD_ID,
  type ChatUser,
  type DiagnosticStats,
  type Guild,
  type StatusConfig,
  type VoiceParticipant,
} from '../core/records';
import { useAppStore } from '../core/store';
import {
  IconHash,
  IconInvites,
  IconPersonAdd,
  IconPlus,
  IconSettings,
  IconSpeaker,
  IconSpeakerQuiet,
  IconUser,
} from '../resources/icons';
import { badgeText, isChannelUnread } from './badges';
import { CreateChannelDialog, EditChannelDialog, type ChannelType } from './ChannelDialogs';
import { dmEntries, dmRoomIndex, unreadConversations, withOpenConversation } from './dmList';
import { DmListItem, LIST_UNREAD_BADGE } from './DmListItem';
import { GuildIcon } from './GuildIcon';
import { ellipsis, listHeading } from './looks';
import type { OpenUserMenu } from './types';
import { VirtualRows } from './VirtualRows';
import { VoicePanel, VoiceParticipantRow, withOwnConnectingEntry } from './VoiceParticipants';
import { cleanName } from '../core/userText';
import type { VoiceLink } from '../voice';

export interface ChannelSidebarProps {
  activeGuildId: string;
  activeChannel: string;
  activeVoiceChannel: string | null;
  handleDmChannelSwitch: (roomId: string) => void;
  handleTextChannelSwitch: (channelId: string) => void;
  pinnedDMs: string[];
  allUsers: Record<string, ChatUser>;
  statusConfig: StatusConfig;
  username: string;
  setUserContextMenu: OpenUserMenu;
  activeGuild: Guild | null;
  onUpdateChannelName: (
    guildId: string,
    channelId: string,
    newName: string,
    deleteChannel?: boolean,
  ) => void;
  onAddChannel: (guildId: string, name: string, type: ChannelType) => void;
  onJoinVoiceChannel: (channelId: string) => void;
  roomUsersMap: Record<string, VoiceParticipant[]>;
  speakingUsers: Set<string>;
  isMicActive: boolean;
  /** The voice panel's state: connecting until the call's connections are up, or server lost. */
  voiceLink: VoiceLink;
  diagnosticStats: DiagnosticStats;
  showStatsPanel: boolean;
  toggleStatsPanel: () => void;
  disconnectVoice: () => void;
  onOpenInvite: (guildId: string) => void;
  activeContextUsername: string | null;
}

const HEADER_HEIGHT = 48;
const byName = (name: string) => name;
/** A direct-message entry: a 32-pixel avatar, its padding and margin. */
const DM_ROW_HEIGHT = 46;

/** The channel column: the direct-message list, or a guild's channels with their voice users. */
export function ChannelSidebar(props: ChannelSidebarProps) {
  const { t } = useTranslation();
  const { activeGuildId, activeGuild, isMicActive } = props;
  const isDm = activeGuildId === DM_GUILD_ID;
  return (
    <div className="channels-sidebar">
      {isDm ? (
        <header className="channels-header" style={headerStyle}>
          <span style={{ fontWeight: 700 }}>{t('sidebar.messages')}</span>
        </header>
      ) : (
        activeGuild && (
          <header className="channels-header" style={headerStyle}>
            <GuildIcon guild={activeGuild} />
            <span className="channels-header-name" style={ellipsis}>
              {cleanName(activeGuild.name)}
            </span>
            {activeGuild.id !== SYSTEM_GUILD_ID && (
              <span
                className="invite-button"
                data-tooltip={t('sidebar.invite_friends')}
                data-position="bottom"
                style={{ marginLeft: 'auto', cursor: 'pointer', display: 'flex' }}
                onClick={() => props.onOpenInvite(activeGuild.id)}
              >
                <IconPersonAdd size={18} />
              </span>
            )}
          </header>
        )
      )}
      {isDm ? <DmView {...props} /> : <GuildView {...props} />}
      {isMicActive && (
        <VoicePanel
          link={props.voiceLink}
          diagnosticStats={props.diagnosticStats}
          showStatsPanel={props.showStatsPanel}
          toggleStatsPanel={props.toggleStatsPanel}
          disconnectVoice={props.disconnectVoice}
        />
      )}
    </div>
  );
}

const headerStyle = {
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  height: HEADER_HEIGHT,
  minHeight: HEADER_HEIGHT,
  padding: '0 12px',
  borderBottom: '1px solid #1f2023',
  color: '#f2f3f5',
} as const;

function DmView({
  activeChannel,
  allUsers,
  username,
  pinnedDMs,
  statusConfig,
  handleDmChannelSwitch,
  setUserContextMenu,
  activeContextUsername,
}: ChannelSidebarProps) {
  const { t } = useTranslation();
  const dmRooms = useAppStore((s) => s.dmRooms);
  // Read here, not handed down by the root: news would otherwise draw the whole root again.
  const lastMessagesByChannel = useAppStore((s) => s.lastMessagesByChannel);
  const unread = useAppStore(
    useShallow((s) => ({
      unreadPings: s.unreadPings,
      unreadMessages: s.unreadMessages,
      lastReads: s.lastReads,
      channelLastMessageIds: s.channelLastMessageIds,
    })),
  );
  const friends = allUsers[username]?.friends;
  // Worked out once per change of what each part reads, not at every draw of the column.
  const shown = useMemo(
    () => new Set([username, ...pinnedDMs, ...(friends ?? [])]),
    [username, pinnedDMs, friends],
  );
  // The waiting conversations join the list one draw after the view opens: sorting thousands
  // of them in the opening's own draw would hold its frame.
  const opened = useDeferredValue(true, false);
  const unreadOthers = useMemo(
    () => (opened ? unreadConversations(dmRoomIndex(dmRooms, username), unread, shown) : []),
    [opened, dmRooms, username, unread, shown],
  );
  const active = Object.hasOwn(dmRooms, activeChannel) ? dmRooms[activeChannel] : undefined;
  const others = useMemo(
    () => withOpenConversation(unreadOthers, active, username, unread, shown),
    [unreadOthers, active, username, unread, shown],
  );
  const { pinned, messages } = useMemo(
    () => dmEntries(username, pinnedDMs, friends, others),
    [username, pinnedDMs, friends, others],
  );
  const onContext = useCallback(
    (e: MouseEvent, name: string) => {
      e.preventDefault();
      setUserContextMenu({ x: e.pageX, y: e.pageY, username: name, isDMContext: true });
    },
    [setUserContextMenu],
  );
  const item = (name: string) => (
    <DmListItem
      key={name}
      targetFriend={name}
      allUsers={allUsers}
      statusConfig={statusConfig}
      activeChannel={activeChannel}
      lastMessages={lastMessagesByChannel}
      username={username}
      onSwitch={handleDmChannelSwitch}
      onContext={onContext}
      isNotatnik={name === username}
      activeContextUsername={activeContextUsername}
    />
  );
  const pages: [string, typeof IconUser, string][] = [
    [FRIENDS_LIST_ID, IconUser, 'sidebar.friends'],
    [INVITES_LIST_ID, IconInvites, 'sidebar.invites'],
  ];
  return (
    <div className="channels-list dm-sidebar">
      {pages.map(([id, Icon, key]) => (
        <div
          key={id}
          className={`channel-item-container${activeChannel === id ? ' active' : ''}`}
          data-page={id}
          onClick={() => handleDmChannelSwitch(id)}
        >
          <Icon size={20} />
          <span>{t(key)}</span>
        </div>
      ))}
      <div style={{ ...listHeading, color: '#f0b232' }}>{t('sidebar.quick_select')}</div>
      {pinned.map(item)}
      <div style={listHeading}>{t('sidebar.messages')}</div>
      <VirtualRows items={messages} rowHeight={DM_ROW_HEIGHT} getKey={byName} render={item} />
    </div>
  );
}

function GuildView(props: ChannelSidebarProps) {
  const { t } = useTranslation();
  const { activeGuild, username, activeChannel, activeVoiceChannel, handleTextChannelSwitch } =
    props;
  const unreadPings = useAppStore((s) => s.unreadPings);
  const unreadMessages = useAppStore((s) => s.unreadMessages);
  const lastReads = useAppStore((s) => s.lastReads);
  const channelLastMessageIds = useAppStore((s) => s.channelLastMessageIds);
  const isVoiceConnecting = useAppStore((s) => s.isVoiceConnecting);
  const unreadState = { unreadPings, unreadMessages, lastReads, channelLastMessageIds };

  const [createChannelOpen, setCreateChannelOpen] = useState(false);
  const [newChannelType, setNewChannelType] = useState<ChannelType>('text');
  const [newChannelName, setNewChannelName] = useState('');
  const [editingChannel, setEditingChannel] = useState<{ id: string; name: string } | null>(null);

  const isOwner = Boolean(activeGuild) && activeGuild!.owner === username;
  const channels = activeGuild?.channels ?? [];
  const openCreate = (type: ChannelType) => {
    setNewChannelType(type);
    setCreateChannelOpen(true);
  };
  const plus = (type: ChannelType) =>
    isOwner && (
      <span
        className="add-channel-button"
        data-tooltip={t('sidebar.add_channel')}
        data-position="top"
        style={{ cursor: 'pointer', display: 'flex' }}
        onClick={() => openCreate(type)}
      >
        <IconPlus size={16} />
      </span>
    );
  const gear = (channel: { id: string; name: string }) =>
    isOwner && (
      <span
        className="gear-icon"
        data-tooltip={t('sidebar.edit_channel')}
        data-position="top"
        onClick={(e) => {
          e.stopPropagation();
          setEditingChannel({ id: channel.id, name: channel.name });
        }}
      >
        <IconSettings size={16} />
      </span>
    );

  return (
    <div className="channels-list">
      <div className="category-header-container">
        <span>{t('sidebar.text_channels')}</span>
        {plus('text')}
      </div>
      {channels
        .filter((c) => c.type === 'text')
        .map((channel) => {
          const active = channel.id === activeChannel;
          const unread = isChannelUnread(unreadState, channel.id);
          const count = unreadMessages[channel.id] ?? 0;
          const mentions = unreadPings[channel.id] ?? 0;
          return (
            <div
              key={channel.id}
              className={`channel-item-container${active ? ' active' : ''}${unread ? ' unread' : ''}`}
              data-channel-id={channel.id}
              onClick={() => handleTextChannelSwitch(channel.id)}
            >
              {unread && !active && <div className="unread-pill" />}
              <IconHash size={16} />
              <span style={ellipsis}>{cleanName(channel.name)}</span>
              {count > 0 && (
                <span className="channel-ping-badge unread-badge" style={LIST_UNREAD_BADGE}>
                  {badgeText(count)}
                </span>
              )}
              {mentions > 0 && <span className="channel-ping-badge">{badgeText(mentions)}</span>}
              {gear(channel)}
            </div>
          );
        })}
      <div className="category-header-container">
        <span>{t('sidebar.voice_channels')}</span>
        {plus('voice')}
      </div>
      {channels
        .filter((c) => c.type === 'voice')
        .map((channel) => {
          const inCall = props.isMicActive && channel.id === activeVoiceChannel;
          const people = withOwnConnectingEntry(
            props.roomUsersMap[channel.id] ?? [],
            isVoiceConnecting && channel.id === activeVoiceChannel,
            username,
            props.allUsers,
          );
          return (
            <div key={channel.id}>
              <div
                className={`channel-item-container voice-channel${channel.id === activeVoiceChannel ? ' active' : ''}`}
                data-channel-id={channel.id}
                onClick={() => props.onJoinVoiceChannel(channel.id)}
              >
                {inCall ? <IconSpeaker size={16} /> : <IconSpeakerQuiet size={16} />}
                <span style={ellipsis}>{cleanName(channel.name)}</span>
                {gear(channel)}
              </div>
              {people.map((p) => (
                <VoiceParticipantRow
                  key={p.username}
                  participant={p}
                  user={props.allUsers[p.username]}
                  speaking={props.speakingUsers.has(p.username)}
                  contextActive={props.activeContextUsername === p.username}
                  setUserContextMenu={props.setUserContextMenu}
                />
              ))}
            </div>
          );
        })}
      {createChannelOpen && activeGuild && (
        <CreateChannelDialog
          type={newChannelType}
          setType={setNewChannelType}
          name={newChannelName}
          setName={setNewChannelName}
          onCreate={(name, type) => props.onAddChannel(activeGuild.id, name, type)}
          onClose={() => setCreateChannelOpen(false)}
        />
      )}
      {editingChannel && activeGuild && (
        <EditChannelDialog
          channel={editingChannel}
          onSave={(id, name, deleteChannel) =>
            deleteChannel
              ? props.onUpdateChannelName(activeGuild.id, id, name, true)
              : props.onUpdateChannelName(activeGuild.id, id, name)
          }
          onClose={() => setEditingChannel(null)}
        />
      )}
    </div>
  );
}
