import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from './locales/en.json';
import pl from './locales/pl.json';
import { StorageKeys } from './storageKeys';

/** First start with no stored choice: the product speaks Polish first. */
export const DEFAULT_LANGUAGE = 'pl';
export const FALLBACK_LANGUAGE = 'en';

export const translationTables = { pl, en } as const;

function storedLanguage(): string {
  try {
    return window.localStorage.getItem(StorageKeys.language) || DEFAULT_LANGUAGE;
  } catch {
    return DEFAULT_LANGUAGE;
  }
}

void i18n.use(initReactI18next).init({
  resources: { pl: { translation: pl }, en: { translation: en } },
  lng: storedLanguage(),
  fallbackLng: FALLBACK_LANGUAGE,
  ns: ['translation'],
  defaultNS: 'translation',
  // Texts are always placed as plain text, never as markup.
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
});

export default i18n;
