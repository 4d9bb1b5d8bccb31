import { describe, expect, it } from 'vitest';
import { settingsFixture } from '../../test/fakeBridge';
import { count, ctl, fake, flush, mount, useMainWindow } from '../../test/mainWindow';

useMainWindow();

describe('menu', () => {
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

  it('Escape closes the About box first, then the menu', async () => {
    await mount();
    ctl.menu.toggle();
    ctl.menu.openAbout();
    ctl.menu.toggle();
    expect(ctl.get()).toMatchObject({ aboutOpen: true, menuOpen: true });
    ctl.escape();
    expect(ctl.get()).toMatchObject({ aboutOpen: false, menuOpen: true });
    ctl.escape();
    expect(ctl.get()).toMatchObject({ aboutOpen: false, menuOpen: false });
  });

  it.each([
    [false, 0],
    [true, 1],
  ])('reloads what the window shows on refresh (panel open: %s)', async (panelOpen, taskReads) => {
    await mount({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
    });
    if (panelOpen) ctl.panel.toggle();
    await flush();
    const reads = ['cmd_today_tracked_seconds', 'cmd_list_projects', 'cmd_workspace_label', 'cmd_list_tasks', 'cmd_account_info'];
    const before = reads.map(count);
    await ctl.menu.refreshData();
    const after = reads.map(count);
    // The project list's own reload reads the tasks once more; the open panel asks for them too.
    expect(after.map((n, i) => n - before[i])).toEqual([1, 1, 1, 1 + taskReads, 1]);
    expect(ctl.get().toast).toMatchObject({ kind: 'ok', key: 'dataRefreshed' });
  });
});
