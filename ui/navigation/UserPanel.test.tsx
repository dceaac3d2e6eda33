import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, useRef, useState } from 'react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { buildStatusConfig, type Presence } from '../core/records';
import i18n from '../resources/i18n';
import { TOOLTIP_REFRESH_MS, UserPanel, type UserPanelProps } from './UserPanel';

afterEach(cleanup);
beforeAll(async () => {
  // These draw the whole window many times; a loaded machine makes that slow.
  vi.setConfig({ testTimeout: 20000 });
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
});

type Calls = Record<string, unknown[][]>;

/** The root's side of the panel: its menu state and recording callbacks. */
function Harness({ calls, overrides = {} }: { calls: Calls; overrides?: Partial<UserPanelProps> }) {
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      (calls[name] ??= []).push(args);
    };
  const [showStatusMenu, setShowStatusMenu] = useState(false);
  const [tempStatusText, setTempStatusText] = useState('');
  const [micContextMenu, setMicContextMenu] = useState<{ x: number; y: number } | null>(null);
  const [headphonesContextMenu, setHeadphonesContextMenu] = useState<{
    x: number;
    y: number;
  } | null>(null);
  const [hovered, setHovered] = useState<'mic-input' | 'headphones-output' | null>(null);
  const statusMenuRef = useRef<HTMLDivElement>(null);
  const micMenuRef = useRef<HTMLDivElement>(null);
  const headphonesMenuRef = useRef<HTMLDivElement>(null);
  // The root closes the device menus on every right click before anything else sees it.
  useEffect(() => {
    const close = () => {
      setMicContextMenu(null);
      setHeadphonesContextMenu(null);
    };
    window.addEventListener('contextmenu', close, true);
    return () => window.removeEventListener('contextmenu', close, true);
  }, []);
  return (
    <UserPanel
      username="alice"
      nickname="Alice with a rather long display name"
      userAvatar=""
      userStatus="away"
      customStatus=""
      statusConfig={buildStatusConfig((k) => i18n.t(k))}
      isMuted={false}
      isDeafened={false}
      toggleMute={record('toggleMute')}
      toggleDeafen={record('toggleDeafen')}
      setIsSettingsOpen={record('setIsSettingsOpen')}
      isSettingsOpen={false}
      showStatusMenu={showStatusMenu}
      setShowStatusMenu={setShowStatusMenu}
      tempStatusText={tempStatusText}
      setTempStatusText={setTempStatusText}
      handleUpdateCustomStatus={record('handleUpdateCustomStatus')}
      handleChangeStatus={record('handleChangeStatus') as (s: Presence) => void}
      statusMenuRef={statusMenuRef}
      micContextMenu={micContextMenu}
      setMicContextMenu={setMicContextMenu}
      headphonesContextMenu={headphonesContextMenu}
      setHeadphonesContextMenu={setHeadphonesContextMenu}
      micMenuRef={micMenuRef}
      headphonesMenuRef={headphonesMenuRef}
      hoveredAudioDeviceMenu={hovered}
      setHoveredAudioDeviceMenu={setHovered}
      availableInputs={[
        { deviceId: 'default', label: 'Default - Built-in' },
        { deviceId: 'abcdef123', label: '' },
      ]}
      availableOutputs={[{ deviceId: 'spk-1', label: 'Speakers' }]}
      selectedInputId="gone-device"
      selectedOutputId="spk-1"
      setSelectedInputId={record('setSelectedInputId')}
      setSelectedOutputId={record('setSelectedOutputId')}
      micVolume={70}
      setMicVolume={record('setMicVolume')}
      playbackVolume={150}
      setPlaybackVolume={record('setPlaybackVolume')}
      setActiveSettingsTab={record('setActiveSettingsTab')}
      {...overrides}
    />
  );
}

function setup(overrides: Partial<UserPanelProps> = {}) {
  const calls: Calls = {};
  const view = render(<Harness calls={calls} overrides={overrides} />);
  const [mute, deafen, settings] = view.container.querySelectorAll('.control-btn');
  const profile = view.container.querySelector('.user-profile-clickable')!;
  return { calls, view, mute, deafen, settings, profile };
}

describe('profile', () => {
  test('the name is cut, and the status label shows when there is no custom status', () => {
    const { view } = setup();
    expect(view.container.querySelector('.profile-subtext-status')!.textContent).toBe('Idle');
    expect(screen.getByText('Alice with a rather lo...')).toBeTruthy();
    expect(view.container.querySelector('.profile-subtext-nick')!.textContent).toBe('#alice');
    view.rerender(<Harness calls={{}} overrides={{ customStatus: 'brb' }} />);
    expect(view.container.querySelector('.profile-subtext-status')!.textContent).toBe('brb');
  });

  test('the status menu: typing keeps 32 characters, Enter and leaving save, a status is chosen', () => {
    const { calls, profile, view } = setup();
    const hidden = vi.fn();
    window.addEventListener('hide-tooltip', hidden);
    fireEvent.click(profile);
    expect(hidden).toHaveBeenCalledTimes(1);
    window.removeEventListener('hide-tooltip', hidden);
    const field = screen.getByPlaceholderText('Set a custom status...') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'z'.repeat(40) } });
    expect(field.value).toBe('z'.repeat(32));
    field.focus();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(calls.handleUpdateCustomStatus).toEqual([['z'.repeat(32)]]);
    expect(document.activeElement).not.toBe(field);

    // An emptied text is saved too.
    field.focus();
    fireEvent.change(field, { target: { value: '' } });
    view.rerender(<Harness calls={calls} overrides={{ customStatus: 'z'.repeat(32) }} />);
    fireEvent.blur(field);
    expect(calls.handleUpdateCustomStatus.at(-1)).toEqual(['']);

    const items = [...view.container.querySelectorAll('.status-menu-item')];
    expect(items.map((i) => i.textContent)).toEqual([
      'Online',
      'Do Not Disturb',
      'Idle',
      'Offline',
    ]);
    expect(items[2].classList.contains('active')).toBe(true);
    fireEvent.click(items[1]);
    expect(calls.handleChangeStatus).toEqual([['dnd']]);
  });

  test('no tooltips while a menu is open', () => {
    const { profile, mute } = setup();
    expect(mute.getAttribute('data-tooltip')).toBe('Mute');
    fireEvent.click(profile);
    expect(mute.hasAttribute('data-tooltip')).toBe(false);
    expect(profile.hasAttribute('data-tooltip')).toBe(false);
  });
});

