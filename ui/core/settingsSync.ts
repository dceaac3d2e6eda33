// The user's synced settings between this client and the server.
//
// The values last known to the server (set when they are sent and when they arrive) decide
// everything: a record is sent only when the current values differ from them, so applying what
// another client sent never bounces it back; and an incoming field replaces the local value only
// while that still equals the server's, so a change waiting for its send survives another
// device's record. Nothing is sent before the session is identified: a change held then goes
// once the next sign-in answer has been merged (sent earlier, that answer's older values would
// turn it back here).
import {
  MIC_VOLUME_MAX,
  SYNCED_FIELDS,
  SYNCED_KEYS,
  differingKeys,
  readRecord,
  type SyncedValues,
} from './settingsRecords';
import { PerUserKeys } from '../resources/storageKeys';

export const SETTINGS_SEND_DELAY_MS = 2000;

export interface SettingsSyncDeps {
  send: (values: SyncedValues) => void;
  /** The session is identified on the current connection. */
  canSend: () => boolean;
  delayMs?: number;
}

export class SettingsSync {
  private known: Partial<SyncedValues> = {};
  private current: SyncedValues | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private held = false;
  private readonly delayMs: number;

  constructor(private readonly deps: SettingsSyncDeps) {
    this.delayMs = deps.delayMs ?? SETTINGS_SEND_DELAY_MS;
  }

  /** The local values now; a change that leaves them unlike the server's (re)starts the delay. */
  update(values: SyncedValues): void {
    const changed =
      this.current === null || differingKeys(values, this.current, SYNCED_KEYS).length > 0;
    this.current = values;
    if (!this.differs()) {
      this.cancel();
      this.held = false;
    } else if (changed || (this.timer === null && !this.held)) {
      this.schedule();
    }
  }

  /**
   * A record from the server: remembers it as the server's and answers the fields to apply here,
   * those whose local value still equals what the server had (or that the server never had).
   */
  receive(record: unknown, local: SyncedValues): Partial<SyncedValues> {
    const incoming = readRecord<SyncedValues>(record, SYNCED_FIELDS);
    const apply: Partial<SyncedValues> = {};
    for (const key of Object.keys(incoming) as (keyof SyncedValues)[]) {
      const stale =
        Object.hasOwn(this.known, key) && differingKeys(local, this.known, [key]).length;
      if (!stale) (apply as Record<string, unknown>)[key] = incoming[key];
      (this.known as Record<string, unknown>)[key] = incoming[key];
    }
    return apply;
  }

  /** The sign-in answer is merged: a held change goes now, anything else after the delay. */
  signedIn(values: SyncedValues): void {
    const held = this.held;
    this.current = values;
    if (held && this.differs()) this.sendNow();
    else this.update(values);
  }

  /** The page is going away: a record waiting for its delay goes at once. */
  flush(): void {
    if (this.timer === null && !this.held) return;
    this.cancel();
    if (this.deps.canSend()) this.sendNow();
  }

  /** Another user signed in: nothing is known of his record yet. */
  reset(): void {
    this.cancel();
    this.known = {};
    this.current = null;
    this.held = false;
  }

  dispose(): void {
    this.cancel();
  }

  get pending(): boolean {
    return this.timer !== null || this.held;
  }

  private differs(): boolean {
    return this.current !== null && differingKeys(this.current, this.known, SYNCED_KEYS).length > 0;
  }

  private schedule(): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.deps.canSend()) this.sendNow();
      else this.held = true;
    }, this.delayMs);
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private sendNow(): void {
    if (!this.current || !this.differs()) return;
    this.held = false;
    const values = this.current;
    this.known = { ...values };
    this.deps.send(values);
  }
}

/**
 * The preferences this device kept for a user, applied at sign-in only where the server's
 * record lacks the field: a device that was away must not turn back what was set elsewhere.
 */
export function storedPreferences(
  storage: Pick<Storage, 'getItem'>,
  username: string,
  server: Partial<SyncedValues>,
): { settings: Partial<SyncedValues>; micVolume?: number } {
  const settings: Partial<SyncedValues> = {};
  const pinned = storage.getItem(PerUserKeys.pinnedDms(username));
  if (pinned !== null && server.pinnedDMs === undefined) {
    try {
      const list: unknown = JSON.parse(pinned);
      const read = readRecord<SyncedValues>({ pinnedDMs: list }, SYNCED_FIELDS).pinnedDMs;
      if (read) settings.pinnedDMs = read;
      else throw new Error('not a list of names');
    } catch (error) {
      console.error('Błąd parsowania przypięć:', error);
    }
  }
  const autocorrect = storage.getItem(PerUserKeys.autocorrect(username));
  if (autocorrect !== null && server.isAutocorrectEnabled === undefined) {
    settings.isAutocorrectEnabled = autocorrect === 'true';
  }
  // An absent animation key reads as on.
  if (server.animateChatGifs === undefined) {
    settings.animateChatGifs = storage.getItem(PerUserKeys.animateChatGifs(username)) !== 'false';
  }
  if (server.animateGuildGifs === undefined) {
    settings.animateGuildGifs = storage.getItem(PerUserKeys.animateGuildGifs(username)) !== 'false';
  }
  const mic = parseInt(storage.getItem(PerUserKeys.micVolume(username)) ?? '', 10);
  return Number.isInteger(mic)
    ? { settings, micVolume: Math.min(MIC_VOLUME_MAX, Math.max(0, mic)) }
    : { settings };
}

/** Pins or unpins a conversation: removed when listed, else appended at the end. */
export function togglePinned(list: string[], username: string): string[] {
  return list.includes(username) ? list.filter((u) => u !== username) : [...list, username];
}
