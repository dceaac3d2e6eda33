import { beforeEach, expect, test, vi } from 'vitest';
import { applyCreate } from '../core/messageEvents';
import type { RoomMessage } from '../core/records';
import type { ChatSocket } from '../core/socket';
import { createAppStore, type AppStore } from '../core/store';
import { createFakeCache, type FakeCache } from '../core/testing/fakeCache';
import { installFakeHost } from '../core/testing/fakeHost';
import { sendTextMessage } from './sendMessage';

const uploads = vi.hoisted(() => [] as { file: File; channel: string }[]);
vi.mock('../drive', () => ({
  uploadAttachment: async (file: File, context: { channel: string }) => {
    uploads.push({ file, channel: context.channel });
  },
}));

let store: AppStore;
let cache: FakeCache;
let sent: { event: string; payload: Record<string, unknown>; ack?: (a?: unknown) => void }[];
let socket: ChatSocket;

beforeEach(() => {
  store = createAppStore({ storage: window.localStorage, changeLanguage: () => {} });
  store.getState().setUsername('alice');
  store.getState().setUserAvatar('av');
  cache = createFakeCache();
  installFakeHost(cache.handlers);
  sent = [];
  socket = {
    emit: (event: string, payload: Record<string, unknown>, ack?: (a?: unknown) => void) =>
      sent.push({ event, payload, ack }),
  } as unknown as ChatSocket;
});

const send = (text: string, extra: { replyTo?: RoomMessage | null; onRefused?: () => void } = {}) =>
  sendTextMessage(text, {
    channel: 'c',
    replyTo: extra.replyTo ?? null,
    onRefused: extra.onRefused ?? (() => {}),
    store,
    socket,
    now: () => 1767300000000,
  });

test('a pending copy goes in at once and the payload carries every field but pending', () => {
  const target = { id: '55', author: 'bob', text: 'q', channel: 'c' };
  expect(send('  hi\n\n\n\nthere ', { replyTo: target })).toBe('message');
  const [pending] = store.getState().messages;
  expect(pending).toMatchObject({ id: 1767300000000, text: 'hi\n\nthere', pending: true });
  expect(sent[0].payload).toEqual({
    roomId: 'c',
    id: 1767300000000,
    author: 'alice',
    avatar: 'av',
    text: 'hi\n\nthere',
    channel: 'c',
    type: 'text',
    timestamp: '1767300000000',
    replyTo: '55',
  });
});

test.each([
  ['the acknowledgement first', ['ack', 'broadcast']],
  ['the broadcast first', ['broadcast', 'ack']],
])('one copy whatever the order: %s', async (_, order) => {
  send('hello');
  const broadcast: RoomMessage = {
    id: '900',
    tempId: 1767300000000,
    author: 'alice',
    text: 'hello',
    channel: 'c',
    status: 1,
  };
  for (const step of order) {
    if (step === 'ack') sent[0].ack!({ id: '900' });
    else applyCreate(broadcast, { socket, store, username: 'alice' });
  }
  expect(store.getState().messages).toEqual([
    expect.objectContaining({ id: '900', pending: false }),
  ]);
  await vi.waitFor(() => expect(cache.rows.get('alice\u0000900')?.text).toBe('hello'));
});

test.each([
  ['the server took after it', '950', ['900', '950']],
  ['the server took before it', '850', ['850', '900']],
])("the acknowledged message takes its id's place beside one %s", (_, other, order) => {
  send('mine');
  applyCreate(
    { id: other, author: 'bob', text: 'meanwhile', channel: 'c', status: 1 },
    { socket, store, username: 'alice' },
  );
  sent[0].ack!({ id: '900' });
  expect(store.getState().messages.map((m) => m.id)).toEqual(order);
});

test('a send the dropped connection cut is marked lost, not refused', () => {
  const refused = vi.fn();
  send('cut', { onRefused: refused });
  sent[0].ack!();
  expect(store.getState().messages).toEqual([
    expect.objectContaining({ text: 'cut', pending: false, failed: true, lost: true }),
  ]);
  expect(refused).not.toHaveBeenCalled();
});

test('an acknowledgement without id leaves the message marked not sent, text kept', () => {
  const refused = vi.fn();
  send('nope', { onRefused: refused });
  sent[0].ack!({});
  expect(store.getState().messages).toEqual([
    expect.objectContaining({ id: 1767300000000, text: 'nope', pending: false, failed: true }),
  ]);
  expect(refused).toHaveBeenCalledOnce();
  expect(cache.rows.size).toBe(0);
});

test.each([
  [5000, 'message'],
  [5001, 'file'],
])('a text of %i characters goes out as a %s', async (length, outcome) => {
  uploads.length = 0;
  expect(send('ą'.repeat(length))).toBe(outcome);
  expect(sent.length).toBe(outcome === 'message' ? 1 : 0);
  if (outcome === 'file') {
    expect(uploads).toHaveLength(1);
    const { file, channel } = uploads[0];
    expect([file.name, file.type, channel]).toEqual([
      'message_1767300000000.md',
      'text/markdown',
      'c',
    ]);
    expect(await file.text()).toBe('ą'.repeat(length));
  }
});

test('a blank text sends nothing', () => {
  expect(send(' \n ')).toBe('empty');
  expect(sent).toEqual([]);
});
