import { useRef, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { cutCustomStatus, PRESENCE_ORDER } from '../core/presence';
import { avatarView, type Presence, type StatusConfig } from '../core/records';
import { truncateName } from '../core/sharedHelpers';
import { hideTooltip } from '../core/windowEvents';
import { IconCross, IconHeadphones, IconMic, IconSettings } from '../resources/icons';
import { SOUND_TAB } from '../voice';
import { DeviceMenu, INPUT_TEXTS, OUTPUT_TEXTS, type AudioDeviceOption } from './DeviceMenu';
import type { AudioDeviceSubmenu, DeviceMenuState } from './types';

/** After mute or deafen, the button is pointed at again so the tooltip shows its new text. */
export const TOOLTIP_REFRESH_MS = 50;

type MenuAt = DeviceMenuState | null;
type Setter<T> = (value: T) => void;
type Tip = { 'data-tooltip'?: string; 'data-position'?: string };

export interface UserPanelProps {
  username: string;
  nickname: string;
  userAvatar: string;
  userStatus: Presence | string;
  customStatus: string;
  statusConfig: StatusConfig;
  isMuted: boolean;
  isDeafened: boolean;
  toggleMute: () => void;
  toggleDeafen: () => void;
  setIsSettingsOpen: (open: boolean) => void;
  isSettingsOpen: boolean;
  showStatusMenu: boolean;
  setShowStatusMenu: Setter<boolean>;
  tempStatusText: string;
  setTempStatusText: Setter<string>;
  handleUpdateCustomStatus: (text: string) => void;
  handleChangeStatus: (status: Presence) => void;
  statusMenuRef: RefObject<HTMLDivElement | null>;
  micContextMenu: MenuAt;
  setMicContextMenu: Setter<MenuAt>;
  headphonesContextMenu: MenuAt;
  setHeadphonesContextMenu: Setter<MenuAt>;
  micMenuRef: RefObject<HTMLDivElement | null>;
  headphonesMenuRef: RefObject<HTMLDivElement | null>;
  hoveredAudioDeviceMenu: AudioDeviceSubmenu;
  setHoveredAudioDeviceMenu: Setter<AudioDeviceSubmenu>;
  availableInputs: AudioDeviceOption[];
  availableOutputs: AudioDeviceOption[];
  selectedInputId: string;
  selectedOutputId: string;
  setSelectedInputId: (id: string) => void;
  setSelectedOutputId: (id: string) => void;
  micVolume: number;
  setMicVolume: (value: number) => void;
  playbackVolume: number;
  setPlaybackVolume: (value: number) => void;
  setActiveSettingsTab: (tab: string) => void;
}

/** Mute or deafen: crossed out and red while on. */
function ControlToggle({
  buttonRef,
  on,
  icon,
  tip,
  onClick,
  onContextMenu,
}: {
  buttonRef: RefObject<HTMLButtonElement | null>;
  on: boolean;
  icon: ReactNode;
  tip: Tip;
  onClick: () => void;
  onContextMenu: (e: ReactMouseEvent) => void;
}) {
  return (
    <button
      ref={buttonRef}
      type="button"
      className={`control-btn${on ? ' muted' : ''}`}
      {...tip}
      onClick={onClick}
      onContextMenu={onContextMenu}
    >
      {icon}
      {on && <IconCross size={22} className="muted-x" />}
    </button>
  );
}

/**
 * The foot of the left column: who is signed in and how others see him, mute, deafen and
 * settings, with the status menu and the two device menus. Every state is the root's.
 */
export function UserPanel({ statusMenuRef, micMenuRef, headphonesMenuRef, ...p }: UserPanelProps) {
  const { t } = useTranslation();
  const muteRef = useRef<HTMLButtonElement>(null);
  const deafenRef = useRef<HTMLButtonElement>(null);
  const anyMenu = p.showStatusMenu || !!p.micContextMenu || !!p.headphonesContextMenu;
  // While a menu is open nothing in the panel shows a tooltip.
  const tip = (key: string): Tip =>
    anyMenu ? {} : { 'data-tooltip': t(key), 'data-position': 'top' };

  const closeDeviceMenus = () => {
    p.setMicContextMenu(null);
    p.setHeadphonesContextMenu(null);
  };
  const closeAll = () => {
    closeDeviceMenus();
    p.setShowStatusMenu(false);
  };
  const refreshTooltip = (button: RefObject<HTMLButtonElement | null>) =>
    setTimeout(
      () => button.current?.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })),
      TOOLTIP_REFRESH_MS,
    );

  const onToggle = (toggle: () => void, button: RefObject<HTMLButtonElement | null>) => {
    toggle();
    closeAll();
    refreshTooltip(button);
  };

  const onDeviceMenu = (
    e: ReactMouseEvent,
    own: MenuAt,
    setOwn: Setter<MenuAt>,
    setOther: Setter<MenuAt>,
    button: RefObject<HTMLButtonElement | null>,
  ) => {
    e.preventDefault();
    setOther(null);
    p.setShowStatusMenu(false);
    if (own) {
      setOwn(null);
      refreshTooltip(button);
    } else {
      setOwn({ x: e.pageX, y: e.pageY });
      hideTooltip();
    }
  };

  const openSoundSettings = () => {
    p.setActiveSettingsTab(SOUND_TAB);
    p.setIsSettingsOpen(true);
  };

  const saveTyped = () => {
    const text = cutCustomStatus(p.tempStatusText);
    if (text !== p.customStatus) p.handleUpdateCustomStatus(text);
  };

  const avatar = avatarView(p.userAvatar, p.username);
  const statusColor =
    p.statusConfig[p.userStatus as Presence]?.color ?? p.statusConfig.offline.color;
  const statusLabel = p.statusConfig[p.userStatus as Presence]?.label ?? '';

  return (
    <div className="user-panel-wrapper" ref={statusMenuRef}>
      {p.showStatusMenu && (
        <div className="status-menu" onClick={(e) => e.stopPropagation()}>
          <input
            className="settings-search-input"
            placeholder={t('user_profile.set_status_placeholder')}
            value={p.tempStatusText}
            onChange={(e) => p.setTempStatusText(cutCustomStatus(e.target.value))}
            onKeyDown={(e) => {
              if (e.key === 'Enter') e.currentTarget.blur();
            }}
            onBlur={saveTyped}
            onMouseDown={(e) => e.stopPropagation()}
            onClick={(e) => e.stopPropagation()}
          />
          <div className="status-divider" />
          {PRESENCE_ORDER.map((status) => (
            <div
              key={status}
              className={`status-menu-item${status === p.userStatus ? ' active' : ''}`}
              onClick={() => p.handleChangeStatus(status)}
            >
              <span
                className="status-menu-dot"
                style={{ background: p.statusConfig[status].color }}
              />
              {p.statusConfig[status].label}
            </div>
          ))}
        </div>
      )}

      {p.micContextMenu && (
        <DeviceMenu
          kind="mic-input"
          texts={INPUT_TEXTS}
          at={p.micContextMenu}
          menuRef={micMenuRef}
          devices={p.availableInputs}
          selectedId={p.selectedInputId}
          onSelect={p.setSelectedInputId}
          volume={p.micVolume}
          maxVolume={100}
          onVolume={p.setMicVolume}
          hovered={p.hoveredAudioDeviceMenu}
          setHovered={p.setHoveredAudioDeviceMenu}
          onClose={() => p.setMicContextMenu(null)}
          onOpenSettings={openSoundSettings}
          icon={<IconMic size={16} />}
        />
      )}
      {p.headphonesContextMenu && (
        <DeviceMenu
          kind="headphones-output"
          texts={OUTPUT_TEXTS}
          at={p.headphonesContextMenu}
          menuRef={headphonesMenuRef}
          devices={p.availableOutputs}
          selectedId={p.selectedOutputId}
          onSelect={p.setSelectedOutputId}
          volume={p.playbackVolume}
          maxVolume={200}
          onVolume={p.setPlaybackVolume}
          hovered={p.hoveredAudioDeviceMenu}
          setHovered={p.setHoveredAudioDeviceMenu}
          onClose={() => p.setHeadphonesContextMenu(null)}
          onOpenSettings={openSoundSettings}
          icon={<IconHeadphones size={16} />}
        />
      )}

      <div className="user-panel">
        <div
          className="user-profile-clickable"
          {...tip('user_profile.change_status_tooltip')}
          onClick={(e) => {
            e.stopPropagation();
            closeDeviceMenus();
            p.setShowStatusMenu(!p.showStatusMenu);
            hideTooltip();
          }}
        >
          <div className="avatar-panel-wrapper">
            {avatar.kind === 'image' ? (
              <img className="avatar-panel" src={avatar.src} alt="" referrerPolicy="no-referrer" />
            ) : (
              <div
                className="avatar-panel"
                style={{
                  display: 'flex',
                  alignItems: 'center',
                  justifyContent: 'center',
                  background: 'var(--accent-color)',
                  color: '#ffffff',
                }}
              >
                {avatar.text}
              </div>
            )}
            <div
              className="user-status-badge"
              style={{ width: 12, height: 12, background: statusColor }}
            />
          </div>
          <div style={{ minWidth: 0 }}>
            <div style={{ color: '#f2f3f5', fontWeight: 600, fontSize: 14 }}>
              {truncateName(p.nickname)}
            </div>
            <div className="profile-subtext-status">{p.customStatus || statusLabel}</div>
            <div className="profile-subtext-nick">#{p.username}</div>
          </div>
        </div>

        <div className="user-controls" onClick={(e) => e.stopPropagation()}>
          <ControlToggle
            buttonRef={muteRef}
            on={p.isMuted}
            icon={<IconMic size={20} />}
            tip={tip(p.isMuted ? 'user_profile.unmute_mic' : 'user_profile.mute_mic')}
            onClick={() => onToggle(p.toggleMute, muteRef)}
            onContextMenu={(e) =>
              onDeviceMenu(
                e,
                p.micContextMenu,
                p.setMicContextMenu,
                p.setHeadphonesContextMenu,
                muteRef,
              )
            }
          />
          <ControlToggle
            buttonRef={deafenRef}
            on={p.isDeafened}
            icon={<IconHeadphones size={20} />}
            tip={tip(p.isDeafened ? 'user_profile.undeafen' : 'user_profile.deafen')}
            onClick={() => onToggle(p.toggleDeafen, deafenRef)}
            onContextMenu={(e) =>
              onDeviceMenu(
                e,
                p.headphonesContextMenu,
                p.setHeadphonesContextMenu,
                p.setMicContextMenu,
                deafenRef,
              )
            }
          />
          <button
            type="button"
            className="control-btn"
            {...tip('user_profile.settings')}
            style={p.isSettingsOpen ? { pointerEvents: 'none' } : undefined}
            onClick={() => {
              if (p.isSettingsOpen) return;
              p.setIsSettingsOpen(true);
              closeAll();
            }}
          >
            <IconSettings size={20} />
          </button>
        </div>
      </div>
    </div>
  );
}
