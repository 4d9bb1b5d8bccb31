// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dateLocale, en, LANGUAGES, lookup, normaliseLanguage, TABLES, translate } from './i18n';

describe('text tables', () => {
  const enKeys = Object.keys(en).sort();

  it('has the 188 keys in the reference table', () => {
    expect(enKeys).toHaveLength(188);
  });

  it.each(['fr', 'en', 'ko', 'ja'] as const)('%s has exactly the reference keys, each with a text', (lang) => {
    const table = TABLES[lang];
    expect(Object.keys(table).sort()).toEqual(enKeys);
    for (const [key, text] of Object.entries(table)) {
      expect(text.trim(), `${lang}.${key}`).not.toBe('');
    }
  });

  it.each(['ko', 'ja'] as const)('%s is translated, not a copy of English', (lang) => {
    // Own names of languages and a few product words are shared on purpose.
    const same = Object.keys(en).filter((k) => TABLES[lang][k as keyof typeof en] === en[k as keyof typeof en]);
    expect(same.sort()).toEqual(['apiBaseUrlPlaceholder', 'english', 'french', 'japanese', 'korean']);
  });

  it.each(['fr', 'en', 'ko', 'ja'] as const)('%s names the Secret Service keyring for the token, not a Windows store', (lang) => {
    const hint = TABLES[lang].connectionCodeHint;
    expect(hint).toContain('Secret Service');
    expect(hint).not.toMatch(/Windows|Credential/);
  });

  it.each(['fr', 'en', 'ko', 'ja'] as const)('%s speaks of this desktop: no text names Windows, the log path is the Linux one', (lang) => {
    for (const [key, text] of Object.entries(TABLES[lang])) {
      expect(text, `${lang}.${key}`).not.toMatch(/Windows|\\/);
    }
    expect(TABLES[lang].bootFailedHint).toContain('~/.local/share/logs/frontend.log');
  });

  it('keeps the languages in picker order with their own names', () => {
    expect(LANGUAGES.map((l) => [l.code, translate('en', l.nameKey)])).toEqual([
      ['fr', 'Français'],
      ['en', 'English'],
      ['ko', '한국어'],
      ['ja', '日本語'],
    ]);
  });
});

describe('lookup', () => {
  const tables = { en: { a: 'A', b: 'B' }, ko: { a: '에이' } };

  it.each([
    ['ko', 'a', '에이'],
    ['ko', 'b', 'B'], // missing in Korean: English
    ['ko', 'zzz', 'zzz'], // in no table: the key itself
    ['xx', 'a', 'A'], // unknown language: English
  ])('%s/%s gives %s', (lang, key, text) => {
    expect(lookup(tables, lang, key)).toBe(text);
  });

  it('reads the real tables', () => {
    expect(translate('fr', 'tabTracker')).toBe('Suivi');
    expect(translate('ja', 'tabTracker')).toBe('トラッカー');
  });
});

describe('normaliseLanguage', () => {
  it.each([
    ['EN_us', 'en'],
    [' ja-JP ', 'ja'],
    ['ko', 'ko'],
    ['FR', 'fr'],
    ['pt-BR', 'fr'],
    ['de', 'fr'],
    ['', 'fr'],
    [null, 'fr'],
    [42, 'fr'],
  ])('%j → %s', (value, lang) => {
    expect(normaliseLanguage(value)).toBe(lang);
  });
});

describe('dateLocale', () => {
  it.each([
    ['fr', 'fr-FR'],
    ['en', 'en-GB'],
    ['ko', 'ko-KR'],
    ['ja', 'ja-JP'],
    ['xx', 'fr-FR'],
  ])('%s → %s', (lang, locale) => {
    expect(dateLocale(lang)).toBe(locale);
  });
});
