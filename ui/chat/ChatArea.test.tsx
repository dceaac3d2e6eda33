// The chat area in jsdom on the real store, with an in-memory connection and host cache: paging
// from the cache while offline, message actions and menus, and the composer's rules.
import { act, fireEvent, render, screen, type RenderResult } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  addId,
  clearConnectionRegistries,
  deletedMessageIds,
  keepOwnDeleted,
  loadedChannels,
  purgedMessageIds,
} from '../core/messageRegistries';
import { applyGlobalRoomUpdate } from '../core/messageEvents';
import { buildStatusConfig, type RoomMessage } from '../core/records';
import { appStore } from '../core/store';
import { MAX_MARKS_PER_CHARACTER } from '../core/userText';
import { createFakeCache, type FakeCache } from '../core/testing/fakeCache';
import { installFakeHost, type FakeHost } from '../core/testing/fakeHost';
import { MarkdownRenderer } from '../render';
import ChatArea, { type ChatAreaProps } from './ChatArea';
import { INITIAL_RENDERED, PAGE_STEP, PAGING_COOLDOWN_MS } from './MessageList';
import { MAX_WINDOW } from './messageWindow';

type Ack = (answer?: unknown) => void;

const server = vi.hoisted(() => ({
  mended: false,
  sent: [] as { event: string; payload: Record<string, unknown>; ack?: (a?: unknown) => void }[],
  answers: {} as Record<string, (payload: Record<string, unknown>) => unknown>,
}));

vi.mock('../core/socket', () => {
  const socket = {
    connected: true,
    on: () => socket,
    off: () => socket,
    emit: (event: string, payload: Record<string, unknown>, ack?: Ack) => {
      server.sent.push({ event, payload, ack });
      const answer = server.answers[event];
      if (ack && answer) queueMicrotask(() => ack(answer(payload)));
      return socket;
    },
  };
  return {
    socket,
    emitWithAck: (event: string, payload: Record<string, unknown>) =>
      new Promise((resolve) => socket.emit(event, payload, resolve)),
    requestWithAck: (event: string, payload: Record<string, unknown>) =>
      new Promise((resolve) =>
        socket.emit(event, payload, (answer) => resolve({ interrupted: false, answer })),
      ),
  };
});

vi.mock('../render', async (original) => {
  const real = await original<typeof import('../render')>();
  return {
    ...real,
    // A message text that breaks its renderer, to see the list's error boundary at work.
    MessageText: (props: { text: string }) => {
      if (props.text === 'breaks the renderer' && !server.mended) throw new Error('bad markup');
      return createElement(real.MessageText, props as Parameters<typeof real.MessageText>[0]);
    },
  };
});

const CHANNEL = '000000000000000001';
let cache: FakeCache;
let host: FakeHost;
let initial: ReturnType<typeof appStore.getState>;
let seq = 1n << 60n;
const nextId = () => String((seq += 1n << 16n));

const msg = (fields: Partial<RoomMessage> = {}): RoomMessage => ({
  id: nextId(),
  author: 'bob',
  text: 'hello',
  channel: CHANNEL,
  type: 'text',
  status: 1,
  ...fields,
});

const sentOf = (event: string) => server.sent.filter((e) => e.event === event);

beforeEach(() => {
  initial ??= appStore.getState();
  server.sent = [];
  server.answers = {};
  cache = createFakeCache();
  host = installFakeHost(cache.handlers);
  clearConnectionRegistries();
  purgedMessageIds.clear();
  loadedChannels.clear();
  const s = appStore.getState();
  s.setUsername('alice');
  s.setActiveChannel(CHANNEL);
});

