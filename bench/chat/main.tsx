// The chat area on the real store with synthetic history, built only for bench/chat_render.mjs.
// React's devtools hook (set by the page before React loads) reports each commit; the page
// counts the message items that rendered in it by their props objects.
import { createRoot } from 'react-dom/client';
import '../../ui/resources/styles.css';
import '../../ui/resources/i18n';
import { ChatArea } from '../../ui/chat';
import MessageItem from '../../ui/chat/MessageItem';
import { applyCreate } from '../../ui/core/messageEvents';
import { mergeBatch } from '../../ui/core/messageMerge';
import { loadedChannels } from '../../ui/core/messageRegistries';
import { buildStatusConfig, type RoomMessage } from '../../ui/core/records';
import type { ChatSocket } from '../../ui/core/socket';
import { appStore } from '../../ui/core/store';
import i18n from '../../ui/resources/i18n';

interface Fiber {
  type: unknown;
  key: string | null;
  child: Fiber | null;
  sibling: Fiber | null;
  return: Fiber | null;
  memoizedProps: unknown;
}

declare global {
  interface Window {
    __onCommit?: (root: { current: Fiber }) => void;
    __sentinel?: IntersectionObserverCallback;
    bench: Record<string, (...args: never[]) => unknown>;
  }
}

const itemView = (MessageItem as unknown as { type: unknown }).type;
const seenProps = new Map<string, unknown>();
let commits: { at: number; items: number }[] = [];

window.__onCommit = (root) => {
  const at = performance.now();
  let items = 0;
  const stack: Fiber[] = [root.current];
  while (stack.length) {
    const f = stack.pop()!;
    if (f.type === itemView) {
      const key = f.return?.return?.key ?? '';
      if (seenProps.get(key) !== f.memoizedProps) items += 1;
      seenProps.set(key, f.memoizedProps);
    }
    if (f.sibling) stack.push(f.sibling);
    if (f.child) stack.push(f.child);
  }
  commits.push({ at, items });
};

const nothing = () => {};
let id = 1n << 60n;
const nextId = () => String((id += 1n << 16n));
const socket = { emit: nothing, on: nothing, off: nothing } as unknown as ChatSocket;

function message(channel: string, i: number): RoomMessage {
  return {
    id: nextId(),
    author: i % 3 ? 'bob' : 'alice',
    text: `Wiadomość numer ${i} w kanale ${channel}, z odrobiną tekstu, by miała wysokość.`,
    channel,
    type: 'text',
    status: 1,
    timestamp: String(Date.now()),
  };
}

const visited = new Set<string>();

function Bench() {
  return (
    <div className="app-root">
      <div className="app-container">
        <ChatArea
          isCurrentGuildAccessible
          isChatBlackout={false}
          sessionVisitedChannels={visited}
          setExternalLinkToOpen={nothing}
          handleOpenLightbox={nothing}
          setUserContextMenu={nothing}
          statusConfig={buildStatusConfig(i18n.t)}
          setFriendToRemove={nothing}
          handleDmChannelSwitch={nothing}
          fetchDriveQuota={nothing}
          animateChatGifs
          requestDownload={nothing}
          isAutocorrectEnabled={false}
          setIsAutocorrectEnabled={nothing}
          firstUnreadMessageId={null}
          activeContextUsername={null}
        />
      </div>
    </div>
  );
}

/** Waits for the next commit after `act` and answers its time and rendered items. */
async function measure(act: () => void): Promise<{ ms: number; items: number }> {
  commits = [];
  const start = performance.now();
  act();
  for (let i = 0; i < 200 && commits.length === 0; i += 1) {
    await new Promise((r) => setTimeout(r, 0));
  }
  const items = commits.reduce((n, c) => n + c.items, 0);
  return { ms: (commits.at(-1)?.at ?? performance.now()) - start, items };
}

const s = () => appStore.getState();

window.bench = {
  seed: (channels: number, perChannel: number, prefix = 'c') => {
    const all: RoomMessage[] = [];
    for (let c = 0; c < channels; c += 1) {
      const channel = `${prefix}${c}`;
      loadedChannels.add(channel);
      for (let i = 0; i < perChannel; i += 1) all.push(message(channel, i));
    }
    s().setMessages(all);
    return all.length;
  },
  open: (channel: string) => measure(() => s().setActiveChannel(channel)),
  incoming: (channel: string) =>
    measure(() => applyCreate(message(channel, 0), { socket, store: appStore, username: 'alice' })),
  keystroke: () => {
    const area = document.querySelector<HTMLTextAreaElement>('.chat-input-area textarea')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
    return measure(() => {
      setter.call(area, `${area.value}a`);
      area.dispatchEvent(new Event('input', { bubbles: true }));
    });
  },
  mergeInto: (size: number, incoming: number, runs: number) => {
    const store = Array.from({ length: size }, (_, i) => message(`c${i % 10}`, i));
    const times: number[] = [];
    for (let r = 0; r < runs; r += 1) {
      const batch = Array.from({ length: incoming }, (_, i) => message('c0', i));
      const copy = store.slice();
      const start = performance.now();
      mergeBatch(copy, batch);
      times.push(performance.now() - start);
    }
    return times;
  },
  drawn: () => document.querySelectorAll('.chat-messages .message').length,
  /** One paging step, as when the sentinel comes into view. */
  pageStep: () =>
    measure(() =>
      window.__sentinel?.([{ isIntersecting: true } as IntersectionObserverEntry], {} as never),
    ),
  /** Switches through the channels `times` times. */
  switchChannels: async (channels: number, times: number) => {
    for (let i = 0; i < times; i += 1)
      await measure(() => s().setActiveChannel(`c${i % channels}`));
  },
};

s().setUsername('alice');
createRoot(document.getElementById('root')!).render(<Bench />);
