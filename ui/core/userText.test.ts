import { describe, expect, test } from 'vitest';
import {
  FILE_NAME_MAX_UNITS,
  MAX_MARKS_PER_CHARACTER,
  NAME_MAX_UNITS,
  cleanFileName,
  cleanName,
  limitMarks,
  nameIsShared,
  nameTag,
} from './userText';

const ACUTE = '\u0301';
const marks = (n: number) => ACUTE.repeat(n);
const KEPT = marks(MAX_MARKS_PER_CHARACTER);

describe('names as shown', () => {
  test.each([
    ['plain', 'Alice Nowak', 'Alice Nowak'],
    ['an override reversing the end', 'bob\u202Eecila', 'bobecila'],
    ['isolates and direction marks', '\u2067bob\u2069\u200F\u061C', 'bob'],
    ['line breaks and tabs become one space', 'a\nb\r\n\tc', 'a b c'],
    ['thousands of marks on one letter', `abc${marks(5000)}`, `abc${KEPT}`],
    ['marks on every letter', `a${marks(20)}b${marks(20)}`, `a${KEPT}b${KEPT}`],
    ['few marks and accents stay', 'Zoë Łukasz e\u0301\u0323', 'Zoë Łukasz e\u0301\u0323'],
    ['emoji sequences stay whole', '👩‍👩‍👧 #️⃣', '👩‍👩‍👧 #️⃣'],
    [
      'invisible joiners beyond the limit',
      `ab${'\u200D'.repeat(5000)}`,
      `ab${'\u200D'.repeat(62)}`,
    ],
    ['not a text', 42, ''],
  ])('%s', (_, name, shown) => expect(cleanName(name)).toBe(shown));

  test('a long name is cut to whole characters within the limit', () => {
    const shown = cleanName('🙂'.repeat(40) + 'x');
    expect(shown).toBe('🙂'.repeat(NAME_MAX_UNITS / 2));
    expect(cleanName('x'.repeat(1_000_000))).toHaveLength(NAME_MAX_UNITS);
  });

  test('message text keeps its characters but not stacks of marks', () => {
    expect(limitMarks(`a${marks(19_980)} b${ACUTE}\n\u202Ec`)).toBe(`a${KEPT} b${ACUTE}\n\u202Ec`);
  });
});

describe('file names as shown', () => {
  test.each([
    ['plain', 'report 2026.pdf', 'report 2026.pdf'],
    ['a faked type and a line break', 'line1\nline2\u202Etxt.exe', 'line1 line2txt.exe'],
    ['isolates', '\u2066a\u2069.txt', 'a.txt'],
    ['marks', `a${marks(300)}.md`, `a${KEPT}.md`],
    ['not a text', null, ''],
  ])('%s', (_, name, shown) => expect(cleanFileName(name)).toBe(shown));

  test('a long name keeps its extension', () => {
    const shown = cleanFileName(`${'x'.repeat(100_000)}\u202E.exe`);
    expect(shown).toHaveLength(FILE_NAME_MAX_UNITS);
    expect(shown.endsWith('x….exe')).toBe(true);
    expect(cleanFileName('y'.repeat(300))).toBe(`${'y'.repeat(FILE_NAME_MAX_UNITS - 1)}…`);
  });
});

describe('names that could be taken for another user’s', () => {
  const users = {
    alice: { nickname: 'Alice Nowak' },
    bob: { nickname: 'alice  NOWAK' },
    karolina: { nickname: 'Karo' },
    mallory: { nickname: 'karolina\u202E' },
    eve: { nickname: 'Ｅｖｅ' },
    adam: {},
  };
  test.each([
    ['alice', true], // bob shows the same, whatever the case and spacing
    ['bob', true],
    ['karolina', false], // shows "Karo": nobody else does
    ['mallory', true], // shows karolina's user name
    ['eve', false], // the full-width form is her own user name
    ['adam', false],
    ['someone gone', false],
  ])('%s: %s', (username, shared) => expect(nameIsShared(users, username)).toBe(shared));
});

describe('the user name shown beside a name another user could be taken for', () => {
  test.each([
    [
      'both chose the name: both are named',
      { alice: { nickname: 'Ala' }, bob: { nickname: 'ala' } },
      ['@alice', '@bob'],
    ],
    [
      'one took the other’s user name: he alone is named',
      { alice: {}, bob: { nickname: 'Alice' } },
      [null, '@bob'],
    ],
    ['names apart: nobody is named', { alice: { nickname: 'Ala' }, bob: {} }, [null, null]],
  ])('%s', (_, users, tags) => {
    expect([nameTag(users, 'alice'), nameTag(users, 'bob')]).toEqual(tags);
  });
});

describe('names that look like another user’s', () => {
  const ALICE = { username: 'alice', nickname: 'Alice Nowak' };
  test.each([
    // [what, bob's nickname, the tags of alice and bob]
    ['Cyrillic А', '\u0410lice Nowak', ['@alice', '@bob']],
    ['Greek ο', 'Alice N\u03BFwak', ['@alice', '@bob']],
    ['Cyrillic а for her user name', '\u0430lice', [null, '@bob']],
    ['Greek capital Α and Cyrillic о', '\u0391lice N\u043Ewak', ['@alice', '@bob']],
    ['full-width letters', 'Ａｌｉｃｅ Ｎｏｗａｋ', ['@alice', '@bob']],
    ['upper case', 'ALICE NOWAK', ['@alice', '@bob']],
    ['a capital I for the l', 'AIice Nowak', ['@alice', '@bob']],
    ['a zero for the o', 'Alice N0wak', ['@alice', '@bob']],
    ['an invisible joiner', 'Alice No\u200Dwak', ['@alice', '@bob']],
    ['a distinct name', 'Alicja Nowak', [null, null]],
    ['a name of another script', '\u0410\u043B\u0438\u0441\u0430', [null, null]],
  ])('%s', (_, nickname, tags) => {
    const users = { alice: ALICE, bob: { username: 'bob', nickname } };
    expect([nameTag(users, 'alice'), nameTag(users, 'bob')]).toEqual(tags);
  });

  test('a name alone, or the user’s own entry kept also under his id, is no one else’s', () => {
    expect(nameTag({ alice: ALICE }, 'alice')).toBeNull();
    expect(nameTag({ alice: ALICE, '4611686018427387904': ALICE }, 'alice')).toBeNull();
    const withBob = {
      alice: ALICE,
      '4611686018427387904': ALICE,
      bob: { nickname: 'Alice Nowak' },
    };
    expect([nameTag(withBob, 'alice'), nameTag(withBob, 'bob')]).toEqual(['@alice', '@bob']);
  });
});
