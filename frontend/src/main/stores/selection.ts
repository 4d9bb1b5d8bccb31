import { commands } from '../../shared/commands';
import { errorText, logError, logInfo } from '../../shared/log';
import { Store } from '../../shared/store';
import type { Task } from '../../shared/types';
import { EMPTY_SELECTION, toAssignment, type Selection } from '../selection';
import type { MainStores } from './hub';

export interface SelectionState {
  selection: Selection;
}

/** What the next run is filed under: project, task, description, billable; saved as the program's assignment. */
export class SelectionStore extends Store<SelectionState> {
  /** Saves are chained so the program sees them in order. */
  private saveChain: Promise<void> = Promise.resolve();

  constructor(private readonly main: MainStores) {
    super({ selection: EMPTY_SELECTION });
  }

  replace(selection: Selection): void {
    this.set({ selection });
  }

  private patch(patch: Partial<Selection>): void {
    this.set({ selection: { ...this.state.selection, ...patch } });
  }

  save(): Promise<void> {
    const selection = this.state.selection;
    this.saveChain = this.saveChain.then(async () => {
      try {
        await commands.setAssignment(toAssignment(selection));
        this.main.session.assignmentSaved(selection);
      } catch (e) {
        logError(`assignment.save failed: ${errorText(e)}`);
      }
    });
    return this.saveChain;
  }

  /** Settles once every save asked for so far has landed. */
  saved(): Promise<void> {
    return this.saveChain;
  }

  /** A new project starts from a clean slate: its own tasks, no filter, no pending switch or form. */
  selectProject(projectId: string): void {
    const { lists, panel, run, newTask } = this.main;
    this.patch({ projectId, taskId: '' });
    panel.resetFilters();
    run.cancelSwitch();
    newTask.clear();
    if (projectId) {
      lists.setTasks([], false);
      void lists.loadTasks(projectId, 'load');
    } else {
      lists.setTasks([], true);
      lists.armRetry();
    }
    void this.save();
  }

  selectTask(taskId: string): void {
    this.patch({ taskId });
    void this.save();
  }

  /** Forgets the task, and the project too when asked; the caller saves. */
  clear(project: boolean): void {
    this.patch(project ? { projectId: '', taskId: '' } : { taskId: '' });
  }

  /** Typing only updates the field; the save happens on change. */
  typeDescription(description: string): void {
    this.patch({ description });
  }

  commitDescription(description: string): void {
    this.typeDescription(description);
    void this.save();
  }

  setBillable(billable: boolean): void {
    this.patch({ billable });
    void this.save();
  }

  /** Files the selection under a task; its project follows when the task names one. */
  async adopt(task: Task): Promise<void> {
    const sel = this.state.selection;
    const projectId = task.project_id?.trim() ? task.project_id : sel.projectId;
    const projectChanged = projectId !== sel.projectId;
    this.patch({ projectId, taskId: task.id, description: (task.description ?? '').trim() });
    if (projectChanged) {
      logInfo('task.adopt: project follows the task');
      void this.main.lists.loadTasks(projectId, 'load');
    }
    await this.save();
  }
}
