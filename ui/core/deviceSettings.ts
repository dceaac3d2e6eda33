// The audio settings the server keeps for this device. A user and device id ask for their record
// once; until it has arrived nothing is saved, so this device's defaults never overwrite a record
// nobody has read. Changes made while it is on its way win over it, and the merged values are
// saved once it is in. Afterwards every change is saved at once.
import {
  DEVICE_FIELDS,
  DEVICE_KEYS,
  differingKeys,
  readRecord,
  type DeviceValues,
} from './settingsRecords';
import type { AppStoreState } from './store';

export interface DeviceSettingsDeps {
  get: (deviceId: string) => void;
  save: (deviceId: string, settings: DeviceValues) => void;
}

export function deviceValues(s: AppStoreState): DeviceValues {
  return {
    micVolume: s.micVolume,
    playbackVolume: s.playbackVolume,
    echoCancellation: s.echoCancellation,
    noiseSuppression: s.noiseSuppression,
    autoGainControl: s.autoGainControl,
    isAutoSensitivity: s.isAutoSensitivity,
    sensitivityThreshold: s.sensitivityThreshold,
  };
}

export class DeviceSettingsSync {
  private owner = '';
  private deviceId: string | null = null;
  private known: DeviceValues | null = null;
  /** Changes made here while the record was on its way. */
  private early: Partial<DeviceValues> = {};

  constructor(private readonly deps: DeviceSettingsDeps) {}

  /** The signed-in user and the device id; a new pair asks for its record. */
  target(username: string, deviceId: string | null): void {
    const owner = username && deviceId ? `${username}\n${deviceId}` : '';
    if (owner === this.owner) return;
    this.owner = owner;
    this.deviceId = owner ? deviceId : null;
    this.known = null;
    this.early = {};
    if (this.deviceId) this.deps.get(this.deviceId);
  }

  /** The server's record (or a part of it): the fields to set. */
  receive(record: unknown): Partial<DeviceValues> {
    const fields = readRecord<DeviceValues>(record, DEVICE_FIELDS);
    if (!this.known)
      for (const key of Object.keys(this.early)) delete fields[key as keyof DeviceValues];
    return fields;
  }

  /**
   * The values once a record has been put in place: from now on changes are saved, and changes
   * made before it came are saved now.
   */
  settled(values: DeviceValues): void {
    if (!this.deviceId) return;
    const kept = Object.keys(this.early).length > 0 && !this.known;
    this.known = values;
    this.early = {};
    if (kept) this.deps.save(this.deviceId, values);
  }

  changed(values: DeviceValues, before: DeviceValues): void {
    if (!this.deviceId) return;
    if (!this.known) {
      for (const key of differingKeys(values, before, DEVICE_KEYS)) {
        (this.early as Record<string, unknown>)[key] = values[key];
      }
      return;
    }
    if (!differingKeys(values, this.known, DEVICE_KEYS).length) return;
    this.known = values;
    this.deps.save(this.deviceId, values);
  }
}

type DeviceSetters = Pick<
  AppStoreState,
  | 'setMicVolume'
  | 'setPlaybackVolume'
  | 'setEchoCancellation'
  | 'setNoiseSuppression'
  | 'setAutoGainControl'
  | 'setIsAutoSensitivity'
  | 'setSensitivityThreshold'
>;

const SETTERS: { [K in keyof DeviceValues]: keyof DeviceSetters } = {
  micVolume: 'setMicVolume',
  playbackVolume: 'setPlaybackVolume',
  echoCancellation: 'setEchoCancellation',
  noiseSuppression: 'setNoiseSuppression',
  autoGainControl: 'setAutoGainControl',
  isAutoSensitivity: 'setIsAutoSensitivity',
  sensitivityThreshold: 'setSensitivityThreshold',
};

/** Sets every field the record carries through its store setter. */
export function applyDeviceValues(state: AppStoreState, fields: Partial<DeviceValues>): void {
  for (const key of DEVICE_KEYS) {
    const value = fields[key];
    if (value === undefined) continue;
    (state[SETTERS[key]] as (v: typeof value) => void)(value);
  }
}
