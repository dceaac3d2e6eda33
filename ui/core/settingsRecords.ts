// The two settings records the server keeps for a user: what each field must be when it arrives,
// and how values are compared. A field of the wrong type is dropped and a number is brought into
// its range, so a bad record can neither break the interface nor play voices at 100 times.
import type { DeviceAudioSettings, SyncedSettings } from './records';

export const CHANNELS_WIDTH_MIN = 150;
export const CHANNELS_WIDTH_MAX = 400;
export const MIC_VOLUME_MAX = 100;
export const PLAYBACK_VOLUME_MAX = 200;
export const THRESHOLD_MIN_DB = -100;

type Reader<T> = (value: unknown) => T | undefined;
type Readers<R> = { [K in keyof R]-?: Reader<NonNullable<R[K]>> };

const bool: Reader<boolean> = (v) => (typeof v === 'boolean' ? v : undefined);
const text: Reader<string> = (v) => (typeof v === 'string' ? v : undefined);
const textList: Reader<string[]> = (v) =>
  Array.isArray(v) && v.every((x) => typeof x === 'string') ? [...(v as string[])] : undefined;
const textMap: Reader<Record<string, string>> = (v) =>
  typeof v === 'object' &&
  v !== null &&
  !Array.isArray(v) &&
  Object.values(v).every((x) => typeof x === 'string')
    ? { ...(v as Record<string, string>) }
    : undefined;
const number =
  (min: number, max: number): Reader<number> =>
  (v) =>
    typeof v === 'number' && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : undefined;

export const SYNCED_FIELDS: Readers<SyncedSettings> = {
  pinnedDMs: textList,
  isAutocorrectEnabled: bool,
  animateChatGifs: bool,
  animateGuildGifs: bool,
  channelsWidth: number(CHANNELS_WIDTH_MIN, CHANNELS_WIDTH_MAX),
  autoBuffer: bool,
  hiresThumbnails: bool,
  playbackVolume: number(0, PLAYBACK_VOLUME_MAX),
  targetCloudDM: text,
  targetCloudGuilds: textMap,
};

export const DEVICE_FIELDS: Readers<DeviceAudioSettings> = {
  micVolume: number(0, MIC_VOLUME_MAX),
  playbackVolume: number(0, PLAYBACK_VOLUME_MAX),
  echoCancellation: bool,
  noiseSuppression: bool,
  autoGainControl: bool,
  isAutoSensitivity: bool,
  sensitivityThreshold: number(THRESHOLD_MIN_DB, 0),
};

export type SyncedValues = Required<SyncedSettings>;
export type DeviceValues = Required<DeviceAudioSettings>;
export const SYNCED_KEYS = Object.keys(SYNCED_FIELDS) as (keyof SyncedValues)[];
export const DEVICE_KEYS = Object.keys(DEVICE_FIELDS) as (keyof DeviceValues)[];

/** The usable fields of an incoming record, in the fields' order; anything else is dropped. */
export function readRecord<R extends object>(record: unknown, fields: Readers<R>): Partial<R> {
  const out: Partial<R> = {};
  if (typeof record !== 'object' || record === null || Array.isArray(record)) return out;
  const source = record as Record<string, unknown>;
  for (const key of Object.keys(fields) as (keyof R & string)[]) {
    if (!Object.hasOwn(source, key)) continue;
    const value = fields[key](source[key]);
    if (value !== undefined) out[key] = value as R[typeof key];
  }
  return out;
}

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (typeof value === 'object' && value !== null) {
    return Object.keys(value)
      .sort()
      .map((k) => [k, canonical((value as Record<string, unknown>)[k])]);
  }
  return value;
}

/** Equal as data: maps with the same entries in another order are the same value. */
export function sameValue(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
}

/** The fields of `a` that differ from `b` (a field absent from `b` differs). */
export function differingKeys<R extends object>(a: R, b: Partial<R>, keys: (keyof R)[]) {
  return keys.filter((k) => !Object.hasOwn(b, k) || !sameValue(a[k], b[k]));
}
