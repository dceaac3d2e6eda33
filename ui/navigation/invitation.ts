// Sending a guild invitation as a direct message.
import { invoke } from '../core/host';
import { toSaveMessageArgs, type RoomMessage } from '../core/records';
import { emitWithAck } from '../core/socket';

export interface InvitationDeps {
  username: string;
  userAvatar: string;
  emit?: typeof emitWithAck;
  now?: () => number;
}

/**
 * Sends the invite link to `target` in their direct-message room and caches it; answers whether
 * the server took it (its acknowledgement carried an id), so success is shown only then.
 */
export async function sendInvitation(
  target: string,
  link: string,
  { username, userAvatar, emit = emitWithAck, now = Date.now }: InvitationDeps,
): Promise<boolean> {
  const room = await emit('get-or-create-dm', { targetUsername: target });
  if (!room?.roomId) return false;
  const sentAt = now();
  const message: RoomMessage = {
    id: sentAt,
    author: username,
    avatar: userAvatar,
    text: link,
    channel: room.roomId,
    type: 'text',
    timestamp: String(sentAt),
  };
  const ack = await emit('chat-message', { roomId: room.roomId, ...message, id: sentAt });
  if (!ack?.id) return false;
  try {
    await invoke('save_message', toSaveMessageArgs({ ...message, id: ack.id }, username));
  } catch {
    // The cache is a convenience; the server holds the message.
  }
  return true;
}
