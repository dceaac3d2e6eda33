import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { appStore } from '../core/store';
import { installFakeHost } from '../core/testing/fakeHost';
import i18n from '../resources/i18n';
import { MarkdownRenderer } from './MarkdownRenderer';
import { SCANNED_PATTERNS, SCANNERS } from './markdownRules';
import { MessageText } from './MessageText';
import { canonicalHtml } from './testing/canonicalHtml';
import { dialectCases, NOW } from './testing/dialectCases';
import { hostileFixtures, invariantProblems } from './testing/hostileFixtures';
import { bringNearScreen } from './testing/nearScreen';
import { DialectCaseView, directoryOf } from './testing/renderDialectCase';

// Invite cards ask the chat server; here nobody answers.
vi.mock('../core/socket', () => ({ socket: { on() {}, off() {}, emit() {} } }));

const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'UTC';
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(cleanup);
afterAll(async () => {
  vi.useRealTimers();
  process.env.TZ = zone;
  await i18n.changeLanguage('pl');
});

describe('the dialect table', () => {
  test.each(dialectCases)('$name', async (testCase) => {
    await i18n.changeLanguage(testCase.language ?? 'pl');
    const { container } = render(<DialectCaseView testCase={testCase} />);
    expect(canonicalHtml(container.firstElementChild as Element)).toBe(testCase.html);
  });
});

describe('hostile texts', () => {
  const playerHosts = ['www.youtube.com', 'player.twitch.tv', 'www.tiktok.com', 'player.kick.com'];
  // The long texts of the slow families make thousands of elements, which jsdom builds slowly;
  // the end-to-end checks run them in Chromium and in the program's engine.
  test.each(hostileFixtures.filter((f) => !f.long))('$name keeps every invariant', (fixture) => {
    const { container, unmount } = render(<MessageText text={fixture.text} />);
    expect(invariantProblems(container, fixture, playerHosts)).toEqual([]);
    unmount();
  });
});

/** Random texts over the characters the scanned patterns care about. */
function randomTexts(alphabet: string | string[], count: number, seed = 7): string[] {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2147483648);
  return Array.from({ length: count }, () =>
    Array.from({ length: next() % 24 }, () => alphabet[next() % alphabet.length]).join(''),
  );
}

describe('the scanners find exactly what their patterns find', () => {
  const alphabets = {
    coloredText: '#a:b\n_-0 ',
    timestamp: '<t:1>a\n ',
    link: '[]()a \n',
    mention: '@@a_9 é-\n',
    // Whole code points, a combining mark after its letter, and a lone surrogate.
    hexPreview: [...'#aF0g_- é日٣𝒜', 'e\u0301', '\ud835'],
    channelLink: [...'#aZ0_- ó日٣²:𝒜', 'o\u0301', '\ud835'],
  };
  test.each(Object.keys(SCANNERS) as (keyof typeof SCANNERS)[])('%s', (name) => {
    for (const text of randomTexts(alphabets[name], 4000)) {
      const expected = [...text.matchAll(SCANNED_PATTERNS[name])].map((m) => [
        m.index,
        m.index + m[0].length,
      ]);
      const found = [...SCANNERS[name](text)].map((m) => [m.start, m.end]);
      expect(found, JSON.stringify(text)).toEqual(expected);
    }
  });
});

