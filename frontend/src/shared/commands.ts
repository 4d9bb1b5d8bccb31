/** Typed wrappers for the 29 commands of the program. Failures reject with the error text. */
import { invoke } from './bridge';
import type {
  AccountInfo,
  AgentSettings,
  AppInfo,
  Project,
  SettingsUpdate,
  Task,
  TrackerStatus,
  UpdateCheck,
  WorkspaceLabel,
} from './types';

export type LogLevel = 'info' | 'error';

export interface Assignment {
  projectId: string | null;
  taskId: string | null;
  description: string | null;
  billable: boolean | null;
}

export interface NewTask {
  projectId: string;
  name: string;
  description: string | null;
  status: string;
}

export const commands = {
  getSettings: () => invoke<AgentSettings>('cmd_get_settings'),
  saveSettings: (settings: SettingsUpdate | AgentSettings) =>
    invoke<null>('cmd_save_settings', { settings }),
  setLanguage: (language: string) => invoke<null>('cmd_set_language', { language }),

  setToken: (token: string) => invoke<null>('cmd_set_token', { token }),
  clearToken: () => invoke<null>('cmd_clear_token'),
  hasToken: () => invoke<boolean>('cmd_has_token'),
  importConnectionCode: (code: string) => invoke<null>('cmd_import_connection_code', { code }),

  getAutostart: () => invoke<string>('cmd_get_autostart'),
  setAutostart: (enabled: boolean) => invoke<string>('cmd_set_autostart', { enabled }),

  appInfo: () => invoke<AppInfo>('cmd_app_info'),
  logFrontend: (level: LogLevel, message: string) =>
    invoke<null>('cmd_log_frontend', { level, message }),

  workspaceLabel: () => invoke<WorkspaceLabel>('cmd_workspace_label'),
  accountInfo: () => invoke<AccountInfo>('cmd_account_info'),

  listProjects: () => invoke<Project[]>('cmd_list_projects'),
  listTasks: (projectId: string) => invoke<Task[]>('cmd_list_tasks', { projectId }),
  createTask: (task: NewTask) => invoke<Task>('cmd_create_task', { ...task }),

  todayTrackedSeconds: () => invoke<number>('cmd_today_tracked_seconds'),

  status: () => invoke<TrackerStatus>('cmd_status'),
  start: () => invoke<null>('cmd_start'),
  stop: () => invoke<null>('cmd_stop'),
  setAssignment: (a: Assignment) => invoke<null>('cmd_set_assignment', { ...a }),

  checkUpdate: () => invoke<UpdateCheck>('cmd_check_update'),
  pendingUpdate: () => invoke<UpdateCheck | null>('cmd_pending_update'),
  showUpdateWindow: (check: UpdateCheck) => invoke<boolean>('cmd_show_update_window', { check }),
  dismissUpdate: () => invoke<null>('cmd_dismiss_update'),
  skipUpdate: (version: string) => invoke<null>('cmd_skip_update', { version }),
  downloadUpdate: (url: string, sha256: string, size: number | null) =>
    invoke<string>('cmd_download_update', { url, sha256, size }),
  installUpdate: (path: string) => invoke<null>('cmd_install_update', { path }),
  /** Stops tracking and ends the program, as the tray's quit item does; never answers. */
  quit: () => invoke<null>('cmd_quit'),
} as const;

/** The command names, in the order of the command table. */
export const COMMAND_NAMES = [
  'cmd_get_settings',
  'cmd_save_settings',
  'cmd_set_language',
  'cmd_set_token',
  'cmd_clear_token',
  'cmd_has_token',
  'cmd_import_connection_code',
  'cmd_get_autostart',
  'cmd_set_autostart',
  'cmd_app_info',
  'cmd_log_frontend',
  'cmd_workspace_label',
  'cmd_account_info',
  'cmd_list_projects',
  'cmd_list_tasks',
  'cmd_create_task',
  'cmd_today_tracked_seconds',
  'cmd_status',
  'cmd_start',
  'cmd_stop',
  'cmd_set_assignment',
  'cmd_check_update',
  'cmd_pending_update',
  'cmd_show_update_window',
  'cmd_dismiss_update',
  'cmd_skip_update',
  'cmd_download_update',
  'cmd_install_update',
  'cmd_quit',
] as const;
