import { describe, expect, it, vi } from 'vitest';
import { setVisibility, statusFixture } from '../../test/fakeBridge';
import { MIN, count, ctl, fake, flush, mount, useMainWindow } from '../../test/mainWindow';

useMainWindow();

describe('polling', () => {
  it('reads the status every 5 s when stopped, every second while tracking, and not while hidden', async () => {
    let running = false;
    await mount({ cmd_status: () => statusFixture({ running, started_at: running ? '2026-03-01T10:00:00Z' : null }) });
    const base = count('cmd_status');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(count('cmd_status') - base).toBe(2);

    running = true;
    await vi.advanceTimersByTimeAsync(5_000); // picks up the running state
    const running0 = count('cmd_status');
    await vi.advanceTimersByTimeAsync(3_000);
    expect(count('cmd_status') - running0).toBe(3);

    setVisibility('hidden');
    const hidden0 = count('cmd_status');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count('cmd_status')).toBe(hidden0);

    const today0 = count('cmd_today_tracked_seconds');
    setVisibility('visible');
    await flush();
    expect(count('cmd_status')).toBe(hidden0 + 1);
    expect(count('cmd_today_tracked_seconds')).toBe(today0 + 1);
  });

  it("backs off today's total after failures, capped at 15 minutes, and logs once per series", async () => {
    let fail = true;
    await mount({
      cmd_today_tracked_seconds: () => {
        if (fail) throw 'HTTP 502 on GET /time-entries';
        return 7500;
      },
    });
    expect(count('cmd_today_tracked_seconds')).toBe(1); // at mount: first failure
    await vi.advanceTimersByTimeAsync(5 * MIN); // first timer was armed before the failure
    expect(count('cmd_today_tracked_seconds')).toBe(2);
    await vi.advanceTimersByTimeAsync(15 * MIN - 1); // 3 failures: 5 min × 8 capped at 15
    expect(count('cmd_today_tracked_seconds')).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(count('cmd_today_tracked_seconds')).toBe(3);
    expect(fake.logs().filter((l) => l.includes('today.refresh skipped'))).toEqual([
      'info today.refresh skipped: HTTP 502 on GET /time-entries',
    ]);

    fail = false;
    await vi.advanceTimersByTimeAsync(15 * MIN);
    expect(ctl.get().todaySeconds).toBe(7500);
    await vi.advanceTimersByTimeAsync(5 * MIN); // back to the normal pace
    expect(count('cmd_today_tracked_seconds')).toBe(5);
  });

  it("refreshes today's total only every 15 minutes while offline", async () => {
    await mount({ cmd_status: () => statusFixture({ sync_state: 'offline' }) });
    const before = count('cmd_today_tracked_seconds');
    await vi.advanceTimersByTimeAsync(15 * MIN - 1);
    expect(count('cmd_today_tracked_seconds')).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(count('cmd_today_tracked_seconds')).toBe(before + 1);
    await vi.advanceTimersByTimeAsync(15 * MIN);
    expect(count('cmd_today_tracked_seconds')).toBe(before + 2);
  });

  it('answers tracker-status-changed with a status read', async () => {
    await mount();
    const before = count('cmd_status');
    fake.emit('tracker-status-changed', null);
    await flush();
    expect(count('cmd_status')).toBe(before + 1);
  });
});
