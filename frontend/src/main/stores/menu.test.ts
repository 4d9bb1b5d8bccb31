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
});
