import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import i18n, { translationTables } from './i18n';

type Tree = { [key: string]: string | string[] | Tree };

function flatten(tree: Tree, prefix = ''): Map<string, string | string[]> {
  const out = new Map<string, string | string[]>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string' || Array.isArray(value)) out.set(path, value);
    else for (const [k, v] of flatten(value, path)) out.set(k, v);
  }
  return out;
}

const markers = (text: string | string[]) =>
  [...String(text).matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

const pl = flatten(translationTables.pl as Tree);
const en = flatten(translationTables.en as Tree);

// A count before a noun takes a plural form: Polish has four (i18next's one, few, many and other
// after the language's plural rules), English two.
const PLURAL = /_(?:one|few|many|other)$/;
const PLURAL_FORMS = { pl: ['one', 'few', 'many', 'other'], en: ['one', 'other'] };
/** Keys with plural forms (those of "chat_area.beginning_few" are no such forms). */
const counted = (table: Map<string, unknown>) =>
  new Set(
    [...table.keys()]
      .filter((key) => key.endsWith('_other'))
      .map((key) => key.replace(PLURAL, ''))
      .filter((key) => table.has(`${key}_one`)),
  );
/** Each key once, plural forms as their base key, with the markers of all its forms. */
function byBase(table: Map<string, string | string[]>): Map<string, string[]> {
  const plurals = counted(table);
  const out = new Map<string, string[]>();
  for (const [key, text] of table) {
    const base = plurals.has(key.replace(PLURAL, '')) ? key.replace(PLURAL, '') : key;
    const found = new Set([...(out.get(base) ?? []), ...markers(text)]);
    out.set(base, [...found].sort());
  }
  return out;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (name === 'node_modules' || name === 'dist') return [];
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('translation tables', () => {
  it('hold the same keys with the same markers, at most four levels deep', () => {
    const [plKeys, enKeys] = [byBase(pl), byBase(en)];
    expect([...plKeys.keys()].sort()).toEqual([...enKeys.keys()].sort());
    for (const [key, found] of plKeys) {
      expect(found, key).toEqual(enKeys.get(key));
      expect(key.split('.').length, key).toBeLessThanOrEqual(4);
    }
  });

  it('give every counted noun all plural forms of each language, each with its count', () => {
    const nouns = counted(pl);
    expect([...nouns].sort()).toEqual([...counted(en)].sort());
    expect(nouns.size).toBeGreaterThan(0);
    for (const [lang, table] of [
      ['pl', pl],
      ['en', en],
    ] as const) {
      for (const key of nouns) {
        const forms = PLURAL_FORMS[lang].map((form) => table.get(`${key}_${form}`));
        expect(
          forms.every((text) => typeof text === 'string' && text.includes('{{count}}')),
          key,
        ).toBe(true);
        expect(table.has(key), key).toBe(false);
      }
    }
  });

  it('hold every key the code asks for', () => {
    const root = join(import.meta.dirname, '..');
    const asked = new Set<string>();
    for (const file of sourceFiles(root)) {
      const text = readFileSync(file, 'utf8');
      for (const m of text.matchAll(/\bt\(\s*'([a-z0-9_]+(?:\.[A-Za-z0-9_]+)+)'/g)) asked.add(m[1]);
    }
    const missing = [...asked].filter((key) => !en.has(key) && !en.has(`${key}_other`));
    expect(missing).toEqual([]);
  });

  it('keep the texts glued to names with their blanks', () => {
    for (const table of [pl, en]) {
      expect(table.get('friends.wants_to_be_friends')).toMatch(/^ \S/);
      expect(table.get('chat_area.occupied_with_limit')).toMatch(/^ \| /);
      expect(table.get('dm.prefix_you')).toMatch(/\S $/);
      expect(table.get('guild_info.owner')).toMatch(/\S $/);
      expect(table.get('add_server_modal.img_error')).toMatch(/\S $/);
    }
  });
});

describe('lookup', () => {
  afterEach(() => i18n.changeLanguage('pl'));

  it.each([
    ['pl', 'status.away', undefined, 'Zaraz wracam'],
    ['en', 'status.away', undefined, 'Idle'],
    ['de', 'status.dnd', undefined, 'Do Not Disturb'],
    ['pl', 'no.such.key', undefined, 'no.such.key'],
    ['en', 'no.such.key', { defaultValue: 'Domyślny' }, 'Domyślny'],
    ['pl', 'sidebar.online_members', { count: 3 }, 'Dostępni — 3'],
    ['pl', 'invite_card.active', { count: 1 }, '1 Aktywny'],
    ['pl', 'invite_card.active', { count: 2 }, '2 Aktywni'],
    ['pl', 'invite_card.active', { count: 5 }, '5 Aktywnych'],
    ['pl', 'invite_card.inactive', { count: 22 }, '22 Nieaktywni'],
    ['pl', 'invite_card.inactive', { count: 12 }, '12 Nieaktywnych'],
    ['pl', 'deeplink_invite_modal.active', { count: 0 }, '0 Aktywnych'],
    ['en', 'invite_card.active', { count: 1 }, '1 Active'],
    ['en', 'deeplink_invite_modal.inactive', { count: 3 }, '3 Inactive'],
    [
      'en',
      'chat_area.beginning_few',
      { channel: '<b>&amp;</b>' },
      'Welcome to the beginning of the <b>&amp;</b> chat!',
    ],
  ])('in %s, %s', async (lang, key, options, want) => {
    await i18n.changeLanguage(lang);
    expect(i18n.t(key, options)).toBe(want);
  });

  it('answers the jokes as a list only when asked for objects', () => {
    const jokes = i18n.t('loading_jokes', { returnObjects: true }) as unknown;
    expect(Array.isArray(jokes) && jokes.length).toBe(12);
    expect(
      typeof jokes === 'object' && (jokes as string[]).every((j) => typeof j === 'string'),
    ).toBe(true);
    expect(i18n.t('loading_jokes')).not.toBe((jokes as string[])[0]);
  });
});
