// The message dialect as one table: input, options and the expected elements in canonical form
// (canonicalHtml.ts). Vitest runs it in jsdom and the end-to-end check in Chromium; both render
// at the fixed clock NOW in the UTC zone.

export const NOW = Date.UTC(2023, 10, 15, 0, 13, 20); // two hours after T below
const T = 1700000000; // 2023-11-14 22:13:20 UTC

export interface DialectCase {
  name: string;
  input: string;
  /** Names in the directory; without it mentions are never recognised. */
  users?: string[];
  language?: 'pl' | 'en';
  html: string;
}

const link = (href: string, text: string) =>
  `<a class="chat-link" href="${href}" target="_blank" rel="noopener noreferrer">${text}</a>`;
const stamp = (tooltip: string, text: string) =>
  `<span class="timestamp" data-tooltip="${tooltip}" data-position="top">${text}</span>`;
const code = (text: string) => `<code class="code-inline">${text}</code>`;
const channel = (name: string) => `<span class="channel-mention">#${name}</span>`;
const mention = (name: string) => `<span class="mention">@${name}</span>`;
const swatch = (hex: string, rgb: string) =>
  `<span class="hex-wrapper"><span class="hex-color-box" background="${rgb}"></span>${hex}</span>`;
const bullet = (html: string) =>
  `<div class="list-item unordered"><span>•</span><span>${html}</span></div>`;
const task = (checked: boolean, html: string) =>
  `<div class="task-item"><input type="checkbox"${checked ? ' checked' : ''}><span>${html}</span></div>`;
const block = (header: string, text: string) =>
  `<code-block header="${header}">${text}</code-block>`;
const INVITE = '<invite-card></invite-card>';

