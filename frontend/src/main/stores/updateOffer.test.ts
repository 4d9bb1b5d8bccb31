import { describe, expect, it } from 'vitest';
import { count, flush, mount, useMainWindow } from '../../test/mainWindow';

useMainWindow();

describe('update offer', () => {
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
