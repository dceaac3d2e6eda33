// What the root hands the areas' hooks, and how their session parts become one.
import type { SessionHooks } from '../core/session';
import type { FetchMediaBlob } from './useLightbox';

type SetState<T> = (value: T | ((previous: T) => T)) => void;

/** Root state the areas' hooks read or set; each hook takes the parts it needs. */
export interface RootContext {
  /** The host's device id; null outside the host and until it answers. */
  deviceId: string | null;
  /** The channel column's width (synced settings set it too). */
  channelsWidth: number;
  setChannelsWidth: (width: number) => void;
  /** The status menu of the user panel and the custom status typed in it. */
  showStatusMenu: boolean;
  setShowStatusMenu: SetState<boolean>;
  tempStatusText: string;
  setTempStatusText: SetState<string>;
  /** A Drive file as an object URL through the media scheme, or null; never throws. */
  fetchMediaBlob: FetchMediaBlob;
}

/** What an area's hook gives the session: the sign-in steps it fills. */
export interface AreaSessionHooks {
  sessionHooks?: SessionHooks;
}

/**
 * Joins the areas' session parts into one: where several areas fill the same step, each runs,
 * in the order given.
 */
export function mergeSessionHooks(...parts: (SessionHooks | undefined)[]): SessionHooks {
  const merged: Record<string, (...args: unknown[]) => void> = {};
  for (const part of parts) {
    if (!part) continue;
    for (const [key, hook] of Object.entries(part) as [string, (...a: unknown[]) => void][]) {
      if (!hook) continue;
      const before = merged[key];
      merged[key] = before
        ? (...args) => {
            before(...args);
            hook(...args);
          }
        : hook;
    }
  }
  return merged as SessionHooks;
}