export const dialectCases: DialectCase[] = [
  // Inline markings, the earliest match first, nesting of different markers.
  {
    name: 'each inline marking',
    input: '**b** *i* ***bi*** ~~s~~ __u__ ||sp|| ==h==',
    html: '<strong>b</strong> <em>i</em> <strong><em>bi</em></strong> <s>s</s> <u>u</u> <span class="spoiler-text">sp</span> <mark>h</mark>',
  },
  {
    name: 'a bold span cannot hold its own marker: the italic span that starts earliest wins',
    input: '**a*b**',
    html: '*<em>a</em>b**',
  },
  {
    name: 'different markers nest',
    input: '**bold ~~struck ||hidden||~~ ==lit==**',
    html: '<strong>bold <s>struck <span class="spoiler-text">hidden</span></s> <mark>lit</mark></strong>',
  },
  { name: 'unclosed markers stay text', input: '** ~~ __ || ==', html: '** ~~ __ || ==' },
  {
    name: 'an underline cannot span a placeholder',
    input: '__`x`__',
    html: `__${code('x')}__`,
  },
  // Code.
  {
    name: 'a fenced block keeps everything as typed',
    input: '```js\nconst a = "**x**"; // @bob #abc\n```',
    users: ['bob'],
    html: block('Js', 'const a = "**x**"; // @bob #abc'),
  },
  {
    name: 'no language, "text" and "c#" blocks',
    input: '```\nplain\n```\n```text\nt\n```\n```c#\nvar x;\n```',
    html: `${block('', 'plain')}${block('', 't')}${block('C#', 'var x;')}`,
  },
  {
    name: 'a fence without a line feed after its language is no block',
    input: '```js code```',
    html: `\`\`${code('js code')}\`\``,
  },
  {
    name: 'inline code shows markers, mentions and colours as typed',
    input: '`**no** @bob #abc https://x.example`',
    users: ['bob'],
    html: code('**no** @bob #abc https://x.example'),
  },
  {
    name: 'inline code around a fenced block shows the block as written',
    input: 'a `x ```y\nz``` w` b',
    html: `a ${code('x ```y\nz``` w')} b`,
  },
  // Colours and channels.
  {
    name: 'coloured text by name, table, bare and written hexadecimal',
    input: '#red:a# #GREEN:b# #00ff00:c# ##ff0000:d# #notacolor:e#',
    html: '<span color="red">a</span> <span color="rgb(0, 255, 0)">b</span> <span color="rgb(0, 255, 0)">c</span> <span color="rgb(255, 0, 0)">d</span> <span>e</span>',
  },
  {
    name: 'coloured text holds code spans',
    input: '#purple:a `b` c#',
    html: `<span color="rgb(168, 85, 247)">a ${code('b')} c</span>`,
  },
  {
    name: 'three or six hexadecimal digits at a word boundary are a swatch, others a channel',
    input: '#abc #abcdef #abcd #abc1',
    html: `${swatch('#abc', 'rgb(170, 187, 204)')} ${swatch('#abcdef', 'rgb(171, 205, 239)')} ${channel('abcd')} ${channel('abc1')}`,
  },
  {
    name: 'channel names take letters and digits of any script; a colour needs no letter after it',
    input: '#Ogólny #dabóg #général #日本語 #kanał_1-2 #bad #badź #abcé1',
    html: `${channel('Ogólny')} ${channel('dabóg')} ${channel('général')} ${channel('日本語')} ${channel('kanał_1-2')} ${swatch('#bad', 'rgb(187, 170, 221)')} ${channel('badź')} ${channel('abcé1')}`,
  },
  {
    name: 'a channel link followed by ":" and a later "#" is coloured text',
    input: '#general: see #x',
    html: '<span> see </span>x',
  },
  // Headings, lists, tasks, rules and quotes.
  {
    name: 'one to three "#" begin a heading, four do not',
    input: '# H1\n## H2\n### H3\n#### H4',
    html: '<h1>H1</h1><h2>H2</h2><h3>H3</h3>#### H4',
  },
  { name: 'a line of only "#" heads the next line', input: '#\nTitle', html: '<h1>Title</h1>' },
  {
    name: 'headings show code and channels but not later rules',
    input: '# Hi `c` #chan @bob https://x.example',
    users: ['bob'],
    html: `<h1>Hi ${code('c')} ${channel('chan')} @bob https://x.example</h1>`,
  },
  {
    name: 'tasks need a lower-case x; an upper-case X makes a bullet',
    input: '- [ ] open\n* [x] done\n- [X] upper',
    html: `${task(false, 'open')}${task(true, 'done')}${bullet('[X] upper')}`,
  },
  {
    name: 'bullets and numbered items',
    input: '- a `b` #chan\n* star\n1. one\n22. two',
    html: `${bullet(`a ${code('b')} ${channel('chan')}`)}${bullet('star')}<div class="list-item ordered"><span>1.</span><span>one</span></div><div class="list-item ordered"><span>22.</span><span>two</span></div>`,
  },
  {
    name: 'a quote shows everything, links and addresses too',
    input: '> Hi @bob https://x.example [l](https://y.example/a)',
    users: ['bob'],
    html: `<blockquote class="quote">Hi ${mention('bob')} ${link('https://x.example/', 'https://x.example')} ${link('https://y.example/a', 'l')}</blockquote>`,
  },
  {
    name: 'list items and quote lines are not drawn double-spaced; a blank line stays',
    input: 'Lista:\n- a\n- b\n\n> c\n> d\nkoniec',
    html: `Lista:\n${bullet('a')}${bullet('b')}\n<blockquote class="quote">c</blockquote><blockquote class="quote">d</blockquote>koniec`,
  },
  {
    name: 'rules and quotes need their exact form',
    input: '---\n----\n>no\n> yes',
    html: '<hr>----\n&gt;no\n<blockquote class="quote">yes</blockquote>',
  },
  // Timestamps at the fixed clock, in both languages.
  {
    name: 'timestamps in Polish',
    input: `<t:${T}:t> <t:${T}:T> <t:${T}:d> <t:${T}:D> <t:${T}:R>`,
    language: 'pl',
    html: [
      stamp('wtorek, 14 listopada 2023 22:13', '22:13'),
      stamp('wtorek, 14 listopada 2023 22:13', '22:13:20'),
      stamp('wtorek, 14 listopada 2023 22:13', '14.11.2023'),
      stamp('wtorek, 14 listopada 2023 22:13', '14 listopada 2023'),
      stamp('wtorek, 14 listopada 2023 22:13', '2 godziny temu'),
    ].join(' '),
  },
  {
    name: 'timestamps in English',
    input: `<t:${T}:t> <t:${T}:d> <t:${T}:D> <t:${T}:R> <t:${T + 600 * 60}:R>`,
    language: 'en',
    html: [
      stamp('Tuesday, November 14, 2023 at 10:13 PM', '10:13 PM'),
      stamp('Tuesday, November 14, 2023 at 10:13 PM', '11/14/23'),
      stamp('Tuesday, November 14, 2023 at 10:13 PM', 'November 14, 2023'),
      stamp('Tuesday, November 14, 2023 at 10:13 PM', '2 hours ago'),
      stamp('Wednesday, November 15, 2023 at 08:13 AM', 'in 8 hours'),
    ].join(' '),
  },
  {
    name: 'a time out of range shows the invalid-date text in every style',
    input: '<t:99999999999999999999:R> <t:9999999999999:f>',
    language: 'en',
    html: `${stamp('Invalid date!', 'Invalid date!')} ${stamp('Invalid date!', 'Invalid date!')}`,
  },
  // Mentions.
  {
    name: 'mentions with a directory: known names, everyone, inside words',
    input: '@bob @karol @everyone a@bob',
    users: ['bob'],
    html: `${mention('bob')} @karol <span class="mention mention-everyone">@everyone</span> a${mention('bob')}`,
  },
  { name: 'no directory: every mention as typed', input: '@bob @everyone', html: '@bob @everyone' },
  {
    name: 'names of object prototypes are no users',
    input: '@constructor @__proto__ @toString @hasOwnProperty',
    users: ['bob'],
    html: '@constructor @__proto__ @toString @hasOwnProperty',
  },
  // Invite links: the product site's own host or the deep link.
  {
    name: 'invite links become cards; a subdomain or another host stays a link',
    input:
      'https://kolvane.app/invite/123 kolvane://join/abc-1 https://www.kolvane.app/invite/9 https://kolvanexapp/invite/7',
    html: `${INVITE} ${INVITE} ${link('https://www.kolvane.app/invite/9', 'https://www.kolvane.app/invite/9')} ${link('https://kolvanexapp/invite/7', 'https://kolvanexapp/invite/7')}`,
  },
  // Links and addresses.
  {
    name: 'a link with a marked-up label',
    input: '[**b** `c` #chan](https://x.example/a)',
    html: link('https://x.example/a', `<strong>b</strong> ${code('c')} ${channel('chan')}`),
  },
  {
    name: 'targets holding placeholders are read as written',
    input: '[t](https://x.example/#part) [m](mailto:ala@example.org) [p](tel:+48123)',
    users: ['example'],
    html: `${link('https://x.example/#part', 't')} ${link('mailto:ala@example.org', 'm')} ${link('tel:+48123', 'p')}`,
  },
  {
    name: 'targets outside the four schemes point nowhere',
    input:
      '[a](JaVaScRiPt:alert(1)) [b](/index.html) [c](file:///etc/passwd) [d](kolvane://auth?code=1) [e](data:text/html,x) [f](java\tscript:x) [g]( vbscript:x)',
    html: `${link('#', 'a')}) ${link('#', 'b')} ${link('#', 'c')} ${link('#', 'd')} ${link('#', 'e')} ${link('#', 'f')} ${link('#', 'g')}`,
  },
  {
    name: 'a target ends at its first ")"',
    input: '[t](https://x.example/(a))',
    html: `${link('https://x.example/(a', 't')})`,
  },
  {
    name: 'bare addresses lose trailing punctuation and end at a channel or mention',
    input:
      'see https://x.example/a?b=c. and http://y.example! https://z.example/#frag https://w.example/@bob',
    users: ['bob'],
    html: `see ${link('https://x.example/a?b=c', 'https://x.example/a?b=c')}. and ${link('http://y.example/', 'http://y.example')}! ${link('https://z.example/', 'https://z.example/')}${channel('frag')} ${link('https://w.example/', 'https://w.example/')}${mention('bob')}`,
  },
  {
    name: 'an address right after "](" is not linked',
    input: 'x](https://y.example)',
    html: 'x](https://y.example)',
  },
  {
    name: 'an address ends before "||", so a spoiler around it closes',
    input: 'spoiler ||https://www.youtube.com/watch?v=abcdefghijk|| tu https://y.example/c||d',
    html: `spoiler <span class="spoiler-text">${link('https://www.youtube.com/watch?v=abcdefghijk', 'https://www.youtube.com/watch?v=abcdefghijk')}</span> tu ${link('https://y.example/c', 'https://y.example/c')}||d`,
  },
  {
    name: 'a spoiler holds the addresses and mentions inside it',
    input: '||tajne https://youtu.be/abcdefghijk @bob ||',
    users: ['bob'],
    html: `<span class="spoiler-text">tajne ${link('https://youtu.be/abcdefghijk', 'https://youtu.be/abcdefghijk')} ${mention('bob')} </span>`,
  },
  // Hostile text stays text.
  {
    name: 'markup and entities are text',
    input: '<img src=x onerror=alert(1)> &amp; &lt;b&gt;',
    html: '&lt;img src=x onerror=alert(1)&gt; &amp;amp; &amp;lt;b&amp;gt;',
  },
  {
    name: 'a typed placeholder is plain text',
    input: '# \u0001KOLV_0\u0001 \u0001KOLV_1\u0001',
    html: '<h1>KOLV_0 KOLV_1</h1>',
  },
  { name: 'an empty text', input: '', html: '' },
];
