import { listen } from '../../shared/bridge';
import { commands } from '../../shared/commands';
import { errorText, logInfo } from '../../shared/log';
import { Store } from '../../shared/store';
import type { TrackerStatus } from '../../shared/types';
import { statusDelay, todayDelay } from '../schedule';
import { pageHidden, type MainStores, type Timer } from './hub';

export interface TrackerState {
  status: TrackerStatus | null;
  todaySeconds: number | null;
}

const TROUBLED = new Set(['offline', 'retrying', 'serverUnavailable', 'authIssue']);
const HEALTHY = new Set(['synced', 'pending']);

export function spoolTotal(status: TrackerStatus | null): number {
  const sp = status?.spool;
  return (sp?.segments ?? 0) + (sp?.screenshots ?? 0) + (sp?.app_usage ?? 0);
}

/** The tracker's status and today's total, polled at a pace that follows the run and the sync. */
export class TrackerStore extends Store<TrackerState> {
  private statusTimer: Timer | null = null;
  private todayTimer: Timer | null = null;
  private todayFailures = 0;
  private disposed = false;
  private cleanups: Array<() => void> = [];

  constructor(private readonly main: MainStores) {
    super({ status: null, todaySeconds: null });
  }

  /** Reads the status; throws when the program cannot be reached. */
  async load(): Promise<void> {
    this.applyStatus(await commands.status());
  }

  /** Starts polling, and follows the window's visibility and the program's status events. */
  follow(): void {
    void this.refreshToday();
    this.rearm();
    const onVisibility = () => this.onVisibilityChange();
    document.addEventListener('visibilitychange', onVisibility);
    this.cleanups.push(
      () => document.removeEventListener('visibilitychange', onVisibility),
      listen('tracker-status-changed', () => void this.onStatusEvent()),
    );
  }

  dispose(): void {
    this.disposed = true;
    for (const timer of [this.statusTimer, this.todayTimer]) {
      if (timer) clearTimeout(timer);
    }
    this.statusTimer = this.todayTimer = null;
    for (const fn of this.cleanups.splice(0)) fn();
  }

  running(): boolean {
    return !!this.state.status?.running;
  }

  /** Reads the status; a failure keeps the last one on screen. */
  async refreshStatus(): Promise<void> {
    try {
      await this.load();
    } catch {
      // polling failures are silent
    }
  }

  async refreshToday(): Promise<void> {
    try {
      const seconds = await commands.todayTrackedSeconds();
      this.todayFailures = 0;
      this.set({ todaySeconds: seconds });
    } catch (e) {
      this.todayFailures += 1;
      if (this.todayFailures === 1) logInfo(`today.refresh skipped: ${errorText(e)}`);
    }
  }

  /** Restarts both clocks, at the pace the current status calls for. */
  rearm(): void {
    this.armStatus();
    this.armToday();
  }

  private applyStatus(status: TrackerStatus): void {
    const before = this.state.status?.sync_state;
    this.set({ status });
    // The connection is back: what failed to load can be read again now.
    if (before && TROUBLED.has(before) && HEALTHY.has(status.sync_state)) this.main.lists.connectionBack();
  }

  private armStatus(): void {
    if (this.statusTimer) clearTimeout(this.statusTimer);
    this.statusTimer = null;
    if (this.disposed || pageHidden()) return;
    this.statusTimer = setTimeout(async () => {
      this.statusTimer = null;
      await this.refreshStatus();
      this.armStatus();
    }, statusDelay(this.running()));
  }

  private armToday(): void {
    if (this.todayTimer) clearTimeout(this.todayTimer);
    this.todayTimer = null;
    if (this.disposed || pageHidden()) return;
    const delay = todayDelay(this.running(), this.state.status?.sync_state, this.todayFailures);
    this.todayTimer = setTimeout(async () => {
      this.todayTimer = null;
      await this.refreshToday();
      this.armToday();
    }, delay);
  }

  private onVisibilityChange(): void {
    if (pageHidden()) {
      this.rearm();
      return;
    }
    void Promise.all([this.refreshStatus(), this.refreshToday()]).then(() => this.rearm());
  }

  private async onStatusEvent(): Promise<void> {
    await this.refreshStatus();
    this.rearm();
  }
}
