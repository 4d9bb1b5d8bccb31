import type { TextKey, Translator } from '../shared/i18n';

export interface ListReason {
  key: TextKey;
  /** Status code worth showing: only for a plain refusal. */
  code?: number;
}

/** Why a project or task list could not be read, from the command's error text. */
export function listReason(errorText: string): ListReason {
  const m = /\bHTTP (\d{3})\b/.exec(errorText);
  if (!m) return { key: 'listWillRetry' };
  const code = Number(m[1]);
  if (code === 401) return { key: 'listAuthIssue' };
  if (code >= 500) return { key: 'listServerError' };
  if (code === 408 || code === 429) return { key: 'listWillRetry' };
  return { key: 'listRefused', code };
}

export function listReasonText(t: Translator, errorText: string): string {
  const r = listReason(errorText);
  return r.code === undefined ? t(r.key) : `${t(r.key)} (HTTP ${r.code})`;
}

/** "Projects unavailable — refused by the server (HTTP 403)". */
export function unavailableLine(t: Translator, headKey: TextKey, errorText: string): string {
  return `${t(headKey)} — ${listReasonText(t, errorText)}`;
}