describe('controls and device menus', () => {
  test('mute closes the menus and points at the button again 50 ms later', () => {
    vi.useFakeTimers();
    const { calls, profile, mute, view } = setup();
    fireEvent.click(profile);
    const over = vi.fn();
    mute.addEventListener('mouseover', over);
    fireEvent.click(mute);
    expect(calls.toggleMute).toHaveLength(1);
    expect(view.container.querySelector('.status-menu')).toBeNull();
    act(() => vi.advanceTimersByTime(TOOLTIP_REFRESH_MS - 1));
    expect(over).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(over).toHaveBeenCalledTimes(1);
  });

  test('right clicks open and close one device menu at a time, at the click', () => {
    const { mute, deafen, profile, view } = setup();
    const menus = () => [...view.container.querySelectorAll('.status-menu')] as HTMLElement[];
    fireEvent.click(profile);
    fireEvent.contextMenu(mute, { clientX: 300, clientY: 500, pageX: 300, pageY: 500 });
    expect(menus()).toHaveLength(1);
    expect(menus()[0].style.left).toBe('190px');
    expect(menus()[0].textContent).toContain('Input Device');
    fireEvent.contextMenu(deafen, { pageX: 320, pageY: 500 });
    expect(menus()).toHaveLength(1);
    expect(menus()[0].textContent).toContain('Output Device');
    fireEvent.contextMenu(deafen, { pageX: 320, pageY: 500 });
    expect(menus()).toHaveLength(0);
  });

  test('devices: unlabeled ones by prefix and id, a vanished selection as the default', () => {
    const { calls, mute, view } = setup();
    fireEvent.contextMenu(mute, { pageX: 300, pageY: 500 });
    expect(view.container.querySelector('.device-subtitle')!.textContent).toBe('Default input');
    const row = view.container.querySelector('.status-menu-item')!.parentElement!;
    fireEvent.mouseEnter(row);
    const submenu = view.container.querySelector('.audio-device-submenu')!;
    const items = [...submenu.querySelectorAll('.status-menu-item')].map((i) => i.textContent);
    expect(items).toEqual(['Default - Built-in', 'Microphone (abcde)']);
    fireEvent.mouseLeave(row);
    expect(view.container.querySelector('.audio-device-submenu')).toBeNull();
    fireEvent.mouseEnter(row);
    fireEvent.click(screen.getByText('Microphone (abcde)'));
    expect(calls.setSelectedInputId).toEqual([['abcdef123']]);
    expect(view.container.querySelector('.status-menu')).toBeNull();
  });

  test('a right click that closes the menu over the device row folds its submenu too', () => {
    const { mute, deafen, view } = setup();
    const submenu = () => view.container.querySelector('.audio-device-submenu');
    fireEvent.contextMenu(mute, { pageX: 300, pageY: 500 });
    const row = view.container.querySelector('.status-menu-item')!.parentElement!;
    fireEvent.mouseEnter(row);
    expect(submenu()).not.toBeNull();
    fireEvent.contextMenu(row);
    expect(view.container.querySelector('.status-menu')).toBeNull();
    for (const button of [mute, deafen]) {
      fireEvent.contextMenu(button, { pageX: 300, pageY: 500 });
      expect(view.container.querySelector('.status-menu')).not.toBeNull();
      expect(submenu()).toBeNull();
      fireEvent.contextMenu(button, { pageX: 300, pageY: 500 });
    }
  });

  test('volume and the way to the sound tab', () => {
    const { calls, deafen } = setup();
    fireEvent.contextMenu(deafen, { pageX: 300, pageY: 500 });
    const slider = screen.getByLabelText('Playback volume') as HTMLInputElement;
    expect(slider.max).toBe('200');
    fireEvent.change(slider, { target: { value: '175' } });
    expect(calls.setPlaybackVolume).toEqual([[175]]);
    fireEvent.click(screen.getByText('Audio Settings'));
    expect(calls.setActiveSettingsTab).toEqual([['dzwiek']]);
    expect(calls.setIsSettingsOpen).toEqual([[true]]);
  });

  test('the settings button is inert while the window is open', () => {
    const open = setup({ isSettingsOpen: true });
    fireEvent.click(open.settings);
    expect(open.calls.setIsSettingsOpen).toBeUndefined();
    expect((open.settings as HTMLElement).style.pointerEvents).toBe('none');
    open.view.unmount();
    const closed = setup();
    fireEvent.click(closed.settings);
    expect(closed.calls.setIsSettingsOpen).toEqual([[true]]);
  });
});