describe('interaction', () => {
  test('a link hands its parsed target to onUrlClick, for a middle click too', () => {
    const onUrlClick = vi.fn();
    const renderer = new MarkdownRenderer({ onUrlClick });
    const { getByText } = render(
      <div>
        {renderer.parse('[a](HTTPS://X.example/p?q=1) [b](javascript:alert(1)) https://y.example')}
      </div>,
    );
    const first = fireEvent.click(getByText('a'));
    expect(first).toBe(false); // the default navigation is suppressed
    fireEvent(
      getByText('https://y.example'),
      new MouseEvent('auxclick', { bubbles: true, button: 1 }),
    );
    expect(fireEvent.click(getByText('b'))).toBe(false);
    expect(onUrlClick.mock.calls).toEqual([['https://x.example/p?q=1'], ['https://y.example/']]);
  });

  test('without onUrlClick a link follows its own new-window target, an unsafe one nothing', () => {
    const renderer = new MarkdownRenderer();
    const { getByText } = render(
      <div>{renderer.parse('[a](https://x.example) [b](file:///x)')}</div>,
    );
    expect(fireEvent.click(getByText('a'))).toBe(true);
    expect(fireEvent.click(getByText('b'))).toBe(false);
  });

  test.each([
    { authorId: 'ala', currentUserId: 'ala', calls: [[6, true]] },
    { authorId: 'ala', currentUserId: 'bob', calls: [] },
    { authorId: undefined, currentUserId: undefined, calls: [[6, true]] },
    { authorId: 'ala', currentUserId: undefined, calls: [] },
  ])(
    'task boxes: author $authorId, reader $currentUserId',
    ({ authorId, currentUserId, calls }) => {
      const onTaskToggle = vi.fn();
      const renderer = new MarkdownRenderer({ authorId, currentUserId, onTaskToggle });
      const { container } = render(<div>{renderer.parse('intro\n- [ ] task')}</div>);
      const box = container.querySelector('input') as HTMLInputElement;
      fireEvent.click(box);
      expect(onTaskToggle.mock.calls).toEqual(calls);
      // The box keeps showing what the text says.
      expect(box.checked).toBe(false);
    },
  );

  test('mentions: a click and a right click for users, nothing for everyone', () => {
    const onMentionClick = vi.fn();
    const onMentionContextMenu = vi.fn();
    const renderer = new MarkdownRenderer({
      allUsers: directoryOf(['bob']),
      onMentionClick,
      onMentionContextMenu,
    });
    const { getByText } = render(<div>{renderer.parse('@bob @everyone')}</div>);
    fireEvent.click(getByText('@bob'));
    const menu = fireEvent.contextMenu(getByText('@bob'), { clientX: 5, clientY: 6 });
    fireEvent.click(getByText('@everyone'));
    expect(fireEvent.contextMenu(getByText('@everyone'))).toBe(true);
    expect(menu).toBe(false);
    expect(onMentionClick.mock.calls).toEqual([['bob']]);
    expect(onMentionContextMenu.mock.calls.map((c) => c[0])).toEqual(['bob']);
  });

  test('a spoiler reveals on the first click and stays revealed', () => {
    const renderer = new MarkdownRenderer();
    const { getByText } = render(<div>{renderer.parse('||secret||')}</div>);
    const spoiler = getByText('secret');
    expect(spoiler.className).toBe('spoiler-text');
    fireEvent.click(spoiler);
    fireEvent.click(spoiler);
    expect(spoiler.className).toBe('spoiler-text revealed');
  });

  test('channel links call onChannelClick with the name', () => {
    const onChannelClick = vi.fn();
    const renderer = new MarkdownRenderer({ onChannelClick });
    const { getByText } = render(<div>{renderer.parse('#general')}</div>);
    fireEvent.click(getByText('#general'));
    expect(onChannelClick).toHaveBeenCalledWith('general');
  });
});

describe('tokens', () => {
  test('placeholders, counters and task positions as the rules leave them', () => {
    const renderer = new MarkdownRenderer();
    renderer.parse('`a` x\n- [x] t\n<t:5:R> kolvane://join/99');
    expect([...renderer.tokens.entries()]).toEqual([
      ['\u0001KOLV_0\u0001', { type: 'code_inline', content: 'a' }],
      ['\u0001KOLV_1\u0001', { type: 'task_list', checked: true, content: 't', index: 11 }],
      ['\u0001KOLV_2\u0001', { type: 'timestamp', content: '5', timestamp: 5, format: 'R' }],
      ['\u0001KOLV_3\u0001', { type: 'invite_card', content: '99' }],
    ]);
    renderer.parse('');
    expect(renderer.tokens.size).toBe(0);
    expect(renderer.tokenCounter).toBe(0);
  });

  test('a language change draws timestamps again in the new language', () => {
    act(() => appStore.getState().setLanguage('pl'));
    const { container } = render(<MessageText text="<t:1700000000:D>" />);
    expect(container.textContent).toBe('14 listopada 2023');
    act(() => appStore.getState().setLanguage('en'));
    expect(container.textContent).toBe('November 14, 2023');
    act(() => appStore.getState().setLanguage('pl'));
  });
});

