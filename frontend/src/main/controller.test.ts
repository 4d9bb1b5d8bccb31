import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  failWith,
  installFakeBridge,
  setVisibility,
  settingsFixture,
  statusFixture,
  type FakeBridge,
  type Handler,
} from '../test/fakeBridge';
import type { Task } from '../shared/types';
import { MainController, PANEL_STORAGE_KEY } from './controller';

const MIN = 60_000;
let ctl: MainController;
let fake: FakeBridge;

async function flush(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
}

async function mount(overrides: Record<string, Handler> = {}): Promise<void> {
  fake = installFakeBridge(overrides);
  ctl = new MainController();
  await ctl.mount();
  await flush();
}

const count = (name: string) => fake.callsOf(name).length;
const task = (id: string, name: string, projectId = 'p1'): Task => ({
  id,
  name,
  project_id: projectId,
  description: `about ${name}`,
  status: 'todo',
  updated_at: null,
});

beforeEach(() => {
  vi.useFakeTimers();
  setVisibility('visible');
  window.localStorage.clear();
});

afterEach(() => {
  ctl?.unmount();
  vi.useRealTimers();
});

describe('start-up', () => {
  it('shows the failure and starts nothing when the program cannot be reached', async () => {
    await mount({ cmd_status: failWith('connection refused') });
    expect(ctl.get().bootError).toBe('connection refused');
    expect(ctl.get().ready).toBe(false);
    expect(fake.logs()).toContain('error app.onMount: connection refused');
    await vi.advanceTimersByTimeAsync(20 * MIN);
    expect(count('cmd_status')).toBe(1);
    expect(count('cmd_today_tracked_seconds')).toBe(0);
    expect(count('cmd_list_projects')).toBe(0);
  });

  it('takes the language and the selection from the settings', async () => {
    await mount({
      cmd_get_settings: () =>
        settingsFixture({ language: 'ja-JP', default_project_id: 'p1', default_description: 'notes', default_billable: true }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
    });
    expect(ctl.get().language).toBe('ja');
    expect(ctl.get().selection).toEqual({ projectId: 'p1', taskId: '', description: 'notes', billable: true });
    expect(fake.logs()).toEqual(
      expect.arrayContaining(['info projects.load ok: 1 project(s)', 'info workspace.label ok: org=set ws=set', 'info tasks.load ok: 0 task(s)']),
    );
  });

  it('loads no list while the agent is not paired', async () => {
    await mount({ cmd_has_token: () => false });
    expect(count('cmd_list_projects')).toBe(0);
    expect(count('cmd_workspace_label')).toBe(0);
  });
});

describe('polling', () => {
  it('reads the status every 5 s when stopped, every second while tracking, and not while hidden', async () => {
    let running = false;
    await mount({ cmd_status: () => statusFixture({ running, started_at: running ? '2026-03-01T10:00:00Z' : null }) });
    const base = count('cmd_status');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(count('cmd_status') - base).toBe(2);

    running = true;
    await vi.advanceTimersByTimeAsync(5_000); // picks up the running state
    const running0 = count('cmd_status');
    await vi.advanceTimersByTimeAsync(3_000);
    expect(count('cmd_status') - running0).toBe(3);

    setVisibility('hidden');
    const hidden0 = count('cmd_status');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count('cmd_status')).toBe(hidden0);

    const today0 = count('cmd_today_tracked_seconds');
    setVisibility('visible');
    await flush();
    expect(count('cmd_status')).toBe(hidden0 + 1);
    expect(count('cmd_today_tracked_seconds')).toBe(today0 + 1);
  });

  it("backs off today's total after failures, capped at 15 minutes, and logs once per series", async () => {
    let fail = true;
    await mount({
      cmd_today_tracked_seconds: () => {
        if (fail) throw 'HTTP 502 on GET /time-entries';
        return 7500;
      },
    });
    expect(count('cmd_today_tracked_seconds')).toBe(1); // at mount: first failure
    await vi.advanceTimersByTimeAsync(5 * MIN); // first timer was armed before the failure
    expect(count('cmd_today_tracked_seconds')).toBe(2);
    await vi.advanceTimersByTimeAsync(15 * MIN - 1); // 3 failures: 5 min × 8 capped at 15
    expect(count('cmd_today_tracked_seconds')).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(count('cmd_today_tracked_seconds')).toBe(3);
    expect(fake.logs().filter((l) => l.includes('today.refresh skipped'))).toEqual([
      'info today.refresh skipped: HTTP 502 on GET /time-entries',
    ]);

    fail = false;
    await vi.advanceTimersByTimeAsync(15 * MIN);
    expect(ctl.get().todaySeconds).toBe(7500);
    await vi.advanceTimersByTimeAsync(5 * MIN); // back to the normal pace
    expect(count('cmd_today_tracked_seconds')).toBe(5);
  });

  it("refreshes today's total only every 15 minutes while offline", async () => {
    await mount({ cmd_status: () => statusFixture({ sync_state: 'offline' }) });
    const before = count('cmd_today_tracked_seconds');
    await vi.advanceTimersByTimeAsync(15 * MIN - 1);
    expect(count('cmd_today_tracked_seconds')).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(count('cmd_today_tracked_seconds')).toBe(before + 1);
    await vi.advanceTimersByTimeAsync(15 * MIN);
    expect(count('cmd_today_tracked_seconds')).toBe(before + 2);
  });

  it('answers tracker-status-changed with a status read', async () => {
    await mount();
    const before = count('cmd_status');
    fake.emit('tracker-status-changed', null);
    await flush();
    expect(count('cmd_status')).toBe(before + 1);
  });
});

