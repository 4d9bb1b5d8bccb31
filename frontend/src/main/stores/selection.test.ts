import { describe, expect, it } from 'vitest';
import { settingsFixture, statusFixture } from '../../test/fakeBridge';
import { count, ctl, fake, flush, mount, task, useMainWindow } from '../../test/mainWindow';

useMainWindow();

const twoProjects = () => [
  { id: 'p1', name: 'One' },
  { id: 'p2', name: 'Two' },
];

describe('selection', () => {
  it('starts a new project from a clean slate: no search, filter, pending switch or open form', async () => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1', default_task_id: 't1' }),
      cmd_list_projects: twoProjects,
      cmd_list_tasks: ({ projectId }) => (projectId === 'p1' ? [task('t1', 'First'), task('t2', 'Second')] : []),
      cmd_status: () => statusFixture({ running: true }),
    });
    ctl.panel.setSearch('sec');
    ctl.panel.setStatusFilter('done');
    await ctl.run.clickTask(ctl.get().tasks[1]);
    ctl.newTask.open();
    ctl.newTask.edit({ newTaskName: 'Draft' });

    ctl.selection.selectProject('p2');
    await flush();
    expect(ctl.get()).toMatchObject({
      search: '',
      statusFilter: 'all',
      pendingSwitch: null,
      newTaskOpen: false,
      newTaskName: '',
      selection: { projectId: 'p2', taskId: '' },
      tasksLoaded: true,
    });
    expect(fake.callsOf('cmd_list_tasks').at(-1)).toEqual({ projectId: 'p2' });
    expect(fake.callsOf('cmd_set_assignment').at(-1)).toMatchObject({ projectId: 'p2', taskId: null });
  });

  it('saves a description when it is committed, not while it is typed, and keeps the settings copy in step', async () => {
    await mount();
    ctl.selection.typeDescription('Dra');
    await flush();
    expect(count('cmd_set_assignment')).toBe(0);
    ctl.selection.commitDescription('Draft');
    await flush();
    expect(fake.callsOf('cmd_set_assignment')).toEqual([{ projectId: null, taskId: null, description: 'Draft', billable: false }]);
    expect(ctl.get().settings?.default_description).toBe('Draft');
  });

  it('sends saves in the order they were made, one at a time', async () => {
    const pending: Array<() => void> = [];
    await mount({
      cmd_set_assignment: () => new Promise<null>((resolve) => pending.push(() => resolve(null))),
    });
    ctl.selection.setBillable(true);
    ctl.selection.selectTask('t2');
    await flush();
    expect(fake.callsOf('cmd_set_assignment')).toEqual([{ projectId: null, taskId: null, description: null, billable: true }]);
    pending.shift()!();
    await flush();
    expect(fake.callsOf('cmd_set_assignment').at(-1)).toEqual({ projectId: null, taskId: 't2', description: null, billable: true });
    pending.shift()!();
    await ctl.selection.saved();
    expect(ctl.get().settings).toMatchObject({ default_task_id: 't2', default_billable: true });
  });
});
