// The video players' shared local settings: volume and the time display's mode.
import { StorageKeys } from '../resources/storageKeys';

/** The stored volume; anything that is not a number from 0 to 1 reads as full volume. */
export function storedVideoVolume(): number {
  const raw = localStorage.getItem(StorageKeys.videoVolume);
  const value = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return Number.isFinite(value) && value >= 0 && value <= 1 ? value : 1;
}

export function storeVideoVolume(volume: number): void {
  localStorage.setItem(StorageKeys.videoVolume, String(volume));
}

export function storedRemainingMode(): boolean {
  return localStorage.getItem(StorageKeys.videoTimeMode) === 'remaining';
}

export function storeRemainingMode(remaining: boolean): void {
  localStorage.setItem(StorageKeys.videoTimeMode, remaining ? 'remaining' : 'elapsed');
}