describe('project list and selection', () => {
  it('drops a saved project this workspace no longer has, logs it and saves the empty selection', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'gone', default_task_id: 't1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
    });
    expect(ctl.get().selection.projectId).toBe('');
    expect(fake.logs()).toContain('info selection.reset: dropped project+task — not in this workspace');
    expect(fake.callsOf('cmd_set_assignment').at(-1)).toEqual({
      projectId: null,
      taskId: null,
      description: null,
      billable: false,
    });
    expect(count('cmd_list_tasks')).toBe(0);
  });

  it('drops a saved task the project no longer has', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1', default_task_id: 'old' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_list_tasks: () => [task('t1', 'Write')],
    });
    expect(ctl.get().selection).toMatchObject({ projectId: 'p1', taskId: '' });
    expect(fake.logs()).toContain('info selection.reset: dropped task — not in this workspace');
    expect(fake.callsOf('cmd_set_assignment').at(-1)).toMatchObject({ projectId: 'p1', taskId: null });
  });

  it('saves nothing when the saved selection is still valid', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1', default_task_id: 't1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_list_tasks: () => [task('t1', 'Write')],
    });
    expect(count('cmd_set_assignment')).toBe(0);
  });

  it('retries a failed list with a doubling delay, holds off while offline and reloads when sync recovers', async () => {
    let projectsFail = true;
    let syncState = 'synced';
    await mount({
      cmd_list_projects: () => {
        if (projectsFail) throw 'HTTP 503 on GET /projects';
        return [{ id: 'p1', name: 'One' }];
      },
      cmd_status: () => statusFixture({ sync_state: syncState }),
    });
    expect(fake.logs()).toContain('error projects.load failed: HTTP 503 on GET /projects');
    expect(count('cmd_list_projects')).toBe(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(count('cmd_list_projects')).toBe(2);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(count('cmd_list_projects')).toBe(2);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(count('cmd_list_projects')).toBe(3);

    syncState = 'offline';
    await vi.advanceTimersByTimeAsync(5_000);
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(count('cmd_list_projects')).toBe(3);

    projectsFail = false;
    syncState = 'synced';
    await vi.advanceTimersByTimeAsync(5_000); // next status poll sees the recovery
    expect(count('cmd_list_projects')).toBe(4);
    expect(ctl.get().projects).toEqual([{ id: 'p1', name: 'One' }]);
    expect(ctl.get().projectsError).toBeNull();
    await vi.advanceTimersByTimeAsync(20 * MIN);
    expect(count('cmd_list_projects')).toBe(4);
  });

  it('ignores a task list that arrives after the project changed', async () => {
    let release: (v: Task[]) => void = () => undefined;
    await mount({
      cmd_list_projects: () => [
        { id: 'p1', name: 'One' },
        { id: 'p2', name: 'Two' },
      ],
      cmd_list_tasks: ({ projectId }) =>
        projectId === 'p1' ? new Promise<Task[]>((r) => (release = r)) : [task('t2', 'Second', 'p2')],
    });
    ctl.selection.selectProject('p1');
    ctl.selection.selectProject('p2');
    await flush();
    release([task('t1', 'First')]);
    await flush();
    expect(ctl.get().tasks.map((t) => t.id)).toEqual(['t2']);
  });
});

