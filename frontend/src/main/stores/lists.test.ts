import { describe, expect, it, vi } from 'vitest';
import { settingsFixture, statusFixture } from '../../test/fakeBridge';
import { MIN, count, ctl, fake, flush, mount, task, useMainWindow } from '../../test/mainWindow';
import type { Task } from '../../shared/types';

useMainWindow();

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
