/** Records exchanged with the program through the commands. */

export interface AgentSettings {
  api_base_url: string;
  workspace_id: string | null;
  default_project_id: string | null;
  default_task_id: string | null;
  default_description: string | null;
  default_billable: boolean;
  idle_threshold_seconds: number;
  capture_interval_seconds: number;
  sync_interval_seconds: number;
  autostart: boolean;
  skipped_update_version: string | null;
  screenshot_enabled: boolean;
  screenshot_interval_seconds: number;
  screenshot_jpeg_quality: number;
  screenshot_all_monitors: boolean;
  screenshot_only_when_timer_running: boolean;
  language: string;
}

/** What the settings form sends; the program completes the other members. */
export interface SettingsUpdate {
  api_base_url: string;
  workspace_id: string | null;
  default_project_id: string | null;
  idle_threshold_seconds: number;
  capture_interval_seconds: number;
  sync_interval_seconds: number;
}

export type SyncState =
  | 'idle'
  | 'synced'
  | 'pending'
  | 'offline'
  | 'retrying'
  | 'serverUnavailable'
  | 'authIssue';

export interface SpoolCounts {
  segments: number;
  blocked: number;
  screenshots: number;
  app_usage: number;
}

export type DbState = 'healthy' | 'recovered' | 'unavailable';

export interface TrackerStatus {
  running: boolean;
  started_at: string | null;
  current_app: string | null;
  current_window: string | null;
  idle_seconds: number;
  is_idle: boolean;
  pending_count: number;
  last_sync_at: string | null;
  last_sync_uploaded: number;
  last_sync_failed: number;
  blocked_count: number;
  blocked_reason: string | null;
  last_error: string | null;
  /** A SyncState; kept open because an unknown value is shown as it is. */
  sync_state: string;
  spool: SpoolCounts;
  recovered_segments: number;
  recovered_seconds: number;
  local_db_state: string;
  local_db_salvaged: number;
  /** What this desktop session does not let the agent see ("window", "idle", "input",
   * "screenshots"); absent when it sees everything. */
  capture_unavailable?: string[];
}

export interface AppInfo {
  name: string;
  version: string;
  platform: string;
}

export interface WorkspaceLabel {
  organization: string | null;
  workspace: string | null;
}

export interface AccountInfo {
  email: string | null;
  name: string | null;
  organization: string | null;
  workspace: string | null;
}

export interface Project {
  id: string;
  name: string;
}

export type TaskStatus = 'todo' | 'in_progress' | 'done';

export interface Task {
  id: string;
  project_id: string | null;
  name: string;
  description: string | null;
  /** One of TaskStatus in practice; the server may send other words. */
  status: string;
  updated_at: string | null;
}

export type AutostartState = 'on' | 'off' | 'disabled_in_windows' | 'unsupported';

export type UpdateStatus = 'available' | 'current' | 'error';

export interface UpdateCheck {
  status: UpdateStatus | string;
  currentVersion: string;
  newVersion: string | null;
  downloadUrl: string | null;
  sha256: string | null;
  size: number | null;
  releaseNotes: string | null;
  releaseNotesByLanguage: Record<string, string> | null;
  reason: string | null;
}

/** An update check describes an offer only when it says where and what to fetch. */
export function isUpdateAvailable(check: UpdateCheck | null | undefined): check is UpdateCheck & {
  newVersion: string;
  downloadUrl: string;
  sha256: string;
} {
  return (
    !!check &&
    check.status === 'available' &&
    !!check.newVersion &&
    !!check.downloadUrl &&
    !!check.sha256
  );
}