describe('start, stop and switch', () => {
  const projects = () => [{ id: 'p1', name: 'One' }];

  it.each([
    ['no workspace', { cmd_get_settings: () => settingsFixture({ workspace_id: null, default_project_id: 'p1' }) }, 'needWorkspace', 'settings'],
    ['no token', { cmd_has_token: () => false, cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }) }, 'needToken', 'settings'],
    ['no project', {}, 'needProject', 'main'],
  ])('refuses to start with %s', async (_name, overrides, key, tab) => {
    await mount({ cmd_list_projects: projects, ...overrides });
    await ctl.run.start();
    expect(ctl.get().toast).toMatchObject({ kind: 'err', key });
    expect(ctl.get().tab).toBe(tab);
    expect(count('cmd_start')).toBe(0);
  });

  it('refuses a project the loaded list does not have, and clears it', async () => {
    await mount({ cmd_list_projects: projects });
    ctl.selection.selectProject('p9');
    await flush();
    await ctl.run.start();
    expect(ctl.get().toast).toMatchObject({ kind: 'err', key: 'projectNotHere' });
    expect(ctl.get().selection.projectId).toBe('');
    expect(count('cmd_start')).toBe(0);
  });

  it('saves the selection before starting, then reads the status and speeds up polling', async () => {
    let running = false;
    await mount({
      cmd_list_projects: projects,
      cmd_start: () => {
        running = true;
        return null;
      },
      cmd_status: () => statusFixture({ running, started_at: running ? '2026-03-01T10:00:00Z' : null }),
    });
    ctl.selection.selectProject('p1');
    ctl.selection.commitDescription('Report');
    await ctl.run.start();
    const order = fake.calls.map((c) => c.name).filter((n) => ['cmd_set_assignment', 'cmd_start', 'cmd_status'].includes(n));
    expect(order.slice(-4)).toEqual(['cmd_set_assignment', 'cmd_set_assignment', 'cmd_start', 'cmd_status']);
    expect(fake.callsOf('cmd_set_assignment').at(-1)).toMatchObject({ projectId: 'p1', description: 'Report' });
    expect(ctl.get().toast).toMatchObject({ kind: 'ok', key: 'trackingStarted' });
    expect(ctl.get().busy).toBe(false);
    const before = count('cmd_status');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(count('cmd_status') - before).toBe(2);
  });

  it('reports a failed start with the error text', async () => {
    await mount({ cmd_list_projects: projects, cmd_start: failWith('no project selected — choose a project before tracking') });
    ctl.selection.selectProject('p1');
    await ctl.run.start();
    expect(ctl.get().actionError).toBe('no project selected — choose a project before tracking');
    expect(ctl.get().toast).toMatchObject({ kind: 'err', text: 'no project selected — choose a project before tracking' });
    expect(fake.logs()).toContain('error tracker.start failed: no project selected — choose a project before tracking');
  });

  it('clears the toast after three seconds', async () => {
    await mount();
    await ctl.run.start();
    expect(ctl.get().toast).not.toBeNull();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(ctl.get().toast).toBeNull();
  });

  it('stops, re-reads the status and refreshes the total', async () => {
    await mount({ cmd_status: () => statusFixture({ running: true, started_at: '2026-03-01T10:00:00Z' }) });
    const today = count('cmd_today_tracked_seconds');
    await ctl.run.stop();
    expect(count('cmd_stop')).toBe(1);
    expect(count('cmd_today_tracked_seconds')).toBe(today + 1);
    expect(ctl.get().toast).toMatchObject({ kind: 'ok', key: 'trackingStopped' });
  });

  it('switches a running session to another task: stop, refile, start', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1', default_task_id: 't1' }),
      cmd_list_projects: projects,
      cmd_list_tasks: () => [task('t1', 'First'), task('t2', 'Second')],
      cmd_status: () => statusFixture({ running: true, started_at: '2026-03-01T10:00:00Z' }),
    });
    const second = ctl.get().tasks[1];
    await ctl.run.clickTask(ctl.get().tasks[0]); // the task being tracked: nothing
    expect(ctl.get().pendingSwitch).toBeNull();
    await ctl.run.clickTask(second);
    expect(ctl.get().pendingSwitch?.id).toBe('t2');
    fake.calls.length = 0;
    await ctl.run.confirmSwitch();
    expect(fake.calls.map((c) => c.name).filter((n) => n !== 'cmd_log_frontend')).toEqual([
      'cmd_stop',
      'cmd_status',
      'cmd_today_tracked_seconds',
      'cmd_set_assignment',
      'cmd_start',
      'cmd_status',
    ]);
    expect(fake.callsOf('cmd_set_assignment')[0]).toMatchObject({ projectId: 'p1', taskId: 't2', description: 'about Second' });
    expect(ctl.get().toast).toMatchObject({ kind: 'ok', key: 'switchedTask' });
  });

  it('reports a failed switch and re-reads the status', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: projects,
      cmd_list_tasks: () => [task('t2', 'Second')],
      cmd_status: () => statusFixture({ running: true }),
      cmd_start: failWith('HTTP 409'),
    });
    await ctl.run.clickTask(ctl.get().tasks[0]);
    await ctl.run.confirmSwitch();
    expect(fake.logs()).toContain('error tasks.switch failed: HTTP 409');
    expect(ctl.get().actionError).toBe('HTTP 409');
    expect(fake.calls.at(-1)?.name === 'cmd_status' || fake.calls.at(-2)?.name === 'cmd_status').toBe(true);
  });

  it('adopting a task of another project brings its project along', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [
        { id: 'p1', name: 'One' },
        { id: 'p2', name: 'Two' },
      ],
    });
    await ctl.run.clickTask(task('t7', 'Elsewhere', 'p2'));
    expect(ctl.get().selection).toMatchObject({ projectId: 'p2', taskId: 't7', description: 'about Elsewhere' });
    expect(fake.logs()).toContain('info task.adopt: project follows the task');
    expect(ctl.get().toast).toMatchObject({ kind: 'ok', key: 'taskSelected' });
  });
});

