import { describe, expect, it, vi } from 'vitest';
import { failWith, settingsFixture } from '../test/fakeBridge';
import { MIN, count, ctl, fake, flush, mount, useMainWindow } from '../test/mainWindow';

useMainWindow();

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

describe('page state', () => {
  it("shows every store's change in one state, the same object until something changes", async () => {
    await mount();
    const seen: string[] = [];
    ctl.subscribe((s) => seen.push(`${s.search}|${s.settings?.workspace_id}`));
    const before = ctl.get();
    expect(ctl.get()).toBe(before);
    ctl.panel.setSearch('report');
    expect(seen).toEqual(['report|ws-1']);
    expect(ctl.get()).not.toBe(before);
    expect(ctl.get().search).toBe('report');
  });

  it('follows the settings tab: a new workspace or a new pairing loads the lists, once per workspace', async () => {
    await mount({ cmd_has_token: () => false });
    expect(count('cmd_list_projects')).toBe(0);
    ctl.setHasToken(true);
    await flush();
    expect(count('cmd_list_projects')).toBe(1);
    ctl.setSettings(settingsFixture());
    await flush();
    expect(count('cmd_list_projects')).toBe(1);
    ctl.setSettings(settingsFixture({ workspace_id: 'ws-2' }));
    await flush();
    expect(count('cmd_list_projects')).toBe(2);
    expect(count('cmd_workspace_label')).toBe(2);
  });
});
