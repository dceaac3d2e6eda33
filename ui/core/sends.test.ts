import { expect, test } from 'vitest';
import { CLOCK_SKEW_MS, settleLostSends } from './sends';
import type { RoomMessage } from './records';

const SENT_AT = 1797000000000;
// A server id taken `ms` after the copy was sent (bits 16 on: milliseconds since the id epoch).
const idAt = (ms: number, n = 0) =>
  String((1n << 57n) | (BigInt(SENT_AT + ms - 1767222000000) << 16n) | BigInt(n));

const lostCopy = (text: string, at = SENT_AT): RoomMessage => ({
  id: at,
  author: 'alice',
  text,
  channel: 'c',
  type: 'text',
  timestamp: String(at),
  failed: true,
  lost: true,
});
const server = (text: string, fields: Partial<RoomMessage> = {}): RoomMessage => ({
  id: idAt(40),
  author: 'alice',
  text,
  channel: 'c',
  type: 'text',
  status: 1,
  ...fields,
});

test.each<[string, RoomMessage[], RoomMessage[], string[]]>([
  ['the server took it: the copy goes', [lostCopy('hi')], [server('hi')], []],
  ['the server lacks it: the copy stays', [lostCopy('hi')], [server('other')], ['hi']],
  [
    'a message the list already shows settles nothing',
    [server('hi'), lostCopy('hi')],
    [server('hi')],
    ['hi', 'hi'],
  ],
  [
    'another author never settles an own copy',
    [lostCopy('hi')],
    [server('hi', { author: 'bob' })],
    ['hi'],
  ],
  [
    'a refused send is not lost: it stays',
    [{ ...lostCopy('hi'), lost: undefined }],
    [server('hi')],
    ['hi'],
  ],
  [
    'a message taken long before the send is another one',
    [lostCopy('hi')],
    [server('hi', { id: idAt(-CLOCK_SKEW_MS - 1000) })],
    ['hi'],
  ],
  [
    'another send of the same text (another temporary id) is another one',
    [lostCopy('hi')],
    [server('hi', { tempId: SENT_AT + 99 })],
    ['hi'],
  ],
])('%s', (_, list, fetched, left) => {
  expect(settleLostSends(list, fetched, 'alice').map((m) => m.text)).toEqual(left);
});

test('the sending times pair two lost sends of one text with their own server copies', () => {
  const first = lostCopy('ok');
  const second = lostCopy('ok', SENT_AT + 5);
  // Only the second went through.
  const left = settleLostSends(
    [first, second],
    [server('ok', { timestamp: String(SENT_AT + 5) })],
    'alice',
  );
  expect(left).toEqual([first]);
});