describe('tasks panel', () => {
  it('remembers its state, widens the window and restores it', async () => {
    await mount();
    ctl.panel.toggle();
    await flush();
    expect(window.localStorage.getItem(PANEL_STORAGE_KEY)).toBe('1');
    expect(fake.size).toEqual({ width: 880, height: 700 });
    expect(fake.minSize).toEqual({ width: 880, height: 480 });
    ctl.panel.toggle();
    await flush();
    expect(window.localStorage.getItem(PANEL_STORAGE_KEY)).toBe('0');
    expect(fake.size).toEqual({ width: 380, height: 640 });
    expect(fake.minSize).toEqual({ width: 320, height: 480 });
  });

  it('opens at start-up when it was left open', async () => {
    window.localStorage.setItem(PANEL_STORAGE_KEY, '1');
    await mount();
    expect(ctl.get().panelOpen).toBe(true);
    expect(fake.size).toEqual({ width: 880, height: 700 });
  });

  it('logs and goes on when the window cannot be resized', async () => {
    await mount();
    window.quorvin!.window = undefined;
    ctl.panel.toggle();
    await flush();
    expect(fake.logs().some((l) => l.startsWith('info window.resize skipped: window facilities unavailable'))).toBe(true);
    expect(ctl.get().panelOpen).toBe(true);
  });

  it.each([
    [false, 'tNew'],
    [true, ''],
  ])('a created task is selected only when not tracking (running=%s)', async (running, selected) => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_status: () => statusFixture({ running }),
      cmd_create_task: (args) => ({ ...task('tNew', String(args.name)), description: null }),
    });
    ctl.newTask.open();
    ctl.newTask.edit({ newTaskName: '  Draft plan ' });
    await ctl.newTask.submit();
    expect(fake.callsOf('cmd_create_task')).toEqual([{ projectId: 'p1', name: 'Draft plan', description: null, status: 'todo' }]);
    expect(ctl.get().tasks.map((t) => t.id)).toEqual(['tNew']);
    expect(ctl.get().newTaskOpen).toBe(false);
    expect(ctl.get().selection.taskId).toBe(selected);
    expect(fake.logs()).toContain('info tasks.create ok');
  });

  it('checks the name before asking the program', async () => {
    await mount({ cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }), cmd_list_projects: () => [{ id: 'p1', name: 'One' }] });
    ctl.newTask.open();
    ctl.newTask.edit({ newTaskName: 'x'.repeat(501) });
    await ctl.newTask.submit();
    expect(ctl.get().newTaskError).toBe('That name is too long.');
    expect(count('cmd_create_task')).toBe(0);
  });

  it('shows the refusal of a creation in the form', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_create_task: failWith('this project is archived — restore it or pick another'),
    });
    ctl.newTask.open();
    ctl.newTask.edit({ newTaskName: 'Plan' });
    await ctl.newTask.submit();
    expect(ctl.get().newTaskError).toBe('this project is archived — restore it or pick another');
    expect(ctl.get().creating).toBe(false);
    expect(fake.logs()).toContain('error tasks.create failed: this project is archived — restore it or pick another');
  });
});

