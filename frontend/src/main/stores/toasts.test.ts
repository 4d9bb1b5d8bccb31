import { describe, expect, it, vi } from 'vitest';
import { ctl, mount, useMainWindow } from '../../test/mainWindow';
import { TOAST_MS, ToastStore } from './toasts';

useMainWindow();

describe('toasts', () => {
  it('clears the toast after three seconds', async () => {
    await mount();
    await ctl.run.start();
    expect(ctl.get().toast).not.toBeNull();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(ctl.get().toast).toBeNull();
  });
});

describe('toast store', () => {
  it('shows one toast at a time, each for three seconds from its own start', () => {
    const toasts = new ToastStore();
    toasts.okKey('trackingStarted');
    vi.advanceTimersByTime(2_000);
    toasts.err('HTTP 500');
    expect(toasts.get().toast).toEqual({ kind: 'err', text: 'HTTP 500', id: 2 });
    vi.advanceTimersByTime(2_000); // the first toast's clock no longer runs
    expect(toasts.get().toast).not.toBeNull();
    vi.advanceTimersByTime(1_000);
    expect(toasts.get().toast).toBeNull();
  });

  it('stops its clock when the window goes', () => {
    const toasts = new ToastStore();
    const seen: unknown[] = [];
    toasts.subscribe((s) => seen.push(s.toast));
    toasts.ok('Saved');
    toasts.dispose();
    vi.advanceTimersByTime(TOAST_MS);
    expect(seen).toHaveLength(1);
  });
});
