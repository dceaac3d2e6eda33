import { useEffect, useRef, useState } from 'react';
import { FORCE_CLOSE_MENUS_EVENT, hideTooltip } from '../core/windowEvents';
import type {
  AudioDeviceSubmenu,
  DeviceMenuState,
  GuildContextMenuState,
  UserContextMenuState,
} from '../navigation';
import { isEditable, isInside, survivesRightClick, type SelectionMenuState } from './menus';

/** Every menu the root keeps open or closed, with its setter and the boxes for outside presses. */
export function useMenuState() {
  const [guildContextMenu, setGuildContextMenu] = useState<GuildContextMenuState | null>(null);
  const [userContextMenu, setUserContextMenu] = useState<UserContextMenuState | null>(null);
  const [selectionMenu, setSelectionMenu] = useState<SelectionMenuState | null>(null);
  const [micContextMenu, setMicContextMenu] = useState<DeviceMenuState | null>(null);
  const [headphonesContextMenu, setHeadphonesContextMenu] = useState<DeviceMenuState | null>(null);
  const [hoveredAudioDeviceMenu, setHoveredAudioDeviceMenu] = useState<AudioDeviceSubmenu>(null);
  const [showStatusMenu, setShowStatusMenu] = useState(false);
  const [tempStatusText, setTempStatusText] = useState('');
  const statusMenuRef = useRef<HTMLDivElement>(null);
  const micMenuRef = useRef<HTMLDivElement>(null);
  const headphonesMenuRef = useRef<HTMLDivElement>(null);
  return {
    guildContextMenu,
    setGuildContextMenu,
    userContextMenu,
    setUserContextMenu,
    selectionMenu,
    setSelectionMenu,
    micContextMenu,
    setMicContextMenu,
    headphonesContextMenu,
    setHeadphonesContextMenu,
    hoveredAudioDeviceMenu,
    setHoveredAudioDeviceMenu,
    showStatusMenu,
    setShowStatusMenu,
    tempStatusText,
    setTempStatusText,
    statusMenuRef,
    micMenuRef,
    headphonesMenuRef,
    /** A click that reached the root: the menus a click elsewhere closes. */
    closeOnRootClick: () => {
      setShowStatusMenu(false);
      setGuildContextMenu(null);
      setUserContextMenu(null);
      setSelectionMenu(null);
    },
  };
}

export type MenuState = ReturnType<typeof useMenuState>;

export interface MenuRuleOptions {
  /** While signed in, Tab outside editable elements does nothing. */
  signedIn: boolean;
  /** Saves the typed custom status when a press outside the user panel closes its menu. */
  handleUpdateCustomStatus: (text: string) => void;
  closeLightbox: () => void;
}

function selectedText(): string {
  return window.getSelection()?.toString().trim() ?? '';
}

/** The page-wide rules for right clicks, outside presses and keys. */
export function useMenuRules(menus: MenuState, options: MenuRuleOptions): void {
  const latest = useRef({ menus, options });
  useEffect(() => {
    latest.current = { menus, options };
  });

  useEffect(() => {
    // Before any other handler, so every menu sees the close first.
    const onContextMenuCapture = (e: MouseEvent) => {
      window.dispatchEvent(
        new CustomEvent(FORCE_CLOSE_MENUS_EVENT, { detail: { target: e.target } }),
      );
    };
    const onForceClose = (e: Event) => {
      const { menus: m } = latest.current;
      const keep = survivesRightClick(
        (e as CustomEvent<{ target?: EventTarget }>).detail?.target ?? null,
      );
      if (!keep.guildMenu) m.setGuildContextMenu(null);
      if (!keep.userMenu) m.setUserContextMenu(null);
      m.setMicContextMenu(null);
      m.setHeadphonesContextMenu(null);
      m.setShowStatusMenu(false);
      m.setSelectionMenu(null);
    };
    const onContextMenu = (e: MouseEvent) => {
      // A component that opened its own menu has already taken the click.
      const taken = e.defaultPrevented;
      // The web view's own menu never shows; text fields have the composer's menu instead.
      e.preventDefault();
      if (isEditable(e.target)) {
        hideTooltip();
        return;
      }
      const text = taken ? '' : selectedText();
      if (text) latest.current.menus.setSelectionMenu({ x: e.pageX, y: e.pageY, text });
    };
    const onMouseDown = (e: MouseEvent) => {
      const { menus: m, options: o } = latest.current;
      const outside = (box: HTMLElement | null) => !box || !box.contains(e.target as Node);
      const onControl = isInside(e.target, '.control-btn');
      if (m.micContextMenu && outside(m.micMenuRef.current) && !onControl) {
        m.setMicContextMenu(null);
      }
      if (m.headphonesContextMenu && outside(m.headphonesMenuRef.current) && !onControl) {
        m.setHeadphonesContextMenu(null);
      }
      if (m.showStatusMenu && outside(m.statusMenuRef.current)) {
        o.handleUpdateCustomStatus(m.tempStatusText);
        m.setShowStatusMenu(false);
      }
    };
    const onKeyDown = (e: KeyboardEvent) => {
      const { options: o } = latest.current;
      if (e.key === 'Tab' && o.signedIn && !isEditable(e.target)) e.preventDefault();
      if (e.key === 'Escape') o.closeLightbox();
    };
    window.addEventListener('contextmenu', onContextMenuCapture, true);
    window.addEventListener('contextmenu', onContextMenu);
    window.addEventListener(FORCE_CLOSE_MENUS_EVENT, onForceClose);
    window.addEventListener('mousedown', onMouseDown);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('contextmenu', onContextMenuCapture, true);
      window.removeEventListener('contextmenu', onContextMenu);
      window.removeEventListener(FORCE_CLOSE_MENUS_EVENT, onForceClose);
      window.removeEventListener('mousedown', onMouseDown);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);

  // An opening menu takes the place of whatever tooltip was showing.
  const { guildContextMenu, userContextMenu, selectionMenu } = menus;
  useEffect(() => {
    if (guildContextMenu || userContextMenu || selectionMenu) hideTooltip();
  }, [guildContextMenu, userContextMenu, selectionMenu]);
}
