// The host's message cache in memory, with the host's rules (one row per id and account, ids
// ordered as integers, status 0 deletes, the reconciliation's status updates and placeholders),
// for installFakeHost.
import type { ChatMessage, MessageMeta } from '../records';
import type { CommandHandler } from './fakeHost';

export interface FakeCache {
  rows: Map<string, ChatMessage>;
  handlers: Record<string, CommandHandler>;
  put(row: Partial<ChatMessage> & Pick<ChatMessage, 'id' | 'account_owner' | 'channel'>): void;
}

const key = (owner: string, id: string) => `${owner}\u0000${id}`;
const asInt = (id: string) => BigInt(/^\d+$/.test(id) ? id : '0');
const byId = (a: ChatMessage, b: ChatMessage) => (asInt(a.id) < asInt(b.id) ? -1 : 1);
// The host answers rows as they were when read, never the rows themselves.
const copy = (row: ChatMessage): ChatMessage => ({ ...row });

export function createFakeCache(): FakeCache {
  const rows = new Map<string, ChatMessage>();
  const put: FakeCache['put'] = (row) => {
    rows.set(key(row.account_owner, row.id), {
      author: '',
      text: '',
      avatar: null,
      msg_type: 'text',
      file_data: null,
      timestamp: null,
      status: 1,
      reply_to: null,
      ...row,
    });
  };
  const save = (row: ChatMessage) => {
    if (row.status === 0) rows.delete(key(row.account_owner, row.id));
    else rows.set(key(row.account_owner, row.id), { ...row });
  };
  const ofChannel = (channel: string, owner: string) =>
    [...rows.values()].filter((r) => r.channel === channel && r.account_owner === owner);

  const handlers: Record<string, CommandHandler> = {
    get_messages: (a) => {
      const before =
        a.beforeId === undefined || a.beforeId === null ? null : asInt(String(a.beforeId));
      const list = ofChannel(String(a.channel), String(a.accountOwner))
        .filter((r) => before === null || asInt(r.id) < before)
        .sort(byId);
      return list.slice(Math.max(0, list.length - Number(a.limit))).map(copy);
    },
    get_messages_by_ids: (a) =>
      (a.ids as string[]).flatMap((id) => {
        const row = rows.get(key(String(a.accountOwner), String(id)));
        return row && row.channel === a.channel ? [copy(row)] : [];
      }),
    get_all_last_messages: (a) => {
      const newest = new Map<string, ChatMessage>();
      for (const r of rows.values()) {
        if (r.account_owner !== a.accountOwner) continue;
        const seen = newest.get(r.channel);
        if (!seen || asInt(r.id) > asInt(seen.id)) newest.set(r.channel, r);
      }
      return [...newest.values()].map(copy);
    },
    save_message: (a) => {
      save({
        id: String(a.id),
        account_owner: String(a.accountOwner),
        author: String(a.author),
        text: String(a.text),
        channel: String(a.channel),
        avatar: (a.avatar as string) ?? null,
        msg_type: (a.msgType as string) ?? null,
        file_data: (a.fileData as string) ?? null,
        timestamp: (a.timestamp as string) ?? null,
        status: a.status === undefined ? null : Number(a.status),
        reply_to: (a.replyTo as string) ?? null,
      });
      return null;
    },
    save_messages_batch: (a) => {
      for (const row of a.messages as ChatMessage[]) save(row);
      return null;
    },
    sync_messages_sqlite: (a) => {
      const owner = String(a.accountOwner);
      const channel = String(a.channel);
      const missing: string[] = [];
      const edited: string[] = [];
      for (const m of a.meta as MessageMeta[]) {
        const row = rows.get(key(owner, String(m.id)));
        if (row && row.channel === channel) {
          if (m.status > (row.status ?? 1)) edited.push(String(m.id));
          row.status = m.status;
        } else if (m.status !== 0) {
          missing.push(String(m.id));
        } else {
          put({ id: String(m.id), account_owner: owner, channel, author: 'System', status: 0 });
        }
      }
      return { missing_ids: missing, edited_ids: edited };
    },
  };
  return { rows, handlers, put };
}
