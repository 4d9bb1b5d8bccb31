/**
 * The main window's page controller: builds the feature stores, runs start-up
 * and tear-down, and shows the components one state made of every store's
 * slice. The logic lives in the stores (./stores); nothing here touches the
 * DOM tree.
 */
import type { Language } from '../shared/i18n';
import { errorMessage, errorText, logError } from '../shared/log';
import type { PageController, Readable } from '../shared/store';
import type { AgentSettings } from '../shared/types';
import { selectionFromSettings } from './selection';
import type { MainStores } from './stores/hub';
import { ListsStore, type ListsState } from './stores/lists';
import { MenuStore, type MenuState } from './stores/menu';
import { NewTaskStore, type NewTaskState } from './stores/newTask';
import { PanelStore, type PanelState } from './stores/panel';
import { RunStore, type RunState } from './stores/run';
import { SelectionStore, type SelectionState } from './stores/selection';
import { isConfigured, SessionStore, type SessionState } from './stores/session';
import { ToastStore, type ToastState } from './stores/toasts';
import { TrackerStore, type TrackerState } from './stores/tracker';
import { UpdateOfferStore, type UpdateOfferState } from './stores/updateOffer';

export { isConfigured } from './stores/session';
export { spoolTotal } from './stores/tracker';

export type MainState = SessionState &
  ToastState &
  MenuState &
  TrackerState &
  ListsState &
  SelectionState &
  RunState &
  PanelState &
  NewTaskState &
  UpdateOfferState;

/** The panel shows only beside a working, configured tracker tab. */
export function isPanelVisible(s: MainState): boolean {
  return s.panelOpen && s.tab === 'main' && s.ready && !s.bootError && isConfigured(s);
}

export class MainController implements MainStores, Readable<MainState>, PageController {
  readonly session: SessionStore = new SessionStore();
  readonly toasts: ToastStore = new ToastStore();
  readonly menu: MenuStore = new MenuStore(this);
  readonly tracker: TrackerStore = new TrackerStore(this);
  readonly lists: ListsStore = new ListsStore(this);
  readonly selection: SelectionStore = new SelectionStore(this);
  readonly run: RunStore = new RunStore(this);
  readonly panel: PanelStore = new PanelStore(this);
  readonly newTask: NewTaskStore = new NewTaskStore(this);
  readonly updates: UpdateOfferStore = new UpdateOfferStore();

  private readonly stores = [
    this.session,
    this.toasts,
    this.menu,
    this.tracker,
    this.lists,
    this.selection,
    this.run,
    this.panel,
    this.newTask,
    this.updates,
  ];
  private merged: MainState | null = null;
  private listeners = new Set<(state: MainState) => void>();
  private disposed = false;
  private cleanups: Array<() => void> = [];

  constructor() {
    for (const store of this.stores) {
      store.subscribe(() => {
        this.merged = null;
        const state = this.get();
        for (const fn of [...this.listeners]) fn(state);
      });
    }
  }

  get(): MainState {
    this.merged ??= Object.assign({}, ...this.stores.map((s) => s.get())) as MainState;
    return this.merged;
  }

  subscribe(fn: (state: MainState) => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  async mount(): Promise<void> {
    let settings: AgentSettings;
    try {
      settings = await this.session.load();
      await this.tracker.load();
    } catch (e) {
      this.session.failed(errorMessage(e));
      logError(`app.onMount: ${errorText(e)}`);
      return;
    }
    if (this.disposed) return;

    this.selection.replace(selectionFromSettings(settings));
    this.session.markReady();
    this.panel.restore();
    this.tracker.follow();

    const onFocus = () => void this.updates.offer();
    window.addEventListener('focus', onFocus);
    this.cleanups.push(() => window.removeEventListener('focus', onFocus));

    void this.updates.check();
    this.lists.followWorkspace();
  }

  unmount(): void {
    this.disposed = true;
    this.tracker.dispose();
    this.lists.dispose();
    this.toasts.dispose();
    for (const fn of this.cleanups.splice(0)) fn();
  }

  /** Escape closes what lies on top: the About box, the menu, the new-task form, then the panel. */
  escape(): void {
    if (this.menu.escape()) return;
    if (this.newTask.get().newTaskOpen) this.newTask.cancel();
    else if (isPanelVisible(this.get())) this.panel.toggle();
  }

  // What the settings tab changes: the lists follow the workspace and the pairing.

  setLanguage(language: Language): void {
    this.session.setLanguage(language);
  }

  setSettings(settings: AgentSettings): void {
    this.session.setSettings(settings);
    this.lists.followWorkspace();
  }

  setHasToken(hasToken: boolean): void {
    this.session.setHasToken(hasToken);
    this.lists.followWorkspace();
  }
}
