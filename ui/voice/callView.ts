// What the channel column shows of the call beyond the directory: the state of its connections,
// and the members whose connection with us has not come up.
import type { VoiceParticipant } from '../core/records';

/** The voice panel's line: still connecting, connected, or the server lost. */
export type VoiceLink = 'connecting' | 'connected' | 'lost';

/**
 * Connected once the server lists the user in the room and every other member's connection is
 * up (at once when nobody else is there); lost while the server answers nothing.
 */
export function voiceLink(
  joining: boolean,
  connectingMembers: readonly string[],
  serverLost: boolean,
): VoiceLink {
  if (serverLost) return 'lost';
  return joining || connectingMembers.length > 0 ? 'connecting' : 'connected';
}

/** The rooms with the members of `room` whose connection is not up marked connecting. */
export function markConnecting(
  rooms: Record<string, VoiceParticipant[]>,
  room: string | null,
  connectingMembers: readonly string[],
): Record<string, VoiceParticipant[]> {
  const list = room ? rooms[room] : undefined;
  if (!list || connectingMembers.length === 0) return rooms;
  const waiting = new Set(connectingMembers);
  return {
    ...rooms,
    [room!]: list.map((p) => (waiting.has(p.username) ? { ...p, connecting: true } : p)),
  };
}
