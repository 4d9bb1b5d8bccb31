import { describe, expect, it } from 'vitest';
import { ctl, fake, flush, mount, useMainWindow } from '../../test/mainWindow';
import { PANEL_STORAGE_KEY } from './panel';

useMainWindow();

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
});
