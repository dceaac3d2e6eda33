import { settings } from './settings';
import { StorageKeys } from '../resources/storageKeys';

// Tokens are kept RC4-scrambled under the device id and a build-time salt, written as hex.
// This keeps them out of plain sight in the storage files; it is not encryption against
// someone who holds both the files and the program.

export const SCRAMBLED_KEYS = [
  StorageKeys.sessionToken,
  StorageKeys.googleAccessToken,
  StorageKeys.googleIdToken,
] as const;

type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function store(): KeyValueStorage {
  return window.localStorage;
}

export function rc4Transform(key: string, input: string): string {
  const s = Array.from({ length: 256 }, (_, i) => i);
  let j = 0;
  for (let i = 0; i < 256; i++) {
    j = (j + s[i] + key.charCodeAt(i % key.length)) % 256;
    [s[i], s[j]] = [s[j], s[i]];
  }
  let i = 0;
  j = 0;
  let out = '';
  for (let n = 0; n < input.length; n++) {
    i = (i + 1) % 256;
    j = (j + s[i]) % 256;
    [s[i], s[j]] = [s[j], s[i]];
    out += String.fromCharCode(input.charCodeAt(n) ^ s[(s[i] + s[j]) % 256]);
  }
  return out;
}

export function toHex(text: string): string {
  let out = '';
  for (let n = 0; n < text.length; n++) out += text.charCodeAt(n).toString(16).padStart(2, '0');
  return out;
}

export function fromHex(hex: string): string {
  let out = '';
  for (let n = 0; n + 1 < hex.length; n += 2) {
    out += String.fromCharCode(parseInt(hex.slice(n, n + 2), 16));
  }
  return out;
}

// Values go through UTF-8 so a character above 255 survives; ASCII tokens are unchanged by it.
function toBytes(text: string): string {
  return Array.from(new TextEncoder().encode(text), (b) => String.fromCharCode(b)).join('');
}

function fromBytes(bytes: string): string {
  const array = Uint8Array.from(bytes, (c) => c.charCodeAt(0));
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(array);
  } catch {
    return bytes;
  }
}

function scramble(key: string, value: string): string {
  return toHex(rc4Transform(key, toBytes(value)));
}

function unscramble(key: string, hex: string): string {
  return fromBytes(rc4Transform(key, fromHex(hex)));
}

function deviceId(storage: KeyValueStorage): string {
  let id = storage.getItem(StorageKeys.deviceId);
  if (!id) {
    id = crypto.randomUUID();
    storage.setItem(StorageKeys.deviceId, id);
  }
  return id;
}

export function storageCipherKey(storage: KeyValueStorage = store()): string {
  return deviceId(storage) + settings().storageSalt;
}

export function setScrambledItem(key: string, value: string): void {
  store().setItem(key, scramble(storageCipherKey(), value));
}

const SCRAMBLED_FORM = /^[0-9a-fA-F]*$/;

function readWithKey(storage: KeyValueStorage, key: string, cipherKey: string): string | null {
  const stored = storage.getItem(key);
  if (!stored) return null;
  if (stored.length % 2 !== 0 || !SCRAMBLED_FORM.test(stored)) return stored;
  try {
    return unscramble(cipherKey, stored);
  } catch (error) {
    console.error(`Błąd deszyfrowania klucza ${key}:`, error);
    return stored;
  }
}

/** The token under `key`; plain values of earlier versions are still read. */
export function getScrambledItem(key: string): string | null {
  const storage = store();
  return readWithKey(storage, key, storageCipherKey(storage));
}

export function removeScrambledItem(key: string): void {
  store().removeItem(key);
}

/**
 * Stores the host's device id. When it replaces a different id, the stored tokens are
 * re-scrambled under the new key, so a change of network adapter never signs the user out.
 */
export function storeDeviceId(newId: string): void {
  const storage = store();
  const oldId = storage.getItem(StorageKeys.deviceId);
  if (!newId || oldId === newId) return;
  const salt = settings().storageSalt;
  const tokens = oldId
    ? SCRAMBLED_KEYS.map((k) => [k, readWithKey(storage, k, oldId + salt)] as const)
    : [];
  storage.setItem(StorageKeys.deviceId, newId);
  for (const [k, value] of tokens) {
    if (value !== null) storage.setItem(k, scramble(newId + salt, value));
  }
}
