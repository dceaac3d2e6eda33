import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { hideTooltip } from '../core/windowEvents';
import { DM_GUILD_ID, type Guild } from '../core/records';
import { togglePinned } from '../core/settingsSync';
import { socket } from '../core/socket';
import { appStore, useAppStore } from '../core/store';
import {
  IconCheck,
  IconMessage,
  IconPin,
  IconPinOff,
  IconTrash,
  IconUser,
  IconUserMinus,
} from '../resources/icons';
import { openDmWith } from './DmListItem';
import type { SetState, UserContextMenuState } from './types';
import { hasUserMenu, placeUserMenu, userMenuItems, type UserMenuAction } from './userMenu';
import { cleanName } from '../core/userText';
import { useEscapeClose } from '../core/useEscapeClose';

export interface UserContextMenuProps {
  contextMenu: UserContextMenuState | null;
  setUserContextMenu: SetState<UserContextMenuState | null>;
  activeGuild: Guild | null;
  handleDmChannelSwitch: (roomId: string) => void;
  /** Opens the direct-message view at its last entry. */
  handleSwitchToGuild: (guildId: string) => void;
  setIsGuildInfoOpen: SetState<boolean>;
  /** The root's pin toggle (synced settings); without one the store's list is changed. */
  togglePinnedDm?: (username: string) => void;
}

const LOOK: Record<UserMenuAction, { key: string; icon: ReactNode; tone?: string }> = {
  profile: { key: 'context_menu.user.profile', icon: <IconUser /> },
  pin: { key: 'context_menu.user.pin', icon: <IconPin /> },
  unpin: { key: 'context_menu.user.unpin', icon: <IconPinOff /> },
  send_message: { key: 'context_menu.user.send_message', icon: <IconMessage />, tone: 'info' },
  remove_friend: {
    key: 'context_menu.user.remove_friend',
    icon: <IconUserMinus />,
    tone: 'danger',
  },
  accept_invite: { key: 'context_menu.user.accept_invite', icon: <IconCheck />, tone: 'success' },
  cancel_invite: { key: 'context_menu.user.cancel_invite', icon: <span>↩️</span> },
  add_friend: { key: 'context_menu.user.add_friend', icon: <span>+</span> },
  kick: { key: 'context_menu.user.kick', icon: <IconTrash />, tone: 'danger' },
};

/** The one menu every list of people opens: profile, pin, message and the friendship action. */
export function UserContextMenu({
  contextMenu,
  setUserContextMenu,
  activeGuild,
  handleDmChannelSwitch,
  handleSwitchToGuild,
  setIsGuildInfoOpen,
  togglePinnedDm,
}: UserContextMenuProps) {
  const { t } = useTranslation();
  const username = useAppStore((s) => s.username);
  const allUsers = useAppStore((s) => s.allUsers);
  const pinnedDMs = useAppStore((s) => s.pinnedDMs);
  const activeGuildId = useAppStore((s) => s.activeGuildId);
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<{ left: number; top: number } | null>(null);
  const target = contextMenu?.username ?? '';
  const open = contextMenu !== null && hasUserMenu(target);
  useEscapeClose(() => setUserContextMenu(null), open);

  useEffect(() => {
    if (open) hideTooltip();
  }, [open, contextMenu]);
  useLayoutEffect(() => {
    if (!open || !ref.current) return setBox(null);
    const { width, height } = ref.current.getBoundingClientRect();
    setBox(
      placeUserMenu(
        contextMenu,
        { width, height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [open, contextMenu]);

  if (!open) return null;
  const user = allUsers[target];
  const emit = (event: 'remove-friend' | 'accept-friend-request' | 'send-friend-request') =>
    socket.emit(event, { targetUsername: target });
  const act: Record<UserMenuAction, () => void> = {
    profile: () => {},
    pin: () =>
      togglePinnedDm
        ? togglePinnedDm(target)
        : appStore.getState().setPinnedDMs((l) => togglePinned(l, target)),
    unpin: () => act.pin(),
    send_message: () => {
      // The direct-message view opens at its last entry at once, so it never shows a guild
      // channel while the room is asked for.
      handleSwitchToGuild(DM_GUILD_ID);
      setIsGuildInfoOpen(false);
      openDmWith(target, handleDmChannelSwitch);
    },
    remove_friend: () => emit('remove-friend'),
    accept_invite: () => emit('accept-friend-request'),
    cancel_invite: () => emit('remove-friend'),
    add_friend: () => emit('send-friend-request'),
    kick: () => {},
  };
  const items = userMenuItems({
    target,
    username,
    isDMContext: contextMenu.isDMContext,
    pinnedDMs,
    allUsers,
    activeGuildId,
    activeGuild,
  });
  return (
    <div
      ref={ref}
      className="guild-context-menu user-context-menu"
      style={box ?? { top: contextMenu.y, left: contextMenu.x, visibility: 'hidden' }}
      onClick={(e) => e.stopPropagation()}
    >
      <div style={{ padding: '6px 8px', fontWeight: 700, color: '#f2f3f5' }}>
        {cleanName(user?.nickname || target)}
      </div>
      {items.map((action) => (
        <div key={action} style={{ display: 'contents' }}>
          {action === 'kick' && <div className="context-separator" />}
          <div
            className={`context-item${LOOK[action].tone ? ` ${LOOK[action].tone}` : ''}`}
            data-action={action}
            style={action === 'accept_invite' ? { color: '#23a559' } : undefined}
            onClick={() => {
              act[action]();
              setUserContextMenu(null);
            }}
          >
            <span>{t(LOOK[action].key)}</span>
            {LOOK[action].icon}
          </div>
        </div>
      ))}
    </div>
  );
}
