// Unsent texts per channel, kept per user in local storage as one JSON object.
import { PerUserKeys } from '../resources/storageKeys';

export type Drafts = Record<string, string>;

export function readDrafts(username: string): Drafts {
  if (!username) return {};
  try {
    const value: unknown = JSON.parse(
      window.localStorage.getItem(PerUserKeys.drafts(username)) ?? '',
    );
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    return Object.fromEntries(
      Object.entries(value as Record<string, unknown>).filter(([, v]) => typeof v === 'string'),
    ) as Drafts;
  } catch {
    return {};
  }
}

export function writeDrafts(username: string, drafts: Drafts): void {
  if (!username) return;
  window.localStorage.setItem(PerUserKeys.drafts(username), JSON.stringify(drafts));
}
