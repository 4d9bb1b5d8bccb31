import { commands } from '../../shared/commands';
import { errorMessage, errorText, logError, logInfo } from '../../shared/log';
import { Store } from '../../shared/store';
import { checkNewTask } from '../tasks';
import type { MainStores } from './hub';

export interface NewTaskState {
  newTaskOpen: boolean;
  newTaskName: string;
  newTaskDescription: string;
  newTaskStatus: string;
  newTaskError: string | null;
  creating: boolean;
}

export type NewTaskFields = Pick<NewTaskState, 'newTaskName' | 'newTaskDescription' | 'newTaskStatus'>;

const CLEARED = {
  newTaskOpen: false,
  newTaskName: '',
  newTaskDescription: '',
  newTaskStatus: 'todo',
  newTaskError: null,
} as const;

/** The panel's form that creates a task in the selected project. */
export class NewTaskStore extends Store<NewTaskState> {
  constructor(private readonly main: MainStores) {
    super({ ...CLEARED, creating: false });
  }

  open(): void {
    this.set({ ...CLEARED, newTaskOpen: true });
  }

  cancel(): void {
    this.set({ newTaskOpen: false, newTaskError: null });
  }

  /** Closes the form and forgets what was typed. */
  clear(): void {
    this.set(CLEARED);
  }

  edit(patch: Partial<NewTaskFields>): void {
    this.set(patch);
  }

  /** Checks the fields, creates the task, and selects it unless a run is under way. */
  async submit(): Promise<void> {
    if (this.state.creating) return;
    const { session, selection, lists, tracker, toasts } = this.main;
    this.set({ newTaskError: null });
    const s = this.state;
    const projectId = selection.get().selection.projectId;
    if (!projectId) {
      this.set({ newTaskError: session.t('needProject') });
      return;
    }
    const check = checkNewTask(s.newTaskName, s.newTaskDescription, s.newTaskStatus);
    if (!check.ok) {
      this.set({ newTaskError: session.t(check.error) });
      return;
    }
    this.set({ creating: true });
    try {
      const created = await commands.createTask({
        projectId,
        name: check.name,
        description: check.description,
        status: check.status,
      });
      lists.addCreatedTask(created);
      this.clear();
      if (!tracker.running()) selection.selectTask(created.id);
      toasts.okKey('taskCreated');
      logInfo('tasks.create ok');
    } catch (e) {
      this.set({ newTaskError: errorMessage(e) });
      logError(`tasks.create failed: ${errorText(e)}`);
    } finally {
      this.set({ creating: false });
    }
  }
}
