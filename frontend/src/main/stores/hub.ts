import type { ListsStore } from './lists';
import type { MenuStore } from './menu';
import type { NewTaskStore } from './newTask';
import type { PanelStore } from './panel';
import type { RunStore } from './run';
import type { SelectionStore } from './selection';
import type { SessionStore } from './session';
import type { ToastStore } from './toasts';
import type { TrackerStore } from './tracker';
import type { UpdateOfferStore } from './updateOffer';

/**
 * The main window's feature stores. Each store owns its slice of the state and
 * changes another's only through that store's methods; they reach one another
 * through this set, built once by the page controller.
 */
export interface MainStores {
  session: SessionStore;
  toasts: ToastStore;
  menu: MenuStore;
  tracker: TrackerStore;
  lists: ListsStore;
  selection: SelectionStore;
  run: RunStore;
  panel: PanelStore;
  newTask: NewTaskStore;
  updates: UpdateOfferStore;
}

export type Timer = ReturnType<typeof setTimeout>;

/** Polling and retries pause while the window is hidden. */
export function pageHidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden';
}
