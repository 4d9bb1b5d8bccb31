import { commands } from '../../shared/commands';
import { errorMessage, errorText, logError } from '../../shared/log';
import { Store } from '../../shared/store';
import type { Task } from '../../shared/types';
import type { MainStores } from './hub';

export interface RunState {
  busy: boolean;
  actionError: string | null;
  /** A task clicked while tracking, waiting for the user to confirm the switch. */
  pendingSwitch: Task | null;
}

/** Starting, stopping and switching the tracked task; one action at a time. */
export class RunStore extends Store<RunState> {
  constructor(private readonly main: MainStores) {
    super({ busy: false, actionError: null, pendingSwitch: null });
  }

  async start(): Promise<void> {
    const { session, lists, selection, toasts, menu } = this.main;
    if (this.state.busy) return;
    if (!session.get().settings?.workspace_id) {
      toasts.errKey('needWorkspace');
      menu.setTab('settings');
      return;
    }
    if (!session.get().hasToken) {
      toasts.errKey('needToken');
      menu.setTab('settings');
      return;
    }
    const sel = selection.get().selection;
    const l = lists.get();
    if (!sel.projectId) {
      toasts.errKey('needProject');
      return;
    }
    if (l.projectsLoaded && !l.projects.some((p) => p.id === sel.projectId)) {
      toasts.errKey('projectNotHere');
      selection.clear(true);
      lists.setTasks([], true);
      void selection.save();
      return;
    }
    if (l.tasksLoaded && sel.taskId && !l.tasks.some((t) => t.id === sel.taskId)) {
      toasts.errKey('taskNotHere');
      selection.clear(false);
      void selection.save();
      return;
    }

    await this.act('tracker.start failed', async () => {
      // The run is filed under the last saved assignment: let pending saves land first.
      await selection.saved();
      await commands.start();
      await this.main.tracker.refreshStatus();
      toasts.okKey('trackingStarted');
    });
  }

  async stop(): Promise<void> {
    if (this.state.busy) return;
    const { tracker, toasts } = this.main;
    await this.act('tracker.stop failed', async () => {
      await commands.stop();
      await tracker.refreshStatus();
      await tracker.refreshToday();
      toasts.okKey('trackingStopped');
    });
  }

  /** Selects a task, or asks before switching to it while tracking. */
  async clickTask(task: Task): Promise<void> {
    const { selection, tracker, toasts } = this.main;
    const sel = selection.get().selection;
    if (!sel.projectId) {
      toasts.errKey('needProject');
      return;
    }
    if (tracker.running()) {
      if (task.id !== sel.taskId) this.set({ pendingSwitch: task });
      return;
    }
    await selection.adopt(task);
    toasts.okKey('taskSelected');
  }

  async playTask(task: Task): Promise<void> {
    const { selection, tracker, toasts } = this.main;
    if (tracker.running()) return this.clickTask(task);
    if (!(task.project_id || selection.get().selection.projectId)) {
      toasts.errKey('needProject');
      return;
    }
    await selection.adopt(task);
    await this.start();
  }

  cancelSwitch(): void {
    this.set({ pendingSwitch: null });
  }

  /** Stops the run, refiles the selection under the chosen task and starts again. */
  async confirmSwitch(): Promise<void> {
    const task = this.state.pendingSwitch;
    if (!task || this.state.busy) return;
    const { tracker, selection, toasts } = this.main;
    this.set({ pendingSwitch: null });
    await this.act(
      'tasks.switch failed',
      async () => {
        await commands.stop();
        await tracker.refreshStatus();
        await tracker.refreshToday();
        await selection.adopt(task);
        await commands.start();
        await tracker.refreshStatus();
        toasts.okKey('switchedTask');
      },
      () => tracker.refreshStatus(),
    );
  }

  /** Runs one action with the buttons held; a failure is shown and logged. */
  private async act(failure: string, action: () => Promise<void>, afterFailure?: () => Promise<void>): Promise<void> {
    this.set({ busy: true, actionError: null });
    try {
      await action();
    } catch (e) {
      this.set({ actionError: errorMessage(e) });
      logError(`${failure}: ${errorText(e)}`);
      this.main.toasts.err(errorMessage(e));
      await afterFailure?.();
    } finally {
      this.set({ busy: false });
      this.main.tracker.rearm();
    }
  }
}
