import { characters, type ChatUser } from '../core/records';
import { truncateName } from '../core/sharedHelpers';
import { cleanName } from '../core/userText';

/** The first character of a name in upper case, or the empty text. */
export function initial(name: string | null | undefined): string {
  const first = name ? characters(cleanName(name))[0] : undefined;
  return first ? first.toUpperCase() : '';
}

/** A person's shown name, cut like every list cuts it. */
export function shownName(user: Pick<ChatUser, 'nickname'> | undefined, username: string): string {
  return truncateName(user?.nickname || username);
}

/** Whether two records of a person draw the same row: a directory update replaces every record. */
export function sameShownUser(a: ChatUser | undefined, b: ChatUser | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return (
    a.username === b.username &&
    a.nickname === b.nickname &&
    a.avatar === b.avatar &&
    a.status === b.status &&
    a.customText === b.customText &&
    a.lastSeen === b.lastSeen
  );
}