describe('menu and update offer', () => {
  it.each([
    ['https://q.example.com/API/', 'https://q.example.com', null],
    ['ftp://q.example.com/api', null, 'dashboardUnavailable'],
  ])('opens the dashboard of %s', async (base, opened, errKey) => {
    await mount({ cmd_get_settings: () => settingsFixture({ api_base_url: base }) });
    await ctl.menu.openDashboard();
    expect(fake.opened).toEqual(opened ? [opened] : []);
    if (errKey) expect(ctl.get().toast).toMatchObject({ kind: 'err', key: errKey });
  });

  it('loads the account and app info when the menu opens, once', async () => {
    await mount();
    ctl.menu.toggle();
    await flush();
    ctl.menu.toggle();
    ctl.menu.toggle();
    await flush();
    expect(count('cmd_app_info')).toBe(1);
    expect(count('cmd_account_info')).toBe(1);
    ctl.escape();
    expect(ctl.get().menuOpen).toBe(false);
  });

  it('asks for the update window again on focus until it was shown', async () => {
    const answers = [false, true];
    await mount({
      cmd_check_update: () => ({
        status: 'available',
        currentVersion: '0.1.12',
        newVersion: '0.1.13',
        downloadUrl: 'https://q.example.com/q.AppImage',
        sha256: 'a'.repeat(64),
        size: 10,
        releaseNotes: null,
        releaseNotesByLanguage: {},
        reason: null,
      }),
      cmd_show_update_window: () => answers.shift(),
    });
    expect(count('cmd_show_update_window')).toBe(1);
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(count('cmd_show_update_window')).toBe(2);
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(count('cmd_show_update_window')).toBe(2);
  });

  it('does not offer a check without a digest', async () => {
    await mount({
      cmd_check_update: () => ({ status: 'available', currentVersion: '0.1.12', newVersion: '0.2.0', downloadUrl: 'https://x', sha256: '' }),
    });
    expect(count('cmd_show_update_window')).toBe(0);
  });
});
