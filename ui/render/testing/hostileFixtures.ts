// Message texts written to break the renderer, and the invariants every rendering of them keeps.
// Vitest checks them in jsdom, the end-to-end check in Chromium; the benchmark times the slow
// families.
import { MAX_MARKS_PER_CHARACTER } from '../../core/userText';

export interface HostileFixture {
  name: string;
  text: string;
  users?: string[];
  /** Texts the reader must still see. */
  shows?: string[];
  /** A long text of a slow family: thousands of elements, checked in Chromium only. */
  long?: boolean;
}

const SLOW_LENGTH = 20000;
const fill = (unit: string) =>
  unit.repeat(Math.ceil(SLOW_LENGTH / unit.length)).slice(0, SLOW_LENGTH);

/** Inputs on which a backtracking pattern or a re-searching pass would take quadratic time. */
export const slowFamilies: { name: string; text: string }[] = [
  { name: 'open brackets', text: fill('[') },
  { name: 'labels without targets', text: fill('[a]') },
  { name: 'targets without a close', text: fill('[a](') },
  { name: 'hashes', text: fill('#') },
  { name: 'colours without a close', text: fill('#a:b') },
  { name: 'colour names', text: fill('#a#') },
  { name: 'open timestamps', text: fill('<t:1:') },
  { name: 'timestamp digits', text: `<t:${'1'.repeat(SLOW_LENGTH)}` },
  { name: 'asterisks', text: fill('*') },
  { name: 'bold runs', text: fill('**a') },
  { name: 'inline marks far apart', text: `${fill('**a** ')}~~` },
  { name: 'tildes and bars', text: fill('~~a||b==c__') },
  { name: 'backticks', text: fill('`') },
  { name: 'fences', text: fill('```a') },
  { name: 'open fences', text: `\`\`\`\n${fill('\n ')}` },
  { name: 'line marks', text: fill('-\n') },
  { name: 'heading spaces', text: `#${fill(' ')}` },
  { name: 'numbered digits', text: fill('1') },
  { name: 'at signs', text: fill('@a') },
  { name: 'addresses', text: fill('http://a') },
  { name: 'short-video paths', text: `https://${fill('tiktok.com/')}` },
];

const typedPlaceholderBomb = Array.from(
  { length: 22 },
  (_, i) => `# ${i ? `\u0001KOLV_${i - 1}\u0001`.repeat(2) : 'start'}`,
).join('\n');

export const hostileFixtures: HostileFixture[] = [
  {
    name: 'markup',
    text: '<script>alert(1)</script><img src=x onerror=alert(1)><a href="javascript:alert(1)">x</a>',
    shows: ['<script>alert(1)</script>', '<img src=x onerror=alert(1)>'],
  },
  {
    name: 'entities',
    text: '&lt;b&gt; &#x3C;script&#x3E; &amp;amp; Bobby <h1>Tables</h1>',
    shows: ['&lt;b&gt; &#x3C;script&#x3E; &amp;amp;', '<h1>Tables</h1>'],
  },
  {
    name: 'link targets',
    text: [
      '[a](java\tscript:alert(1))',
      '[b](JaVaScRiPt:alert(1))',
      '[c](/index.html)',
      '[d](index.html)',
      '[e](file:///etc/passwd)',
      '[f](kolvane://auth?code=1&state=2)',
      '[g](data:text/html,<b>x</b>)',
      '[h](//evil.example/x)',
      '[i](vbscript:msgbox)',
      '[j](\nhttps://ok.example)',
      'javascript:alert(1) kolvane://auth?code=1 file:///etc/passwd',
    ].join(' '),
    shows: ['javascript:alert(1) kolvane://auth?code=1 file:///etc/passwd'],
  },
  {
    name: 'prototype names',
    text: '@constructor @__proto__ @toString kolvane://join/constructor kolvane://join/__proto__ ```constructor\nx\n``` ```__proto__\ny\n``` #constructor:a# #__proto__:b# #hasOwnProperty:c#',
    users: ['bob'],
    shows: ['@constructor', '@__proto__', '@toString'],
  },
  {
    name: 'typed placeholders',
    text: `${'\u0001KOLV_0\u0001'.repeat(50)} \u0001KOLV_99999999999999999999\u0001 \u0001\u0001`,
    shows: ['KOLV_0KOLV_0'],
  },
  {
    name: 'typed placeholders repeated by headings',
    text: typedPlaceholderBomb,
    shows: ['start'],
  },
  {
    // Each stacks out of its line and costs layout dearly: the reader sees a few of them.
    name: 'stacks of combining marks',
    text: `a${'\u0301'.repeat(19980)} **b${'\u0308'.repeat(12)}**`,
    shows: [`a${'\u0301'.repeat(MAX_MARKS_PER_CHARACTER)} `],
  },
  {
    name: 'out-of-range timestamps',
    text: `<t:${'9'.repeat(400)}:R> <t:99999999999999:F> <t:0:x>`,
  },
  ...slowFamilies.map(({ name, text }) => ({ name, text, long: true })),
];

/** Elements the dialect and the message text may produce. */
const ALLOWED_TAGS = new Set([
  'a',
  'blockquote',
  'button',
  'code',
  'div',
  'em',
  'h1',
  'h2',
  'h3',
  'hr',
  'iframe',
  'img',
  'input',
  'mark',
  's',
  'span',
  'strong',
  'u',
]);
const OPENABLE = /^(?:https?|mailto|tel):/;
/** A fixture's text may render to at most this many elements per character. */
const ELEMENTS_PER_CHARACTER = 2;

/** What is wrong with a rendering of a fixture; empty when every invariant holds. */
export function invariantProblems(
  container: Element,
  fixture: HostileFixture,
  playerHosts: string[],
): string[] {
  const problems: string[] = [];
  const elements = container.querySelectorAll('*');
  if (elements.length > ELEMENTS_PER_CHARACTER * Math.max(fixture.text.length, 10)) {
    problems.push(`${elements.length} elements for ${fixture.text.length} characters`);
  }
  elements.forEach((el) => {
    const tag = el.tagName.toLowerCase();
    if (!ALLOWED_TAGS.has(tag)) problems.push(`element <${tag}>`);
    for (const { name } of Array.from(el.attributes)) {
      if (name.toLowerCase().startsWith('on')) problems.push(`attribute ${name} on <${tag}>`);
    }
    const href = el.getAttribute('href');
    if (href !== null && href !== '#' && !OPENABLE.test(href)) problems.push(`href ${href}`);
    if (tag === 'iframe') {
      const host = new URL(el.getAttribute('src') ?? '', 'http://invalid.invalid').host;
      if (!playerHosts.includes(host)) problems.push(`frame on ${host}`);
    }
  });
  const text = container.textContent ?? '';
  if (new RegExp(`\\p{M}{${MAX_MARKS_PER_CHARACTER + 1}}`, 'u').test(text)) {
    problems.push(`more than ${MAX_MARKS_PER_CHARACTER} marks on one character`);
  }
  for (const shown of fixture.shows ?? []) {
    if (!text.includes(shown)) problems.push(`text ${JSON.stringify(shown)} not shown`);
  }
  return problems;
}
