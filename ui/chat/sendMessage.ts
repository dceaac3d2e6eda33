// Sending a composer text: a pending copy in the store at once, the server's id when it answers.
import { uploadAttachment } from '../drive';
import { invoke } from '../core/host';
import type { RoomMessage } from '../core/records';
import { settlePendingCopy } from '../core/sends';
import { socket as sharedSocket, type ChatSocket } from '../core/socket';
import { appStore, type AppStore } from '../core/store';
import { MAX_MESSAGE_LENGTH, normalizeOutgoing } from './composerRules';

export interface SendContext {
  channel: string;
  replyTo: RoomMessage | null;
  /** The server answered that it did not take the message (no id acknowledged). */
  onRefused: () => void;
  store?: AppStore;
  socket?: ChatSocket;
  now?: () => number;
}

export type SendOutcome = 'empty' | 'file' | 'message';

function cacheSent(message: RoomMessage, id: string, accountOwner: string): void {
  invoke('save_message', {
    id,
    accountOwner,
    author: message.author,
    avatar: message.avatar ?? null,
    text: message.text,
    channel: message.channel,
    msgType: 'text',
    timestamp: message.timestamp ?? null,
    ...(message.replyTo ? { replyTo: message.replyTo } : {}),
  }).catch(() => {});
}

/** Sends one text; a text too long for a message goes out as a markdown file instead. */
export function sendTextMessage(raw: string, ctx: SendContext): SendOutcome {
  const store = ctx.store ?? appStore;
  const socket = ctx.socket ?? sharedSocket;
  const now = (ctx.now ?? Date.now)();
  const body = normalizeOutgoing(raw);
  if (!body) return 'empty';
  if (body.length > MAX_MESSAGE_LENGTH) {
    const file = new File([body], `message_${now}.md`, { type: 'text/markdown' });
    uploadAttachment(file, { channel: ctx.channel, replyTo: ctx.replyTo }).catch((error: unknown) =>
      console.error('Auto markdown upload error:', error),
    );
    return 'file';
  }
  const state = store.getState();
  const message: RoomMessage = {
    id: now,
    author: state.username,
    avatar: state.userAvatar,
    text: body,
    channel: ctx.channel,
    type: 'text',
    timestamp: String(now),
    pending: true,
    ...(ctx.replyTo ? { replyTo: String(ctx.replyTo.id) } : {}),
  };
  state.setMessages((list) => [...list, message]);
  state.setLastMessagesByChannel((map) => ({ ...map, [ctx.channel]: message }));
  const { pending, ...fields } = message;
  void pending;
  socket.emit('chat-message', { roomId: ctx.channel, ...fields }, (answer) => {
    const id = settlePendingCopy(store, message, answer);
    if (id) cacheSent(message, id, state.username);
    // A send cut on its way (no answer) is not known to be refused: its mark says enough until
    // it is settled.
    else if (answer !== undefined) ctx.onRefused();
  });
  return 'message';
}
