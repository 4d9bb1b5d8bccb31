import type { AgentSettings, AutostartState, SettingsUpdate } from '../shared/types';

export const DEV_API_BASE_URL = 'http://localhost:8080/api';

export interface SettingsForm {
  api_base_url: string;
  workspace_id: string;
  default_project_id: string;
  token: string;
  idle_threshold_seconds: string;
  capture_interval_seconds: string;
  sync_interval_seconds: string;
}

export function initialSettingsForm(s: AgentSettings | null): SettingsForm {
  return {
    api_base_url: s?.api_base_url || DEV_API_BASE_URL,
    workspace_id: s?.workspace_id ?? '',
    default_project_id: s?.default_project_id ?? '',
    token: '',
    idle_threshold_seconds: String(s?.idle_threshold_seconds ?? 300),
    capture_interval_seconds: String(s?.capture_interval_seconds ?? 10),
    sync_interval_seconds: String(s?.sync_interval_seconds ?? 60),
  };
}

/** Integer part of a number field; an empty or unreadable field counts as 0. */
function wholeNumber(text: string): number {
  const n = Math.trunc(Number(text.trim() === '' ? 0 : text));
  return Number.isFinite(n) ? n : 0;
}

/** The six members the form owns, with the lower bounds the tracker relies on. */
export function buildSettingsUpdate(form: SettingsForm): SettingsUpdate {
  const orNull = (v: string) => (v.trim() === '' ? null : v.trim());
  return {
    api_base_url: form.api_base_url.trim(),
    workspace_id: orNull(form.workspace_id),
    default_project_id: orNull(form.default_project_id),
    idle_threshold_seconds: Math.max(60, wholeNumber(form.idle_threshold_seconds)),
    capture_interval_seconds: Math.max(2, wholeNumber(form.capture_interval_seconds)),
    sync_interval_seconds: Math.max(10, wholeNumber(form.sync_interval_seconds)),
  };
}

export type AutostartView = AutostartState | 'unknown';

export function normaliseAutostart(value: unknown): AutostartView {
  return value === 'on' || value === 'off' || value === 'disabled_in_windows' || value === 'unsupported'
    ? value
    : 'unknown';
}
