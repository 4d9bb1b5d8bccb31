import { innerSize, setWindowMinSize, setWindowSize, type WindowSize } from '../../shared/bridge';
import { errorText, logInfo } from '../../shared/log';
import { Store } from '../../shared/store';
import type { StatusFilter } from '../tasks';
import { planClose, planOpen } from '../windowSize';
import type { MainStores } from './hub';

export interface PanelState {
  panelOpen: boolean;
  search: string;
  statusFilter: StatusFilter;
}

export const PANEL_STORAGE_KEY = 'quorvin.tasksPanel.open';

function readPanelOpen(): boolean {
  try {
    return window.localStorage.getItem(PANEL_STORAGE_KEY) === '1';
  } catch {
    return false;
  }
}

function writePanelOpen(open: boolean): void {
  try {
    window.localStorage.setItem(PANEL_STORAGE_KEY, open ? '1' : '0');
  } catch {
    // private mode or storage disabled: the panel simply starts closed next time
  }
}

/** The tasks panel: whether it is open (remembered across runs), its filters, and the window size it needs. */
export class PanelStore extends Store<PanelState> {
  private savedSize: WindowSize | null = null;
  private resizeChain: Promise<void> = Promise.resolve();

  constructor(private readonly main: MainStores) {
    super({ panelOpen: false, search: '', statusFilter: 'all' });
  }

  /** Opens the panel at start-up when it was left open. */
  restore(): void {
    const open = readPanelOpen();
    this.set({ panelOpen: open });
    if (open) void this.resize(true);
  }

  toggle(): void {
    const open = !this.state.panelOpen;
    this.set({ panelOpen: open });
    writePanelOpen(open);
    const lists = this.main.lists.get();
    const { projectId } = this.main.selection.get().selection;
    if (open && projectId && lists.tasks.length === 0 && !lists.tasksLoading) void this.main.lists.refreshTasks();
    void this.resize(open);
  }

  setSearch(search: string): void {
    this.set({ search });
  }

  setStatusFilter(statusFilter: StatusFilter): void {
    this.set({ statusFilter });
  }

  resetFilters(): void {
    this.set({ search: '', statusFilter: 'all' });
  }

  /** Widens the window for the panel and gives the size back when it closes; resizes run in order. */
  private resize(open: boolean): Promise<void> {
    this.resizeChain = this.resizeChain.then(async () => {
      try {
        const current = await innerSize();
        const plan = open ? planOpen(current, this.savedSize) : planClose(current, this.savedSize);
        this.savedSize = plan.saved;
        // Never smaller than the minimum: opening widens before raising it, closing lowers it before narrowing.
        if (open) {
          if (plan.size) await setWindowSize(plan.size.width, plan.size.height);
          await setWindowMinSize(plan.minSize.width, plan.minSize.height);
        } else {
          await setWindowMinSize(plan.minSize.width, plan.minSize.height);
          if (plan.size) await setWindowSize(plan.size.width, plan.size.height);
        }
      } catch (e) {
        logInfo(`window.resize skipped: ${errorText(e)}`);
      }
    });
    return this.resizeChain;
  }
}
