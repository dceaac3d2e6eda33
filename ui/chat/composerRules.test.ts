import { describe, expect, test } from 'vitest';
import {
  appendApart,
  applyTypingRules,
  completeMention,
  correctionRequest,
  linkOverSelection,
  mentionCandidates,
  mentionQuery,
  normalizeOutgoing,
  quoteContinuation,
  replaceWordIfUnchanged,
  startsCorrection,
  withFinalStop,
  wordAtCursor,
} from './composerRules';

/** Types a text one character at a time through the typing rules. */
function typeOut(text: string): string {
  let current = '';
  for (const ch of text) {
    const next = current + ch;
    current = applyTypingRules(current, next, next.length).text;
  }
  return current;
}

describe('typing rules', () => {
  test.each([
    ['a lower-case start becomes upper case', 'hello', 'Hello'],
    ['a space goes in after a full stop inside a number', '3.14', '3. 14'],
    ['a space goes in after a colon between letters', 'A:b', 'A: b'],
    ['a letter after a sentence end and a space becomes upper case', 'Ok. yes', 'Ok. Yes'],
    ['Polish letters count as letters', 'żółw. ćma', 'Żółw. Ćma'],
    ['a comma gets a space but no capital', 'a,b', 'A, b'],
    ['nothing changes inside a word', 'Abc', 'Abc'],
    [
      'an address keeps its colon and dots',
      'see https://example.org/a.b',
      'See https://example.org/a.b',
    ],
    ['an address without a scheme too', 'www.example.com', 'Www.example.com'],
    ['the rules apply again after the address', 'x http://a.b ok.yes', 'X http://a.b ok. Yes'],
  ])('%s', (_, typed, expected) => {
    expect(typeOut(typed)).toBe(expected);
  });

  test('deleting text changes nothing', () => {
    expect(applyTypingRules('ab. c', 'ab.c', 3)).toEqual({ text: 'ab.c', caret: 3 });
  });

  test('the caret moves past an inserted space', () => {
    expect(applyTypingRules('1.', '1.2', 3)).toEqual({ text: '1. 2', caret: 4 });
  });
});

describe('words and corrections', () => {
  test.each([
    ['abc def', 5, { word: 'def', start: 4, end: 7 }],
    ['abc def', 3, { word: 'abc', start: 0, end: 3 }],
    ['abc, def', 3, { word: 'abc', start: 0, end: 3 }],
    ['abc', -1, { word: '', start: 0, end: 0 }],
  ])('wordAtCursor(%j, %i)', (text, position, expected) => {
    expect(wordAtCursor(text, position)).toEqual(expected);
  });

  test.each([
    ['a typed separator after a long word asks', 'to samochud ', 11, 'to samochud'],
    ['a word of two letters never asks', 'ok ', 2, null],
    ['an address before the separator never asks', 'see https://x.pl/abc ', 20, null],
    ['neither does www. in any case', 'WWW.example ', 11, null],
  ])('%s', (_, text, q, context) => {
    expect(correctionRequest(text, q)?.context ?? null).toBe(context);
  });

  test('the context is at most 128 characters before the word, then the word', () => {
    const text = `${'x'.repeat(200)} samochud`;
    const request = correctionRequest(text, text.length)!;
    expect(request.context).toBe(`${'x'.repeat(127)} samochud`);
  });

  test.each([
    ['the word still stands', 'to samochud jedzie', 'to samochód jedzie'],
    ['text typed after it is kept', 'to samochud i dalej', 'to samochód i dalej'],
    ['the word was changed meanwhile', 'to samochody', null],
    ['the text before it moved', 'a to samochud', null],
  ])('a correction applies only where the word stands: %s', (_, current, expected) => {
    const at = wordAtCursor('to samochud ', 10);
    expect(replaceWordIfUnchanged(current, at, 'samochód')).toBe(expected);
  });

  test.each([
    ['a space', 'abc', 'abc ', true],
    ['a comma', 'abc', 'abc,', true],
    ['a letter', 'abc', 'abcd', false],
    ['a deletion', 'abc ', 'abc', false],
  ])('a correction starts after %s', (_, before, after, expected) => {
    expect(startsCorrection(before, { text: after, caret: after.length })).toBe(expected);
  });
});

