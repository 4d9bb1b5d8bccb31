import { describe, expect, it } from 'vitest';
import { failWith, settingsFixture, statusFixture } from '../../test/fakeBridge';
import { count, ctl, fake, mount, task, useMainWindow } from '../../test/mainWindow';

useMainWindow();

describe('new-task form', () => {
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
