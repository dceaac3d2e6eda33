// The user's presence: the chosen status and custom text, and idleness after ten minutes
// without mouse or key input.
import { characters, type ChatUser, type Presence } from './records';

export const CUSTOM_STATUS_MAX = 32;
export const IDLE_CHECK_MS = 10_000;
export const IDLE_AFTER_MS = 600_000;
export const PRESENCE_ORDER: Presence[] = ['online', 'dnd', 'away', 'offline'];

/** The first 32 characters; an emoji is never split. */
export function cutCustomStatus(text: string): string {
  return characters(text).slice(0, CUSTOM_STATUS_MAX).join('');
}

const isPresence = (value: unknown): value is Presence =>
  PRESENCE_ORDER.includes(value as Presence);

/**
 * What the directory's own entry says is in force: the chosen status (`manualStatus`, else the
 * shown one, though not an away that this idle device may have caused) and the custom text.
 */
export function presenceInForce(
  entry: ChatUser,
  idleHere: boolean,
): { status?: Presence; customText?: string } {
  const out: { status?: Presence; customText?: string } = {};
  if (isPresence(entry.manualStatus)) out.status = entry.manualStatus;
  else if (isPresence(entry.status) && !(entry.status === 'away' && idleHere)) {
    out.status = entry.status;
  }
  if (typeof entry.customText === 'string') out.customText = cutCustomStatus(entry.customText);
  return out;
}

export interface IdleTracker {
  /** A mouse move or key press: the time is kept, and a return from idleness is reported once. */
  activity(): void;
  /** The periodic check: reports idleness once after ten minutes without input. */
  check(): void;
  readonly idle: boolean;
}

export function createIdleTracker({
  now = Date.now,
  reportIdle,
  mayIdle,
}: {
  now?: () => number;
  reportIdle: (idle: boolean) => void;
  /** Only an online user goes idle. */
  mayIdle: () => boolean;
}): IdleTracker {
  let lastActivity = now();
  let idle = false;
  return {
    activity() {
      lastActivity = now();
      if (!idle) return;
      idle = false;
      reportIdle(false);
    },
    check() {
      if (idle || !mayIdle() || now() - lastActivity <= IDLE_AFTER_MS) return;
      idle = true;
      reportIdle(true);
    },
    get idle() {
      return idle;
    },
  };
}
