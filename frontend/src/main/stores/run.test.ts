import { describe, expect, it, vi } from 'vitest';
import { failWith, settingsFixture, statusFixture } from '../../test/fakeBridge';
import { count, ctl, fake, flush, mount, task, useMainWindow } from '../../test/mainWindow';

useMainWindow();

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
