// The chat area on the real store with synthetic history, built only for bench/chat_render.mjs
// as one script, which the benchmark loads into the program's page and into Chromium's, over
// what they show. React's devtools hook (set before the script, see index.html) reports each
// commit; the page counts the message items that rendered in it by their props objects.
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
import { MarkdownRenderer } from '../../ui/render';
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
    __observed?: Map<Element, IntersectionObserverCallback>;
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

// Each text parsed is counted, to show what the pointer passing over messages costs.
let parses = 0;
const parse = MarkdownRenderer.prototype.parse;
MarkdownRenderer.prototype.parse = function (this: MarkdownRenderer, text: string) {
  parses += 1;
  return parse.call(this, text);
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

const frame = () => new Promise((r) => requestAnimationFrame(r));

/**
 * Answers the time from `act` to the animation frame after the one that drew its first commit,
 * and the message items rendered meanwhile.
 */
async function measure(act: () => void): Promise<{ ms: number; items: number }> {
  commits = [];
  const start = performance.now();
  act();
  for (let i = 0; i < 200 && commits.length === 0; i += 1) {
    await new Promise((r) => setTimeout(r, 0));
  }
  await frame();
  await frame();
  const items = commits.reduce((n, c) => n + c.items, 0);
  return { ms: performance.now() - start, items };
}

const s = () => appStore.getState();

window.bench = {
  /** Starts counting drawn items and parsed texts; `counted` answers both. */
  countFrom: () => {
    commits = [];
    parses = 0;
  },
  counted: () => ({ items: commits.reduce((n, c) => n + c.items, 0), parses }),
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
    const area = container.querySelector<HTMLTextAreaElement>('.chat-input-area textarea')!;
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
  drawn: () => container.querySelectorAll('.chat-messages .message').length,
  /** One paging step, as when the sentinel comes into view. */
  pageStep: () =>
    measure(() => {
      const sentinel = container.querySelector('.loading-older-sentinel');
      const report = sentinel && window.__observed?.get(sentinel);
      report?.([{ isIntersecting: true } as IntersectionObserverEntry], {} as never);
    }),
  /** Switches through the channels `times` times. */
  switchChannels: async (channels: number, times: number, prefix = 'c') => {
    for (let i = 0; i < times; i += 1)
      await measure(() => s().setActiveChannel(`${prefix}${i % channels}`));
  },
  /** The drawn message `i` (newest first) brought into view; answers where the pointer goes. */
  pointAt: (i: number) => {
    const m = container.querySelectorAll('.chat-messages .message')[i];
    m.scrollIntoView({ block: 'nearest' });
    const r = m.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + Math.min(r.height / 2, 20) };
  },
};

// Over whatever the page shows (the program's own page, when loaded into it).
const container = document.createElement('div');
container.id = 'bench-chat';
container.style.cssText = 'position: fixed; inset: 0; z-index: 10000; display: flex';
document.body.append(container);
s().setUsername('alice');
createRoot(container).render(<Bench />);