describe('embeds follow the links the reader sees', () => {
  /** The addresses whose preview a message text asks the host for, and its players' frames. */
  function embedsOf(text: string): { previews: unknown[]; frames: string[] } {
    const host = installFakeHost({ fetch_link_metadata: () => new Promise(() => {}) });
    const { container, unmount } = render(<MessageText text={text} />);
    bringNearScreen(container);
    const frames = [...container.querySelectorAll('iframe')].map((f) => f.src);
    unmount();
    host.uninstall();
    return { previews: host.calls.map((c) => c.args.url), frames };
  }
  const previewsAskedFor = (text: string) => embedsOf(text).previews;

  test.each([
    [
      '[etykieta](https://example.org) i https://a.example',
      ['https://example.org', 'https://a.example'],
    ],
    [
      'a https://x.example/a. b https://x.example/a! and https://y.example/b?',
      ['https://x.example/a', 'https://y.example/b'],
    ],
    ['`https://c.example` ```\nhttps://d.example\n``` code links nothing', []],
    [
      '> cytat https://q.example [l](https://l.example/p)\n- w punkcie https://b.example\nhttps://q.example',
      ['https://q.example', 'https://l.example/p'],
    ],
    [
      '[a](javascript:alert(1)) [m](mailto:a@b.c) [b](https://x.example/a b) [c]( https://c.example )',
      ['https://c.example'],
    ],
    [
      'https://kolvane.app/invite/1 https://www.kolvane.app/invite/2 kolvane://join/3 https://e.example',
      ['https://e.example'],
    ],
    // One "|" stays in an address; two end it.
    [
      'https://pipe.example/a|b https://pipe.example/c||d',
      ['https://pipe.example/a|b', 'https://pipe.example/c'],
    ],
  ])('%j', (text, expected) => {
    expect(previewsAskedFor(text)).toEqual(expected);
  });

  // Only what the reader sees outside every spoiler gets a player or a card.
  test.each([
    ['spoiler ||https://www.youtube.com/watch?v=abcdefghijk|| tu', [], []],
    ['||tajne https://youtu.be/abcdefghijk ||', [], []],
    ['||**[l](https://hidden.example/p)** https://hidden.example/q||', [], []],
    [
      '||https://open.example|| https://open.example ||https://youtu.be/abcdefghijk|| https://youtu.be/abcdefghijk',
      ['https://open.example'],
      ['https://www.youtube.com/embed/abcdefghijk?rel=0&modestbranding=1&autohide=1&showinfo=0'],
    ],
  ])('in a spoiler: %j', (text, previews, frames) => {
    expect(embedsOf(text)).toEqual({ previews, frames });
  });

  test('a message full of links embeds its first five; the rest stay plain links', () => {
    const pages = Array.from({ length: 30 }, (_, i) => `https://p${i}.example/`);
    const player = 'https://youtu.be/abcdefghijk';
    const text = [pages[0], pages[0], player, ...pages.slice(1)].join(' ');
    expect(embedsOf(text)).toEqual({
      previews: pages.slice(0, 4),
      frames: [
        'https://www.youtube.com/embed/abcdefghijk?rel=0&modestbranding=1&autohide=1&showinfo=0',
      ],
    });
    const { container } = render(<MessageText text={text} />);
    const links = [...container.querySelectorAll('.message-text a')].map((a) =>
      a.getAttribute('href'),
    );
    expect(links).toEqual([pages[0], pages[0], player, ...pages.slice(1)]);
  });
});