describe('sending and editing helpers', () => {
  test.each([
    ['  hi  ', 'hi'],
    ['a\n\n\n\n\nb', 'a\n\nb'],
    ['a\n\nb', 'a\n\nb'],
    [' \n ', ''],
  ])('normalizeOutgoing(%j)', (text, expected) => {
    expect(normalizeOutgoing(text)).toBe(expected);
  });

  test.each([
    ['czesc', 'czesc.'],
    ['naprawde?', 'naprawde?'],
    ['tak!', 'tak!'],
    ['  ', ''],
    ['zobacz\n```js\nconst x = 1;\n```', 'zobacz\n```js\nconst x = 1;\n```'],
    ['tu https://x.org', 'tu https://x.org'],
    ['czytaj [docs](https://x.org/a_b)', 'czytaj [docs](https://x.org/a_b)'],
    ['wejdz https://kolvane.app/invite/123', 'wejdz https://kolvane.app/invite/123'],
    ['wejdz kolvane://join/123', 'wejdz kolvane://join/123'],
    ['> cytat https://x.org', '> cytat https://x.org'],
    // Only what ends the text counts: a block or an address earlier, or inline code, does not.
    ['```\nkod\n``` i tyle', '```\nkod\n``` i tyle.'],
    ['https://x.org to strona', 'https://x.org to strona.'],
    ['uzyj `npm ci`', 'uzyj `npm ci`.'],
    ['otwarty ```', 'otwarty ```.'],
    // A drawn date or a mention ends the text as it is; one inside it does not.
    ['spotkanie 🥰 <t:1797520680:f>', 'spotkanie 🥰 <t:1797520680:f>'],
    ['pytanie do @bob', 'pytanie do @bob'],
    ['o <t:1797520680:t> przy stole', 'o <t:1797520680:t> przy stole.'],
    // A stop after a spoiler would be read as its last character once it is revealed.
    ['zobacz ||https://x.org/obraz.png||', 'zobacz ||https://x.org/obraz.png||'],
    ['zakonczenie: ||wszyscy zyja||', 'zakonczenie: ||wszyscy zyja||'],
    ['||tajne|| i jawne', '||tajne|| i jawne.'],
  ])('withFinalStop(%j)', (text, expected) => {
    expect(withFinalStop(text)).toBe(expected);
  });

  test.each([
    ['', '<t:1:f>'],
    ['spotkanie 🥰', 'spotkanie 🥰 <t:1:f>'],
    ['o ', 'o <t:1:f>'],
    ['lista:\n', 'lista:\n<t:1:f>'],
  ])('appendApart(%j)', (text, expected) => {
    expect(appendApart(text, '<t:1:f>')).toBe(expected);
  });

  test.each([
    ['  >  word', '  > '],
    ['>quote', '>'],
    ['> a\nplain', null],
    ['no quote', null],
  ])('quoteContinuation(%j)', (text, expected) => {
    expect(quoteContinuation(text, text.length)).toBe(expected);
  });

  test.each([
    ['word', 'https://x.pl', '[word](https://x.pl)'],
    ['word', 'http://x.pl', '[word](http://x.pl)'],
    ['', 'https://x.pl', null],
    ['word', 'javascript:alert(1)', null],
  ])('linkOverSelection(%j, %j)', (selection, pasted, expected) => {
    expect(linkOverSelection(selection, pasted)).toBe(expected);
  });

  test('mentions: the open query, candidates by prefix in order, and completion', () => {
    expect(mentionQuery('hi @ka')).toBe('ka');
    expect(mentionQuery('hi @ka x')).toBeNull();
    expect(mentionQuery('no at')).toBeNull();
    expect(mentionCandidates(['Karolina', 'bob', 'kasia'], 'ka')).toEqual(['Karolina', 'kasia']);
    expect(completeMention('hi @ka!', 6, 'kasia')).toEqual({ text: 'hi @kasia !', caret: 10 });
  });
});
