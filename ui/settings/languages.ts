// The languages the settings list, and its search.

export interface LanguageEntry {
  code: string;
  nameKey: string;
  native: string;
  flag: string;
  selectable: boolean;
}

export const LANGUAGES: LanguageEntry[] = [
  { code: 'pl', nameKey: 'settings.language.pl', native: 'Polski', flag: '🇵🇱', selectable: true },
  {
    code: 'en',
    nameKey: 'settings.language.en',
    native: 'English (Angielski)',
    flag: '🇬🇧',
    selectable: true,
  },
  { code: 'de', nameKey: 'settings.language.de', native: 'Deutsch', flag: '🇩🇪', selectable: false },
  { code: 'es', nameKey: 'settings.language.es', native: 'Español', flag: '🇪🇸', selectable: false },
  {
    code: 'fr',
    nameKey: 'settings.language.fr',
    native: 'Français',
    flag: '🇫🇷',
    selectable: false,
  },
  {
    code: 'it',
    nameKey: 'settings.language.it',
    native: 'Italiano',
    flag: '🇮🇹',
    selectable: false,
  },
  {
    code: 'nl',
    nameKey: 'settings.language.nl',
    native: 'Nederlands',
    flag: '🇳🇱',
    selectable: false,
  },
  {
    code: 'uk',
    nameKey: 'settings.language.uk',
    native: 'Українська',
    flag: '🇺🇦',
    selectable: false,
  },
  { code: 'ru', nameKey: 'settings.language.ru', native: 'Русский', flag: '🇷🇺', selectable: false },
];

/**
 * The entries whose translated name, native name or code holds the search text, case ignored.
 * A plain substring: a text like "(" or ".*" is looked for as written.
 */
export function searchLanguages(
  query: string,
  translate: (key: string) => string,
  entries: LanguageEntry[] = LANGUAGES,
): LanguageEntry[] {
  const q = query.toLocaleLowerCase();
  if (!q) return entries;
  return entries.filter((e) =>
    [translate(e.nameKey), e.native, e.code].some((text) => text.toLocaleLowerCase().includes(q)),
  );
}
