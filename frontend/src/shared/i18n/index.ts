import { en, type TextKey, type TextTable } from './en';
import { fr } from './fr';
import { ja } from './ja';
import { ko } from './ko';

export type { TextKey, TextTable };

export type Language = 'fr' | 'en' | 'ko' | 'ja';

export const DEFAULT_LANGUAGE: Language = 'fr';

/** Picker order, each with the key of its own name. */
export const LANGUAGES: ReadonlyArray<{ code: Language; nameKey: TextKey }> = [
  { code: 'fr', nameKey: 'french' },
  { code: 'en', nameKey: 'english' },
  { code: 'ko', nameKey: 'korean' },
  { code: 'ja', nameKey: 'japanese' },
];

export const TABLES: Record<Language, TextTable> = { fr, en, ko, ja };

const DATE_LOCALES: Record<Language, string> = {
  fr: 'fr-FR',
  en: 'en-GB',
  ko: 'ko-KR',
  ja: 'ja-JP',
};

function isLanguage(v: string): v is Language {
  return v === 'fr' || v === 'en' || v === 'ko' || v === 'ja';
}

/** Any value (settings, picker, ...) to one of the four codes; French otherwise. */
export function normaliseLanguage(value: unknown): Language {
  if (typeof value !== 'string') return DEFAULT_LANGUAGE;
  const base = value.trim().toLowerCase().replace('_', '-').split('-')[0];
  return isLanguage(base) ? base : DEFAULT_LANGUAGE;
}

export function dateLocale(language: string): string {
  return isLanguage(language) ? DATE_LOCALES[language] : DATE_LOCALES.fr;
}

/**
 * The language's text, else the English one, else the key itself. Tables
 * are passed in so an incomplete table can be exercised.
 */
export function lookup(
  tables: Partial<Record<string, Partial<Record<string, string>>>>,
  language: string,
  key: string,
): string {
  return tables[language]?.[key] ?? tables.en?.[key] ?? key;
}

export function translate(language: string, key: TextKey): string {
  return lookup(TABLES, language, key);
}

export type Translator = (key: TextKey) => string;

export function translator(language: string): Translator {
  return (key) => translate(language, key);
}

export { en };
