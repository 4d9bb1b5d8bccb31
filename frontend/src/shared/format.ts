/** Display formats shared by the pages. */
import { dateLocale } from './i18n';

export const DASH = '—';

const pad2 = (n: number) => String(n).padStart(2, '0');

function wholeSeconds(seconds: number): number {
  return Math.max(0, Math.floor(seconds));
}

/** hh:mm of whole seconds (7 500 → "02:05"); a dash when absent. */
export function formatHoursMinutes(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return DASH;
  const s = wholeSeconds(seconds);
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}`;
}

function hms(seconds: number): string {
  const s = wholeSeconds(seconds);
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}

/** Time since the run started, by the local clock; never negative. */
export function formatElapsed(startedAt: string | null | undefined, nowMs: number): string {
  const start = startedAt ? Date.parse(startedAt) : NaN;
  if (Number.isNaN(start)) return '00:00:00';
  return hms((nowMs - start) / 1000);
}

/** "42s" below a minute, else "2m 05s". */
export function formatIdle(seconds: number | null | undefined): string {
  const s = wholeSeconds(typeof seconds === 'number' && Number.isFinite(seconds) ? seconds : 0);
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}m ${pad2(s % 60)}s`;
}

/** Time of day in the system's default locale; a dash when absent or unreadable. */
export function formatTimeOfDay(iso: string | null | undefined): string {
  if (!iso) return DASH;
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return DASH;
  return d.toLocaleTimeString();
}

/**
 * Download size with the French unit abbreviations in every language:
 * "80.0 Mo" from one mebibyte up, else at least "1 Ko"; nothing for no size.
 */
export function formatSize(size: unknown): string | null {
  if (typeof size !== 'number' || !Number.isFinite(size) || size <= 0) return null;
  const mo = size / 1_048_576;
  if (mo >= 1) return `${mo.toFixed(1)} Mo`;
  return `${Math.max(1, Math.round(size / 1024))} Ko`;
}

/** Day and short month in the UI language's locale; empty when absent or invalid. */
export function formatTaskDate(iso: string | null | undefined, language: string): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return new Intl.DateTimeFormat(dateLocale(language), { day: 'numeric', month: 'short' }).format(d);
}
