/** An in-memory stand-in for the desktop shell's bridge, with recorded calls. */
import { resetBridgeSubscriptions, type QuorvinBridge, type WindowSize } from '../shared/bridge';
import type { AgentSettings, TrackerStatus } from '../shared/types';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: Array<{ name: string; args: Record<string, unknown> }>;
  handlers: Record<string, Handler>;
  size: WindowSize;
  minSize: WindowSize | null;
  opened: string[];
  emit(event: string, payload?: unknown): void;
  /** Messages written through cmd_log_frontend, as "level message". */
  logs(): string[];
  callsOf(name: string): Array<Record<string, unknown>>;
}

export function settingsFixture(patch: Partial<AgentSettings> = {}): AgentSettings {
  return {
    api_base_url: 'https://q.example.com/api',
    workspace_id: 'ws-1',
    default_project_id: null,
    default_task_id: null,
    default_description: null,
    default_billable: false,
    idle_threshold_seconds: 300,
    capture_interval_seconds: 10,
    sync_interval_seconds: 15,
    autostart: false,
    skipped_update_version: null,
    screenshot_enabled: false,
    screenshot_interval_seconds: 300,
    screenshot_jpeg_quality: 70,
    screenshot_all_monitors: true,
    screenshot_only_when_timer_running: true,
    language: 'en',
    ...patch,
  };
}

export function statusFixture(patch: Partial<TrackerStatus> = {}): TrackerStatus {
  return {
    running: false,
    started_at: null,
    current_app: null,
    current_window: null,
    idle_seconds: 0,
    is_idle: false,
    pending_count: 0,
    last_sync_at: null,
    last_sync_uploaded: 0,
    last_sync_failed: 0,
    blocked_count: 0,
    blocked_reason: null,
    last_error: null,
    sync_state: 'idle',
    spool: { segments: 0, blocked: 0, screenshots: 0, app_usage: 0 },
    recovered_segments: 0,
    recovered_seconds: 0,
    local_db_state: 'healthy',
    local_db_salvaged: 0,
    ...patch,
  };
}

/** A configured agent, stopped, with no projects: each test overrides what it needs. */
export function defaultHandlers(): Record<string, Handler> {
  return {
    cmd_get_settings: () => settingsFixture(),
    cmd_has_token: () => true,
    cmd_status: () => statusFixture(),
    cmd_today_tracked_seconds: () => 0,
    cmd_check_update: () => ({ status: 'current', currentVersion: '0.1.12', releaseNotesByLanguage: {} }),
    cmd_list_projects: () => [],
    cmd_list_tasks: () => [],
    cmd_workspace_label: () => ({ organization: 'Org', workspace: 'Team' }),
    cmd_set_assignment: () => null,
    cmd_log_frontend: () => null,
    cmd_start: () => null,
    cmd_stop: () => null,
    cmd_quit: () => new Promise(() => undefined), // the process ends instead
    cmd_app_info: () => ({ name: 'Quorvin', version: '0.1.12', platform: 'linux x86_64' }),
    cmd_account_info: () => ({ email: 'a@b.c', name: 'Ada', organization: 'Org', workspace: 'Team' }),
    cmd_get_autostart: () => 'off',
    cmd_pending_update: () => null,
    cmd_dismiss_update: () => null,
  };
}

export function installFakeBridge(overrides: Record<string, Handler> = {}): FakeBridge {
  resetBridgeSubscriptions();
  const listeners = new Map<string, Array<(p: unknown) => void>>();
  const fake: FakeBridge = {
    calls: [],
    handlers: { ...defaultHandlers(), ...overrides },
    size: { width: 380, height: 640 },
    minSize: null,
    opened: [],
    emit(event, payload = null) {
      for (const cb of listeners.get(event) ?? []) cb(payload);
    },
    logs() {
      return fake.calls
        .filter((c) => c.name === 'cmd_log_frontend')
        .map((c) => `${String(c.args.level)} ${String(c.args.message)}`);
    },
    callsOf(name) {
      return fake.calls.filter((c) => c.name === name).map((c) => c.args);
    },
  };
  const bridge: QuorvinBridge = {
    async invoke(name, args = {}) {
      fake.calls.push({ name, args });
      const h = fake.handlers[name];
      if (!h) throw `unknown command ${name}`;
      return await h(args);
    },
    listen(event, cb) {
      listeners.set(event, [...(listeners.get(event) ?? []), cb]);
    },
    window: {
      innerSize: () => ({ ...fake.size }),
      setSize: (width, height) => {
        fake.size = { width, height };
      },
      setMinSize: (width, height) => {
        fake.minSize = { width, height };
      },
    },
    openExternal: (url) => {
      fake.opened.push(url);
    },
  };
  window.quorvin = bridge;
  return fake;
}

/** A command that fails with the given text. */
export const failWith =
  (text: string): Handler =>
  () => {
    throw text;
  };

export function setVisibility(state: 'visible' | 'hidden'): void {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}