afterEach(() => {
  appStore.setState(initial, true);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function mount(overrides: Partial<ChatAreaProps> = {}): RenderResult {
  const props: ChatAreaProps = {
    isCurrentGuildAccessible: true,
    isChatBlackout: false,
    sessionVisitedChannels: new Set(),
    setExternalLinkToOpen: vi.fn(),
    handleOpenLightbox: vi.fn(),
    setUserContextMenu: vi.fn(),
    statusConfig: buildStatusConfig((k) => k),
    setFriendToRemove: vi.fn(),
    handleDmChannelSwitch: vi.fn(),
    fetchDriveQuota: vi.fn(),
    animateChatGifs: true,
    requestDownload: vi.fn(),
    isAutocorrectEnabled: false,
    setIsAutocorrectEnabled: vi.fn(),
    firstUnreadMessageId: null,
    activeContextUsername: null,
    ...overrides,
  };
  return render(<ChatArea {...props} />);
}

const items = (view: RenderResult) =>
  [...view.container.querySelectorAll('.message')].map((e) => e.getAttribute('data-id'));
const input = (view: RenderResult) =>
  view.container.querySelector<HTMLTextAreaElement>('.chat-input-area textarea')!;
const stored = (id: RoomMessage['id']) =>
  appStore.getState().messages.find((m) => String(m.id) === String(id));

/** Animation frames pass (under fake timers). */
async function frames(n: number) {
  for (let i = 0; i < n; i += 1) await act(async () => vi.advanceTimersToNextFrame());
}

/** The list's sentinel came into view: the older one, or `selector`'s. */
function reachTop(selector = '.loading-older-sentinel') {
  const observers = (
    globalThis.IntersectionObserver as unknown as {
      observers: { callback: IntersectionObserverCallback; observed: Element[] }[];
    }
  ).observers;
  const watching = observers.filter((o) => o.observed.some((e) => e.matches(selector)));
  act(() =>
    watching
      .at(-1)
      ?.callback(
        [{ isIntersecting: true } as IntersectionObserverEntry],
        {} as IntersectionObserver,
      ),
  );
  return watching.length > 0;
}

describe('older pages while the connection is down', () => {
  test('pages come from the cache, an own deleted row shows its kept text, the end shows the beginning', async () => {
    const older = [msg({ text: 'old 1' }), msg({ author: 'alice', text: '', status: 0 })];
    keepOwnDeleted({ ...older[1], text: 'kept text' });
    for (const m of older) {
      cache.put({
        id: String(m.id),
        account_owner: 'alice',
        channel: CHANNEL,
        author: m.author,
        text: m.text,
        status: m.status === 0 ? 0 : 1,
      });
    }
    // The cache keeps deleted rows only as placeholders; this one is the user's own.
    cache.rows.get(`alice\u0000${older[1].id}`)!.status = 0;
    const shown = [msg({ text: 'newest' })];
    act(() => {
      appStore.getState().setIsConnected(false);
      appStore.getState().setMessages(shown);
    });
    const view = mount();
    reachTop();
    await vi.waitFor(() => expect(items(view)).toHaveLength(3));
    const call = host.calls.find((c) => c.command === 'get_messages')!;
    expect(call.args).toEqual({
      channel: CHANNEL,
      accountOwner: 'alice',
      limit: 25,
      beforeId: shown[0].id,
    });
    expect(stored(older[1].id)).toMatchObject({ text: 'kept text', pending: false });
    // The next step comes once the paging cooldown is over.
    const pages = () => host.calls.filter((c) => c.command === 'get_messages').length;
    await vi.waitFor(() => {
      if (pages() < 2) reachTop();
      expect(pages()).toBe(2);
    });
    await vi.waitFor(() =>
      expect(view.container.querySelector('.chat-beginning')?.textContent).toContain('Ogólny'),
    );
    expect(sentOf('fetch-messages-meta')).toEqual([]);
  });

  test('a direct conversation begins with the partner named as its header names him', async () => {
    const room = String(5n << 57n);
    act(() => {
      const s = appStore.getState();
      s.setIsConnected(false);
      s.setActiveGuildId('dm');
      s.setActiveChannel(room);
      s.setDmRooms({ [room]: { id: room, participants: ['alice', 'bob'] } });
      s.setAllUsers({ bob: { username: 'bob', nickname: 'Bobby Tables', status: 'online' } });
      s.setMessages([msg({ channel: room, text: 'cześć' })]);
    });
    const view = mount();
    reachTop();
    const beginning = () => view.container.querySelector('.chat-beginning')?.textContent ?? '';
    await vi.waitFor(() => expect(beginning()).toContain('Witaj na początku czatu z'));
    expect(beginning()).toContain('Bobby Tables');
    expect(beginning()).not.toMatch(/\bbob\b/);
    expect(view.container.querySelector('.chat-header')?.textContent).toContain('Bobby Tables');
  });
});

describe('a long history', () => {
  test('paging back and forth keeps at most a window of messages in the page', async () => {
    vi.useFakeTimers();
    server.answers['fetch-messages-meta'] = () => ({ meta: [] });
    const history = Array.from({ length: 240 }, (_, i) => msg({ text: `m${i}` }));
    const newest = history.at(-1)!;
    act(() => appStore.getState().setMessages(history));
    const view = mount();
    const drawnIds = () => items(view).map(String);
    const widest: number[] = [];
    const step = async (selector: string) => {
      await act(async () => vi.advanceTimersByTime(PAGING_COOLDOWN_MS));
      const seen = reachTop(selector);
      await frames(3);
      widest.push(items(view).length);
      return seen;
    };
    for (let n = 0; !drawnIds().includes(String(history[0].id)); n += 1) {
      expect(n).toBeLessThan(20);
      await step('.loading-older-sentinel');
    }
    await frames(2);
    expect(view.container.querySelector('.chat-beginning')).not.toBeNull();
    expect(drawnIds()).not.toContain(String(newest.id));
    for (let n = 0; await step('.loading-newer-sentinel'); n += 1) expect(n).toBeLessThan(20);
    expect(drawnIds()[0]).toBe(String(newest.id));
    expect(Math.max(...widest)).toBeLessThanOrEqual(MAX_WINDOW);
  });

  test('reading back loads a page ahead of the window, so the next step draws at once', async () => {
    const older = Array.from({ length: 300 }, (_, i) => msg({ text: `old ${i}` }));
    const newest = Array.from({ length: 50 }, (_, i) => msg({ text: `new ${i}` }));
    const byId = new Map(older.map((m) => [String(m.id), m]));
    server.answers['fetch-messages-meta'] = (p) => ({
      meta: older
        .filter((m) => BigInt(m.id) < BigInt(p.beforeId as string))
        .slice(-20)
        .reverse()
        .map((m) => ({ id: String(m.id), status: 1 })),
    });
    server.answers['fetch-messages-payload'] = (p) => ({
      messages: (p.ids as string[]).map((id) => byId.get(id)),
    });
    act(() => appStore.getState().setMessages(newest));
    const view = mount();
    const held = () => appStore.getState().messages.filter((m) => m.channel === CHANNEL).length;
    reachTop();
    // The window asks for 100 and a page more is in hand beyond it.
    await vi.waitFor(() => expect(items(view)).toHaveLength(INITIAL_RENDERED + PAGE_STEP));
    await vi.waitFor(() => expect(held()).toBeGreaterThan(INITIAL_RENDERED + 2 * PAGE_STEP));
  });

  test('an opened channel draws what fits on the screen first, the rest in the frames after', async () => {
    const other = Array.from({ length: 80 }, (_, i) => msg({ channel: 'c2', text: `o${i}` }));
    act(() => appStore.getState().setMessages([msg(), ...other]));
    const view = mount();
    act(() => appStore.getState().setActiveChannel('c2'));
    const first = items(view);
    expect(first.length).toBeLessThan(40);
    expect(first[0]).toBe(other[79].id);
    await vi.waitFor(() => expect(items(view)).toHaveLength(INITIAL_RENDERED));
  });

  test.each([
    ['a fraction of a pixel away from its newest message', 'what fits', -0.5],
    ['scrolled up', 'the whole window', -300],
  ])('a channel left %s opens drawing %s first', async (_, drawn, offset) => {
    vi.useFakeTimers();
    const other = Array.from({ length: 80 }, (_, i) => msg({ channel: 'c2', text: `o${i}` }));
    act(() => appStore.getState().setMessages([msg(), ...other]));
    const view = mount({ sessionVisitedChannels: new Set([CHANNEL]) });
    act(() => appStore.getState().setActiveChannel('c2'));
    await frames(6);
    await act(async () => vi.advanceTimersByTime(500));
    const list = view.container.querySelector<HTMLElement>('.chat-messages')!;
    list.scrollTop = offset;
    fireEvent.scroll(list);
    act(() => appStore.getState().setActiveChannel(CHANNEL));
    act(() => appStore.getState().setActiveChannel('c2'));
    if (drawn === 'what fits') expect(items(view).length).toBeLessThan(40);
    else expect(items(view)).toHaveLength(INITIAL_RENDERED);
  });

  test('news of more than a screenful draws what fits first, the rest once it stops', async () => {
    vi.useFakeTimers();
    const history = Array.from({ length: 100 }, (_, i) => msg({ text: `m${i}` }));
    act(() => appStore.getState().setMessages(history));
    const view = mount();
    await frames(4);
    expect(items(view)).toHaveLength(INITIAL_RENDERED);
    // A few new ones join as they are; a burst's pass brings many at once.
    const few = [msg({ text: 'one' }), msg({ text: 'two' })];
    act(() => appStore.getState().setMessages((l) => [...l, ...few]));
    expect(items(view)).toHaveLength(INITIAL_RENDERED);
    expect(items(view)[0]).toBe(few[1].id);
    const burst = Array.from({ length: 120 }, (_, i) => msg({ text: `b${i}` }));
    act(() => appStore.getState().setMessages((l) => [...l, ...burst.slice(0, 60)]));
    const first = items(view);
    expect(first.length).toBeLessThan(40);
    expect(first[0]).toBe(burst[59].id);
    // While it keeps coming, each pass draws what fits and nothing more.
    await frames(3);
    act(() => appStore.getState().setMessages((l) => [...l, ...burst.slice(60)]));
    await frames(3);
    expect(items(view)).toHaveLength(first.length);
    expect(items(view)[0]).toBe(burst[119].id);
    await act(async () => vi.advanceTimersByTime(200));
    await frames(4);
    expect(items(view)).toHaveLength(INITIAL_RENDERED);
    expect(items(view)[0]).toBe(burst[119].id);
  });

  test('stepping back to the newest messages is no news: the window stays drawn whole', async () => {
    vi.useFakeTimers();
    server.answers['fetch-messages-meta'] = () => ({ meta: [] });
    const history = Array.from({ length: 250 }, (_, i) => msg({ text: `m${i}` }));
    act(() => appStore.getState().setMessages(history));
    const view = mount();
    const step = async (selector: string) => {
      await act(async () => vi.advanceTimersByTime(PAGING_COOLDOWN_MS));
      reachTop(selector);
      await frames(3);
    };
    while (!items(view).includes(String(history[0].id))) await step('.loading-older-sentinel');
    const fewest: number[] = [];
    while (!items(view).includes(String(history[249].id))) {
      await act(async () => vi.advanceTimersByTime(PAGING_COOLDOWN_MS));
      reachTop('.loading-newer-sentinel');
      fewest.push(items(view).length);
      await frames(3);
    }
    expect(Math.min(...fewest)).toBeGreaterThan(INITIAL_RENDERED);
  });

  test('a page of older messages joins the top a slice a frame, nearest first', async () => {
    const history = Array.from({ length: 200 }, (_, i) => msg({ text: `m${i}` }));
    act(() => appStore.getState().setMessages(history));
    const view = mount();
    reachTop();
    const first = items(view);
    expect(first.length).toBeGreaterThan(INITIAL_RENDERED);
    expect(first.length).toBeLessThan(INITIAL_RENDERED + PAGE_STEP);
    expect(first.at(-1)).toBe(history[200 - first.length].id);
    // More is above meanwhile: no beginning of the channel is shown.
    expect(view.container.querySelector('.chat-beginning')).toBeNull();
    await vi.waitFor(() => expect(items(view)).toHaveLength(INITIAL_RENDERED + PAGE_STEP));
  });

  test('a sentinel that stays in view steps again when the cooldown is over', async () => {
    // The clock and the frames move only when told, so the report below comes in the cooldown.
    vi.useFakeTimers();
    const history = Array.from({ length: 200 }, (_, i) => msg({ text: `m${i}` }));
    act(() => appStore.getState().setMessages(history));
    const view = mount();
    reachTop();
    await frames(4);
    expect(items(view)).toHaveLength(INITIAL_RENDERED + PAGE_STEP);
    // The observer made for the longer list reports it in view during the cooldown, and no new
    // report comes while it stays there: the next step follows the cooldown.
    expect(reachTop()).toBe(true);
    expect(items(view)).toHaveLength(INITIAL_RENDERED + PAGE_STEP);
    await act(async () => vi.advanceTimersByTime(PAGING_COOLDOWN_MS));
    await frames(4);
    expect(items(view)).toHaveLength(INITIAL_RENDERED + 2 * PAGE_STEP);
  });

  test('steps while an older page never comes leave the list following new messages', async () => {
    // The server never answers the older page (it has stalled); the sentinel stays in view.
    vi.useFakeTimers();
    const few = Array.from({ length: 3 }, (_, i) => msg({ text: `m${i}` }));
    act(() => appStore.getState().setMessages(few));
    const view = mount();
    reachTop();
    for (let i = 0; i < 10; i += 1) {
      await frames(2);
      reachTop();
      await act(async () => vi.advanceTimersByTime(PAGING_COOLDOWN_MS));
    }
    expect(sentOf('fetch-messages-meta').length).toBeGreaterThan(0);
    const late = msg({ text: 'written meanwhile' });
    act(() => appStore.getState().setMessages([...few, late]));
    await frames(4);
    expect(items(view)[0]).toBe(late.id);
  });

  test('a jump to a reply target outside the drawn part draws it', () => {
    const history = Array.from({ length: 300 }, (_, i) => msg({ text: `m${i}` }));
    const reply = msg({ text: 'see above', replyTo: String(history[10].id) });
    act(() => appStore.getState().setMessages([...history, reply]));
    const view = mount();
    expect(items(view)).not.toContain(history[10].id);
    Element.prototype.scrollBy ??= () => {};
    fireEvent.click(view.container.querySelector('.reply-snippet-hover')!);
    expect(items(view)).toContain(history[10].id);
  });
});

describe('message actions', () => {
  function rightClick(view: RenderResult, id: RoomMessage['id']) {
    const el = view.container.querySelector(`.message[data-id="${id}"]`)!;
    fireEvent.contextMenu(el, { pageX: 10, pageY: 10 });
  }
  const menuLabels = () =>
    [...document.querySelectorAll('.message-context-menu .context-item span')].map(
      (e) => e.textContent,
    );

  test.each([
    ['an own text message', { author: 'alice' }, true, true, true],
    ["another user's message", {}, false, true, false],
    ['an own file without text', { author: 'alice', type: 'file', text: '' }, false, false, true],
  ])('the menu of %s', (_, fields, edit, copy, del) => {
    const m = msg(fields);
    act(() => appStore.getState().setMessages([m]));
    const view = mount();
    rightClick(view, m.id);
    const labels = menuLabels();
    expect(labels.includes('Edytuj')).toBe(edit);
    expect(labels.includes('Kopiuj wiadomość')).toBe(copy);
    expect(labels.includes('Usuń wiadomość')).toBe(del);
  });

  test.each(['Dodaj reakcje', 'Przekaż dalej', 'Kopiuj link z wiadomością', 'Zgłoś wiadomość'])(
    '%s only closes the menu',
    (label) => {
      const m = msg({ author: 'alice' });
      act(() => appStore.getState().setMessages([m]));
      const view = mount();
      rightClick(view, m.id);
      fireEvent.click(screen.getByText(label));
      expect(document.querySelector('.message-context-menu')).toBeNull();
      expect(server.sent).toEqual([]);
      expect(appStore.getState().messages).toEqual([m]);
    },
  );

  test('the pointer and the menu redraw no text; the action row follows the pointer', () => {
    const shown = [msg({ text: '**one**' }), msg({ text: '- [ ] two' }), msg({ text: 'three' })];
    act(() => appStore.getState().setMessages(shown));
    const view = mount();
    const parse = vi.spyOn(MarkdownRenderer.prototype, 'parse');
    for (const el of view.container.querySelectorAll('.message')) {
      fireEvent.mouseEnter(el);
      expect(el.querySelector('.message-actions .msg-action-btn')).not.toBeNull();
      fireEvent.mouseLeave(el);
      expect(el.querySelector('.message-actions')).toBeNull();
    }
    rightClick(view, shown[1].id);
    expect(menuLabels().length).toBeGreaterThan(0);
    expect(parse).not.toHaveBeenCalled();
  });

  test('delete asks first, Shift deletes at once; the author keeps seeing it until hidden', async () => {
    const [a, b] = [
      msg({ author: 'alice', text: 'first' }),
      msg({ author: 'alice', text: 'second' }),
    ];
    act(() => {
      appStore.getState().setMessages([a, b]);
      appStore.getState().setAllUsers({
        alice: { username: 'alice', nickname: 'Alicja', status: 'online' },
      });
    });
    const view = mount();
    rightClick(view, a.id);
    fireEvent.click(screen.getByText('Usuń wiadomość'));
    const dialog = document.querySelector('.delete-message-modal')!;
    expect(dialog.textContent).toContain('first');
    // The author as the list shows him: display name, and the letter when there is no picture.
    expect(dialog.querySelector('.delete-preview-author')?.textContent).toBe('Alicja');
    expect(dialog.querySelector('.delete-preview-avatar')?.textContent).toBe('A');
    fireEvent.click(dialog.querySelector('.modal-btn-primary')!);
    rightClick(view, b.id);
    fireEvent.click(screen.getByText('Usuń wiadomość'), { shiftKey: true });
    expect(document.querySelector('.delete-message-modal')).toBeNull();
    expect(sentOf('delete-message').map((e) => e.payload)).toEqual([
      { id: a.id, channel: CHANNEL },
      { id: b.id, channel: CHANNEL },
    ]);
    expect(view.container.querySelectorAll('.message.deleted-message')).toHaveLength(2);
    fireEvent.mouseEnter(view.container.querySelector(`.message[data-id="${a.id}"]`)!);
    const hide = view.container.querySelector(`.message[data-id="${a.id}"] .delete-action`)!;
    fireEvent.click(hide);
    expect(items(view)).toEqual([b.id]);
    expect(purgedMessageIds.has(a.id)).toBe(true);
  });

  test('an edit raises the status, shows the mark and tells the server', () => {
    const m = msg({ author: 'alice', text: 'draft', status: 2 });
    act(() => appStore.getState().setMessages([m]));
    const view = mount();
    fireEvent.mouseEnter(view.container.querySelector('.message')!);
    fireEvent.click(view.container.querySelector('.edit-action')!);
    const editor = view.container.querySelector<HTMLTextAreaElement>('.edit-message-input')!;
    fireEvent.change(editor, { target: { value: 'final ' } });
    fireEvent.keyDown(editor, { key: 'Enter' });
    expect(stored(m.id)).toMatchObject({ text: 'final ', status: 3 });
    expect(sentOf('edit-message')[0].payload).toEqual({
      id: m.id,
      channel: CHANNEL,
      newText: 'final ',
    });
    expect(view.container.querySelector('.message-time')!.textContent).toContain('(edytowano)');
  });

  test('names and file names others chose: no direction controls, isolated, bounded, told apart', () => {
    const marks = '\u0301'.repeat(5000);
    appStore.getState().setAllUsers({
      alice: { username: 'alice', nickname: 'Alice Nowak', status: 'online' },
      bob: { username: 'bob', nickname: 'Alice Nowak', status: 'online' },
      eve: { username: 'eve', nickname: 'eve\u202Eecila', status: 'online' },
      zed: { username: 'zed', nickname: `abc${marks}`, status: 'online' },
    });
    const file = msg({
      author: 'eve',
      type: 'file',
      text: '',
      fileData: {
        name: 'line1\nline2\u202Etxt.exe',
        size: 12345,
        hash: 'h',
        link: 'https://x.example/f',
      } as never,
    });
    act(() =>
      appStore
        .getState()
        .setMessages([
          msg({ author: 'alice' }),
          msg({ author: 'bob' }),
          file,
          msg({ author: 'zed' }),
        ]),
    );
    const view = mount();
    const authors = [...view.container.querySelectorAll('.message-author')].map((a) => [
      ...a.querySelectorAll('bdi'),
    ]);
    // The list draws the newest first.
    expect(authors.reverse().map((a) => a.map((bdi) => bdi.textContent))).toEqual([
      ['Alice Nowak', '@alice'],
      ['Alice Nowak', '@bob'],
      ['eveecila'],
      [`abc${'\u0301'.repeat(MAX_MARKS_PER_CHARACTER)}`],
    ]);
    const box = view.container.querySelector('.file-box')!;
    expect(box.querySelector('bdi')!.textContent).toBe('line1 line2txt.exe');
    expect(box.textContent).toContain('line1 line2txt.exe (12 KB)');
  });

  test.each([
    // [bob's nickname, alice's author line, bob's author line]
    ['Bob', ['Alice Nowak'], ['Bob']],
    ['\u0410lice Nowak', ['Alice Nowak', '@alice'], ['\u0410lice Nowak', '@bob']],
    ['Alice N\u03BFwak', ['Alice Nowak', '@alice'], ['Alice N\u03BFwak', '@bob']],
    ['\u0430lice', ['Alice Nowak'], ['\u0430lice', '@bob']],
  ])(
    'the own author line beside bob as %j: a user name shows only beside a look-alike',
    (nickname, own, bobs) => {
      // The directory as the server sends it: the own entry is kept also under the own id.
      act(() => appStore.getState().setMyId('4611686018427387904'));
      applyGlobalRoomUpdate(
        {
          users: {
            alice: { username: 'alice', nickname: 'Alice Nowak', status: 'online' },
            bob: { username: 'bob', nickname, status: 'online' },
          },
        },
        { store: appStore },
      );
      act(() =>
        appStore.getState().setMessages([msg({ author: 'alice' }), msg({ author: 'bob' })]),
      );
      const view = mount();
      const authors = [...view.container.querySelectorAll('.message-author')].map((a) =>
        [...a.querySelectorAll('bdi')].map((bdi) => bdi.textContent),
      );
      expect(authors.reverse()).toEqual([own, bobs]);
    },
  );

  test('another user’s file link opens only as a web address', () => {
    const file = (link: string) =>
      msg({
        type: 'file',
        text: '',
        fileData: { name: 'a.bin', size: 1536, hash: 'h', link } as never,
      });
    const hostile = [
      file('javascript:alert(1)'),
      file('data:text/html,x'),
      file('https://x.example/f'),
    ];
    act(() => appStore.getState().setMessages(hostile));
    const view = mount();
    const hrefs = [...view.container.querySelectorAll('a.download-btn')].map((a) =>
      a.getAttribute('href'),
    );
    expect(hrefs).toEqual(['https://x.example/f']);
    expect(view.container.textContent).toContain('a.bin (2 KB)');
  });

  test('a missing reply target is asked for once and shown; an unknown one reads as unavailable', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const elsewhere = msg({ channel: 'other', text: 'target text' });
    server.answers['fetch-messages-payload'] = (p) => ({
      messages: (p.ids as string[]).includes(elsewhere.id as string) ? [elsewhere] : [],
    });
    const replies = [
      msg({ replyTo: elsewhere.id as string }),
      msg({ replyTo: elsewhere.id as string }),
      msg({ replyTo: '123' }),
    ];
    act(() => appStore.getState().setMessages(replies));
    const view = mount();
    await vi.waitFor(() => expect(view.container.textContent).toContain('target text'));
    expect(sentOf('fetch-messages-payload').map((e) => e.payload.ids)).toEqual([
      [elsewhere.id, '123'],
    ]);
    expect(items(view)).not.toContain(elsewhere.id);
    expect(cache.rows.get(`alice\u0000${elsewhere.id}`)?.channel).toBe('other');
    expect(view.container.textContent).toContain('Wczytywanie...');
    await act(() => vi.advanceTimersByTimeAsync(1500));
    // Nothing says it was deleted: the reader may only lack access to it.
    expect(view.container.textContent).toContain('Wiadomość niedostępna');
    expect(view.container.textContent).not.toContain('Wiadomość usunięta');
  });

  test('deleting a copy the server never took removes it, and the server hears nothing', () => {
    const copy = msg({ id: 1700000000000, author: 'alice', text: 'never taken', failed: true });
    act(() => appStore.getState().setMessages([msg(), copy]));
    const view = mount();
    rightClick(view, copy.id);
    fireEvent.click(screen.getByText('Usuń wiadomość'));
    fireEvent.click(document.querySelector('.delete-message-modal .modal-btn-primary')!);
    expect(stored(copy.id)).toBeUndefined();
    expect(view.container.textContent).not.toContain('never taken');
    expect(sentOf('delete-message')).toEqual([]);
  });

  test('a reply target deleted meanwhile: the strip says so without its text; Enter replies to nothing', () => {
    const target = msg({ text: 'DEL3-target tajny plan' });
    act(() => appStore.getState().setMessages([target]));
    const view = mount();
    rightClick(view, target.id);
    fireEvent.click(screen.getByText('Odpowiedz'));
    const strip = () => view.container.querySelector('.reply-strip')!.textContent;
    expect(strip()).toContain('DEL3-target tajny plan');

    act(() => {
      addId(deletedMessageIds, target.id);
      appStore.getState().setMessages([{ ...target, status: 0 }]);
    });
    expect(strip()).toContain('Wiadomość usunięta');
    expect(strip()).not.toContain('tajny plan');
    fireEvent.change(input(view), { target: { value: 'ok', selectionStart: 2 } });
    fireEvent.keyDown(input(view), { key: 'Enter' });
    expect(sentOf('chat-message')).toHaveLength(1);
    expect(sentOf('chat-message')[0].payload).not.toHaveProperty('replyTo');
    expect(view.container.querySelector('.reply-strip')).toBeNull();
  });

  test('a reply to a message deleted in this connection reads as deleted at once', () => {
    addId(deletedMessageIds, '77');
    act(() => appStore.getState().setMessages([msg({ replyTo: '77' })]));
    const view = mount();
    expect(view.container.textContent).toContain('Wiadomość usunięta');
  });
});

describe('composer', () => {
  const type = (view: RenderResult, value: string) =>
    fireEvent.change(input(view), { target: { value, selectionStart: value.length } });

  test('drafts follow the channel and survive a new chat area', () => {
    const view = mount();
    type(view, 'unsent words');
    act(() => appStore.getState().setActiveChannel('other'));
    expect(input(view).value).toBe('');
    act(() => appStore.getState().setActiveChannel(CHANNEL));
    expect(input(view).value).toBe('unsent words');
    view.unmount();
    expect(input(mount()).value).toBe('unsent words');
  });

  test('Enter waits for the correction; a second Enter meanwhile sends nothing', async () => {
    let answer: (value: string) => void = () => {};
    installFakeHost({
      ...cache.handlers,
      check_autocorrect: () => new Promise((resolve) => (answer = resolve)),
    });
    const view = mount({ isAutocorrectEnabled: true });
    type(view, 'to samochud');
    fireEvent.keyDown(input(view), { key: 'Enter' });
    fireEvent.keyDown(input(view), { key: 'Enter' });
    await act(async () => answer('samochód'));
    await vi.waitFor(() => expect(sentOf('chat-message')).toHaveLength(1));
    expect(sentOf('chat-message')[0].payload.text).toBe('to samochód.');
  });

  test('a late correction leaves a word the user changed meanwhile alone', async () => {
    const answers: ((value: string | null) => void)[] = [];
    installFakeHost({ check_autocorrect: () => new Promise((resolve) => answers.push(resolve)) });
    const view = mount({ isAutocorrectEnabled: true });
    type(view, 'samochud ');
    type(view, 'samochody ');
    expect(answers).toHaveLength(2);
    await act(async () => answers[0]('samochód'));
    await act(async () => answers[1](null));
    expect(input(view).value).toBe('samochody ');
  });

  test('Shift+Enter on a quoted line continues the quote', () => {
    const view = mount();
    type(view, '  >  word');
    fireEvent.keyDown(input(view), { key: 'Enter', shiftKey: true });
    expect(input(view).value).toBe('  >  word\n  > ');
  });

  test('a web address pasted over a selection becomes a link', () => {
    const view = mount();
    type(view, 'see docs');
    input(view).setSelectionRange(4, 8);
    fireEvent.paste(input(view), { clipboardData: { getData: () => 'https://x.example' } });
    expect(input(view).value).toBe('see [docs](https://x.example)');
  });

  test('the menu of a text field: suggestions replace the word, formats wrap the selection', async () => {
    installFakeHost({
      get_spell_suggestions: () => ({ is_valid: false, suggestions: ['samochód', 'samochody'] }),
    });
    const setAutocorrect = vi.fn();
    const view = mount({ isAutocorrectEnabled: true, setIsAutocorrectEnabled: setAutocorrect });
    type(view, 'ten samochud jedzie');
    input(view).setSelectionRange(6, 6);
    fireEvent.contextMenu(input(view));
    await screen.findByText('samochód');
    fireEvent.click(screen.getByText('Autokorekta', { exact: false }));
    expect(setAutocorrect).toHaveBeenCalledWith(false);
    expect(document.querySelector('.composer-context-menu')).not.toBeNull();
    fireEvent.click(screen.getByText('samochód'));
    expect(input(view).value).toBe('ten samochód jedzie');
    input(view).setSelectionRange(4, 12);
    fireEvent.contextMenu(input(view));
    await screen.findByText('Pogrubienie');
    fireEvent.click(screen.getByText('Pogrubienie'));
    expect(input(view).value).toBe('ten **samochód** jedzie');
  });

  test.each([
    [
      'a web address over a selection becomes a link',
      4,
      8,
      'https://x.example',
      'see [docs](https://x.example)',
    ],
    ['other text replaces the selection', 4, 8, 'notes', 'see notes'],
    ['without a selection it goes in at the caret', 3, 3, '!', 'see! docs'],
  ])('Paste from the menu: %s', async (_, start, end, clip, expected) => {
    installFakeHost({ 'plugin:clipboard-manager|read_text': () => clip });
    const view = mount();
    type(view, 'see docs');
    input(view).setSelectionRange(start, end);
    fireEvent.contextMenu(input(view));
    fireEvent.click(await screen.findByText('Wklej'));
    await vi.waitFor(() => expect(input(view).value).toBe(expected));
  });

  test('a clipboard that cannot be read changes nothing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeHost({});
    const view = mount();
    type(view, 'kept');
    fireEvent.contextMenu(input(view));
    fireEvent.click(await screen.findByText('Wklej'));
    await vi.waitFor(() =>
      expect(logged).toHaveBeenCalledWith('Clipboard error:', expect.anything()),
    );
    expect(input(view).value).toBe('kept');
  });

  test('the timestamp picker and the emoji panel append, and the composer takes the focus back', () => {
    const view = mount();
    type(view, 'meet at');
    const [timestamp, emoji] = view.container.querySelectorAll<HTMLElement>(
      '.input-extra-icons .input-icon',
    );
    const focusedAtEnd = () => {
      expect(document.activeElement).toBe(input(view));
      expect(input(view).selectionStart).toBe(input(view).value.length);
    };
    timestamp.focus();
    input(view).setSelectionRange(0, 0);
    fireEvent.click(timestamp);
    screen.getByText('Wstaw').focus();
    fireEvent.click(screen.getByText('Wstaw'));
    expect(input(view).value).toMatch(/^meet at <t:\d+:f>$/);
    expect(document.querySelector('.ts-modal')).toBeNull();
    focusedAtEnd();
    emoji.focus();
    input(view).setSelectionRange(0, 0);
    fireEvent.click(emoji);
    fireEvent.click(document.querySelectorAll('.emoji-panel > *')[2]);
    expect(input(view).value.endsWith('🥰')).toBe(true);
    expect(document.querySelector('.emoji-panel')).toBeNull();
    focusedAtEnd();
  });
});

test('a message that breaks its renderer shows the error box; retry draws the list again', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  act(() =>
    appStore.getState().setMessages([msg({ text: 'fine' }), msg({ text: 'breaks the renderer' })]),
  );
  const view = mount();
  const box = view.container.querySelector('.chat-error-box')!;
  expect(box.textContent).toContain('bad markup');
  expect(view.container.querySelector('.chat-input-area textarea')).not.toBeNull();
  server.mended = true;
  fireEvent.click(box.querySelector('button')!);
  expect(items(view)).toHaveLength(2);
  server.mended = false;
});
