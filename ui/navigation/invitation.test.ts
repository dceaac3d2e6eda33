import { describe, expect, test } from 'vitest';
import { installFakeHost } from '../core/testing/fakeHost';
import { sendInvitation } from './invitation';

type Answers = Record<string, unknown>;

function fakeEmit(answers: Answers) {
  const sent: [string, Record<string, unknown>][] = [];
  const emit = (async (event: string, payload: Record<string, unknown>) => {
    sent.push([event, payload]);
    return answers[event];
  }) as unknown as Parameters<typeof sendInvitation>[2]['emit'];
  return { emit, sent };
}

describe('sendInvitation', () => {
  test.each([
    ['no room: nothing is sent', { 'get-or-create-dm': {} }, ['get-or-create-dm'], false, 0],
    [
      'a refused message: not shown as sent, not cached',
      { 'get-or-create-dm': { roomId: 'r1' }, 'chat-message': {} },
      ['get-or-create-dm', 'chat-message'],
      false,
      0,
    ],
    [
      'an acknowledged message is cached under its id',
      { 'get-or-create-dm': { roomId: 'r1' }, 'chat-message': { id: '99' } },
      ['get-or-create-dm', 'chat-message'],
      true,
      1,
    ],
  ])('%s', async (_, answers, events, result, saves) => {
    const host = installFakeHost({ save_message: () => null });
    const { emit, sent } = fakeEmit(answers);
    const ok = await sendInvitation('bob', 'https://kolvane.app/invite/7', {
      username: 'alice',
      userAvatar: '🙂',
      emit,
      now: () => 1000,
    });
    expect(ok).toBe(result);
    expect(sent.map(([e]) => e)).toEqual(events);
    expect(sent[0][1]).toEqual({ targetUsername: 'bob' });
    if (sent[1]) {
      expect(sent[1][1]).toMatchObject({
        roomId: 'r1',
        id: 1000,
        author: 'alice',
        avatar: '🙂',
        text: 'https://kolvane.app/invite/7',
        channel: 'r1',
        type: 'text',
        timestamp: '1000',
      });
    }
    expect(host.calls.filter((c) => c.command === 'save_message')).toHaveLength(saves);
    if (saves)
      expect(host.calls[0].args).toMatchObject({
        id: '99',
        accountOwner: 'alice',
        msgType: 'text',
      });
  });

  test('a failing cache save still counts as sent', async () => {
    installFakeHost({
      save_message: () => {
        throw new Error('disk full');
      },
    });
    const { emit } = fakeEmit({
      'get-or-create-dm': { roomId: 'r1' },
      'chat-message': { id: '5' },
    });
    expect(await sendInvitation('bob', 'l', { username: 'alice', userAvatar: '', emit })).toBe(
      true,
    );
  });
});
