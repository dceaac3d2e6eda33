import { useEffect, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { AudioDeviceSubmenu } from './types';
import { useEscapeClose } from '../core/useEscapeClose';

export interface AudioDeviceOption {
  deviceId: string;
  label: string;
}

/** The menu's place: a fixed distance above the window's bottom edge, left of the click. */
const MENU_BOTTOM = 52;
const MENU_WIDTH = 220;
const MENU_LEFT_OF_CLICK = 110;
const SUBMENU_WIDTH = 240;
const DEVICE_ID_SHOWN = 5;

/** A device's label, or the kind's word with the start of its id when it has none. */
export function deviceLabel(device: AudioDeviceOption, prefix: string): string {
  return device.label || `${prefix} (${device.deviceId.slice(0, DEVICE_ID_SHOWN)})`;
}

/** The track of a volume slider, green up to the share of its range. */
export function sliderTrack(percent: number): string {
  const p = Math.min(100, Math.max(0, percent));
  return `linear-gradient(to right, #23a559 0%, #23a559 ${p}%, #4e5058 ${p}%, #4e5058 100%)`;
}

/** The words of one of the two device menus. */
export interface DeviceMenuTexts {
  device: string;
  fallback: string;
  select: string;
  prefix: string;
  volume: string;
  settings: string;
}

export const INPUT_TEXTS: DeviceMenuTexts = {
  device: 'user_profile.input_device',
  fallback: 'user_profile.default_input',
  select: 'user_profile.select_input',
  prefix: 'user_profile.microphone_prefix',
  volume: 'user_profile.mic_volume',
  settings: 'user_profile.voice_settings',
};

export const OUTPUT_TEXTS: DeviceMenuTexts = {
  device: 'user_profile.output_device',
  fallback: 'user_profile.default_output',
  select: 'user_profile.select_output',
  prefix: 'user_profile.speaker_prefix',
  volume: 'user_profile.playback_volume',
  settings: 'user_profile.audio_settings',
};

export interface DeviceMenuProps {
  kind: Exclude<AudioDeviceSubmenu, null>;
  texts: DeviceMenuTexts;
  at: { x: number; y: number };
  menuRef: RefObject<HTMLDivElement | null>;
  devices: AudioDeviceOption[];
  selectedId: string;
  onSelect: (deviceId: string) => void;
  volume: number;
  maxVolume: number;
  onVolume: (value: number) => void;
  hovered: AudioDeviceSubmenu;
  setHovered: (value: AudioDeviceSubmenu) => void;
  onClose: () => void;
  onOpenSettings: () => void;
  icon: ReactNode;
}

/** The input or output menu of the user panel: device, volume, and the way to the sound tab. */
export function DeviceMenu({ menuRef, ...props }: DeviceMenuProps) {
  const { t } = useTranslation();
  const { texts, devices, selectedId, kind, setHovered } = props;
  useEscapeClose(props.onClose);
  // A menu closed under the pointer (a right click on the device row) gets no mouseleave.
  useEffect(() => () => setHovered(null), [setHovered]);
  const selected = devices.find((d) => d.deviceId === selectedId);
  // A device that has gone away shows as the default.
  const current = selected ? deviceLabel(selected, t(texts.prefix)) : t(texts.fallback);
  return (
    <div
      ref={menuRef}
      className="status-menu"
      style={{
        position: 'fixed',
        bottom: MENU_BOTTOM,
        left: props.at.x - MENU_LEFT_OF_CLICK,
        right: 'auto',
        width: MENU_WIDTH,
        minWidth: 0,
        maxWidth: 'none',
        zIndex: 100000,
      }}
      onClick={(e) => e.stopPropagation()}
    >
      <div
        style={{ position: 'relative' }}
        onMouseEnter={() => props.setHovered(kind)}
        onMouseLeave={() => props.setHovered(null)}
      >
        <div className="status-menu-item">
          <div style={{ minWidth: 0 }}>
            <div>{t(texts.device)}</div>
            <div className="device-subtitle">{current}</div>
          </div>
          <span className="device-arrow">▶</span>
        </div>
        {props.hovered === kind && (
          <div
            className="status-menu audio-device-submenu"
            style={{ bottom: 0, left: '100%', right: 'auto', width: SUBMENU_WIDTH }}
          >
            <div className="settings-section-header">{t(texts.select)}</div>
            {devices.map((d) => (
              <div
                key={d.deviceId}
                className={`status-menu-item${d.deviceId === selectedId ? ' selected-audio-device' : ''}`}
                onClick={() => {
                  props.onSelect(d.deviceId);
                  props.setHovered(null);
                  props.onClose();
                }}
              >
                {deviceLabel(d, t(texts.prefix))}
              </div>
            ))}
          </div>
        )}
      </div>
      <div className="status-divider" />
      <div style={{ padding: '4px 8px' }}>
        <div className="device-subtitle">
          {t(texts.volume)}: {props.volume}%
        </div>
        <input
          type="range"
          min={0}
          max={props.maxVolume}
          step={1}
          value={props.volume}
          aria-label={t(texts.volume)}
          style={{
            width: '100%',
            background: sliderTrack((props.volume / props.maxVolume) * 100),
          }}
          onChange={(e) => props.onVolume(Math.round(Number(e.target.value)))}
        />
      </div>
      <div className="status-divider" />
      <div
        className="status-menu-item"
        onClick={() => {
          props.onOpenSettings();
          props.onClose();
        }}
      >
        {props.icon}
        {t(texts.settings)}
      </div>
    </div>
  );
}
