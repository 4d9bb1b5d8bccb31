import { openExternal } from '../../shared/bridge';
import { commands } from '../../shared/commands';
import { errorMessage, errorText, logError, logInfo } from '../../shared/log';
import { Store } from '../../shared/store';
import type { AccountInfo, AppInfo } from '../../shared/types';
import { dashboardUrl } from '../dashboard';
import type { MainStores } from './hub';

export type Tab = 'main' | 'settings';

export interface MenuState {
  tab: Tab;
  menuOpen: boolean;
  aboutOpen: boolean;
  account: AccountInfo | null;
  appInfo: AppInfo | null;
}

/** Where the user is: the tab, the account menu with its items, and the About box. */
export class MenuStore extends Store<MenuState> {
  constructor(private readonly main: MainStores) {
    super({ tab: 'main', menuOpen: false, aboutOpen: false, account: null, appInfo: null });
  }

  setTab(tab: Tab): void {
    this.set({ tab, menuOpen: false });
  }

  /** Opening the menu reads the account and the program's version the first time. */
  toggle(): void {
    const open = !this.state.menuOpen;
    this.set({ menuOpen: open });
    if (!open) return;
    if (!this.state.appInfo) void this.loadAppInfo();
    if (!this.state.account && this.main.session.get().hasToken) void this.loadAccount(true);
  }

  close(): void {
    this.set({ menuOpen: false });
  }

  openAbout(): void {
    this.set({ menuOpen: false, aboutOpen: true });
  }

  closeAbout(): void {
    this.set({ aboutOpen: false });
  }

  /** Escape closes the About box first, then the menu; answers whether it closed one. */
  escape(): boolean {
    if (this.state.aboutOpen) this.closeAbout();
    else if (this.state.menuOpen) this.close();
    else return false;
    return true;
  }

  dashboardAddress(): string | null {
    return dashboardUrl(this.main.session.get().settings?.api_base_url);
  }

  async openDashboard(): Promise<void> {
    this.close();
    const url = this.dashboardAddress();
    if (!url) {
      this.main.toasts.errKey('dashboardUnavailable');
      return;
    }
    try {
      await openExternal(url);
    } catch (e) {
      logError(`dashboard.open failed: ${errorText(e)}`);
      this.main.toasts.errKey('dashboardOpenFailed');
    }
  }

  async startTracking(): Promise<void> {
    this.close();
    await this.main.run.start();
  }

  async stopTracking(): Promise<void> {
    this.close();
    await this.main.run.stop();
  }

  /** Reads again everything the window shows from the server. */
  async refreshData(): Promise<void> {
    this.close();
    const { session, tracker, lists, panel } = this.main;
    const jobs: Promise<void>[] = [tracker.refreshToday()];
    if (session.usable()) {
      jobs.push(lists.loadProjects(), lists.loadWorkspaceLabel());
      if (panel.get().panelOpen) jobs.push(lists.refreshTasks());
    }
    await Promise.all(jobs);
    await this.loadAccount(false);
    this.main.toasts.okKey('dataRefreshed');
  }

  /** Stops tracking and ends the program, as the tray's quit item does. */
  async quit(): Promise<void> {
    this.close();
    try {
      logInfo('app.quit from the menu');
      await commands.quit();
    } catch (e) {
      logError(`app.quit failed: ${errorText(e)}`);
      this.main.toasts.err(errorMessage(e));
    }
  }

  private async loadAppInfo(): Promise<void> {
    try {
      this.set({ appInfo: await commands.appInfo() });
    } catch (e) {
      logError(`app.info failed: ${errorText(e)}`);
    }
  }

  private async loadAccount(logFailure: boolean): Promise<void> {
    try {
      this.set({ account: await commands.accountInfo() });
    } catch (e) {
      if (logFailure) logInfo(`account.info skipped: ${errorText(e)}`);
    }
  }
}
