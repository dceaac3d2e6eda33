import { describe, expect, it } from 'vitest';
import {
  fromHex,
  getScrambledItem,
  rc4Transform,
  removeScrambledItem,
  setScrambledItem,
  storageCipherKey,
  storeDeviceId,
  toHex,
} from './scrambledStorage';
import { settings } from './settings';

describe('rc4Transform', () => {
  it.each([
    ['Key', 'Plaintext', 'bbf316e8d940af0ad3'],
    ['Wiki', 'pedia', '1021bf0420'],
    ['Secret', 'Attack at dawn', '45a01f645fc35b383552544b9bf5'],
    ['Key', '', ''],
  ])('RC4(%j, %j) = %s', (key, plain, hex) => {
    expect(toHex(rc4Transform(key, plain))).toBe(hex);
    expect(rc4Transform(key, fromHex(hex))).toBe(plain);
  });
});

describe('scrambled items', () => {
  it('keeps the salt a build setting of 15 characters', () => {
    expect(settings().storageSalt).toMatch(/^_[a-z]{4}_[a-z]{4}_\d{4}$/i);
  });

  it('round-trips a token as lower-case hex of twice its length', () => {
    localStorage.setItem('device_id', 'AA:BB:CC:DD:EE:FF');
    setScrambledItem('app_session_token', 'tok.en-123');
    const stored = localStorage.getItem('app_session_token')!;
    expect(stored).toMatch(/^[0-9a-f]{20}$/);
    expect(getScrambledItem('app_session_token')).toBe('tok.en-123');
    expect(storageCipherKey()).toBe('AA:BB:CC:DD:EE:FF' + settings().storageSalt);
  });

  it('creates a device id when none is stored', () => {
    setScrambledItem('google_access_token', 'ya29.x');
    expect(localStorage.getItem('device_id')).toMatch(/^[0-9a-f-]{36}$/);
    expect(getScrambledItem('google_access_token')).toBe('ya29.x');
  });

  it.each([
    ['absent', null, null],
    ['empty', '', null],
    ['odd-length hex', 'abc', 'abc'],
    ['plain token of an earlier version', 'eyJhbGciOi.J9', 'eyJhbGciOi.J9'],
  ])('reads %s as stored', (_, stored, want) => {
    if (stored !== null) localStorage.setItem('google_id_token', stored);
    expect(getScrambledItem('google_id_token')).toBe(want);
  });

  it('keeps characters beyond one byte', () => {
    setScrambledItem('app_session_token', 'zażółć 🙂');
    expect(getScrambledItem('app_session_token')).toBe('zażółć 🙂');
  });

  it('removes an item', () => {
    setScrambledItem('app_session_token', 'x');
    removeScrambledItem('app_session_token');
    expect(getScrambledItem('app_session_token')).toBeNull();
  });

  it('re-scrambles the stored tokens when the device id changes', () => {
    localStorage.setItem('device_id', 'random-uuid');
    setScrambledItem('app_session_token', 'session');
    setScrambledItem('google_access_token', 'access');
    localStorage.setItem('google_id_token', 'plainid');
    storeDeviceId('00:11:22:33:44:55');
    expect(localStorage.getItem('device_id')).toBe('00:11:22:33:44:55');
    expect(getScrambledItem('app_session_token')).toBe('session');
    expect(getScrambledItem('google_access_token')).toBe('access');
    expect(getScrambledItem('google_id_token')).toBe('plainid');
    storeDeviceId('00:11:22:33:44:55');
    expect(getScrambledItem('app_session_token')).toBe('session');
  });
});
