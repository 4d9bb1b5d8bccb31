// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatElapsed, formatHoursMinutes, formatIdle, formatSize, formatTaskDate, formatTimeOfDay } from './format';

describe('formatHoursMinutes', () => {
  it.each([
    [7500, '02:05'],
    [0, '00:00'],
    [59.9, '00:00'],
    [360_000, '100:00'],
    [-5, '00:00'],
    [null, '—'],
    [undefined, '—'],
    [Number.NaN, '—'],
  ])('%s → %s', (s, text) => {
    expect(formatHoursMinutes(s)).toBe(text);
  });
});

describe('formatElapsed', () => {
  const start = '2026-03-01T10:00:00Z';
  const at = (iso: string) => Date.parse(iso);
  it.each([
    [start, at('2026-03-01T11:02:03Z'), '01:02:03'],
    [start, at('2026-03-01T10:00:00.900Z'), '00:00:00'],
    [start, at('2026-03-01T09:59:00Z'), '00:00:00'], // clock behind the start
    [null, at('2026-03-01T11:00:00Z'), '00:00:00'],
    ['not a date', at('2026-03-01T11:00:00Z'), '00:00:00'],
  ])('%s at %s → %s', (startedAt, now, text) => {
    expect(formatElapsed(startedAt, now)).toBe(text);
  });
});

describe('formatIdle', () => {
  it.each([
    [42, '42s'],
    [0, '0s'],
    [59, '59s'],
    [60, '1m 00s'],
    [125, '2m 05s'],
    [3725, '62m 05s'],
  ])('%s → %s', (s, text) => {
    expect(formatIdle(s)).toBe(text);
  });
});

describe('formatSize', () => {
  it.each([
    [83_886_080, '80.0 Mo'],
    [1_572_864, '1.5 Mo'],
    [1_048_576, '1.0 Mo'],
    [1_048_575, '1024 Ko'],
    [512, '1 Ko'],
    [1, '1 Ko'],
    [2_560, '3 Ko'],
    [0, null],
    [-1, null],
    [null, null],
    [Number.POSITIVE_INFINITY, null],
    ['100', null],
  ])('%s → %s', (size, text) => {
    expect(formatSize(size)).toBe(text);
  });
});

describe('dates', () => {
  it('shows day and short month in the language locale', () => {
    const iso = '2026-03-05T12:00:00Z';
    expect(formatTaskDate(iso, 'fr')).toBe(new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short' }).format(new Date(iso)));
    expect(formatTaskDate(iso, 'ja')).toBe(new Intl.DateTimeFormat('ja-JP', { day: 'numeric', month: 'short' }).format(new Date(iso)));
  });

  it.each([null, '', 'yesterday'])('shows nothing for %j', (v) => {
    expect(formatTaskDate(v, 'en')).toBe('');
    expect(formatTimeOfDay(v)).toBe('—');
  });
});
