import { commands } from '../../shared/commands';
import { errorMessage, errorText, logError, logInfo } from '../../shared/log';
import { Store } from '../../shared/store';
import type { Project, Task } from '../../shared/types';
import { listRetryDelay } from '../schedule';
import { differsFromDefaults, reconcileSelection } from '../selection';
import { withCreatedTask } from '../tasks';
import { pageHidden, type MainStores, type Timer } from './hub';

export interface ListsState {
  projects: Project[];
  projectsLoading: boolean;
  projectsLoaded: boolean;
  projectsError: string | null;
  tasks: Task[];
  tasksLoaded: boolean;
  tasksLoading: boolean;
  tasksError: string | null;
  organization: string | null;
  workspace: string | null;
  workspaceLabelFailed: boolean;
}

/**
 * The workspace's projects, the selected project's tasks and the workspace's
 * name. A list that failed is read again after a growing delay, or at once
 * when the connection comes back.
 */
export class ListsStore extends Store<ListsState> {
  private loadedWorkspace: string | null = null;
  private projectsGen = 0;
  private tasksGen = 0;
  private retries = 0;
  private retryTimer: Timer | null = null;
  private disposed = false;

  constructor(private readonly main: MainStores) {
    super({
      projects: [],
      projectsLoading: false,
      projectsLoaded: false,
      projectsError: null,
      tasks: [],
      tasksLoaded: false,
      tasksLoading: false,
      tasksError: null,
      organization: null,
      workspace: null,
      workspaceLabelFailed: false,
    });
  }

  dispose(): void {
    this.disposed = true;
    this.stopRetrying();
  }

  /** Loads the lists once the page is usable, and again when the workspace changes. */
  followWorkspace(): void {
    const session = this.main.session;
    if (!session.usable()) return;
    const ws = session.get().settings?.workspace_id ?? null;
    if (ws === this.loadedWorkspace) return;
    this.loadedWorkspace = ws;
    void this.loadProjects();
    void this.loadWorkspaceLabel();
  }

  async loadProjects(): Promise<void> {
    const gen = ++this.projectsGen;
    this.set({ projectsLoading: true, projectsError: null });
    try {
      const projects = await commands.listProjects();
      if (gen !== this.projectsGen) return;
      this.set({ projects, projectsLoaded: true, projectsLoading: false });
      logInfo(`projects.load ok: ${projects.length} project(s)`);
      await this.reconcile();
    } catch (e) {
      if (gen !== this.projectsGen) return;
      this.set({ projectsError: errorMessage(e), projects: [], projectsLoaded: false, projectsLoading: false });
      logError(`projects.load failed: ${errorText(e)}`);
    }
    this.armRetry();
  }

  /** Reads a project's tasks; "load" from the main window, "refresh" from the panel. */
  async loadTasks(projectId: string, mode: 'load' | 'refresh'): Promise<void> {
    const gen = ++this.tasksGen;
    this.set({ tasksLoading: true, tasksError: null });
    try {
      const tasks = await commands.listTasks(projectId);
      if (gen !== this.tasksGen) return;
      this.set({ tasks, tasksLoaded: true, tasksLoading: false });
      logInfo(`tasks.${mode} ok: ${tasks.length} task(s)`);
    } catch (e) {
      if (gen !== this.tasksGen) return;
      // Tasks already on screen stay; an empty list is not a loaded one.
      const kept = this.state.tasks.length > 0;
      this.set({ tasksError: errorMessage(e), tasksLoading: false, tasksLoaded: kept && this.state.tasksLoaded });
      logError(`tasks.${mode} failed: ${errorText(e)}`);
    }
    this.armRetry();
  }

  async refreshTasks(): Promise<void> {
    const { projectId } = this.main.selection.get().selection;
    if (!projectId) {
      this.setTasks([], true);
      return;
    }
    await this.loadTasks(projectId, 'refresh');
  }

  /** Replaces the tasks; a read still under way for the previous list is dropped. */
  setTasks(tasks: Task[], loaded: boolean): void {
    this.tasksGen += 1;
    this.set({ tasks, tasksLoaded: loaded, tasksLoading: false, tasksError: null });
  }

  addCreatedTask(created: Task): void {
    this.set({ tasks: withCreatedTask(this.state.tasks, created) });
  }

  async loadWorkspaceLabel(): Promise<void> {
    try {
      const label = await commands.workspaceLabel();
      const organization = label?.organization || null;
      const workspace = label?.workspace || null;
      this.set({ organization, workspace, workspaceLabelFailed: false });
      logInfo(`workspace.label ok: org=${organization ? 'set' : 'none'} ws=${workspace ? 'set' : 'none'}`);
    } catch (e) {
      this.set({ organization: null, workspace: null, workspaceLabelFailed: true });
      logInfo(`workspace.label unavailable: ${errorText(e)}`);
    }
    this.armRetry();
  }

  retryNeeded(): boolean {
    const s = this.state;
    const projectId = this.main.selection.get().selection.projectId;
    return (
      this.main.session.usable() &&
      (!!s.projectsError || s.workspaceLabelFailed || (!!projectId && !s.tasksLoaded))
    );
  }

  /** Re-evaluates the retry after the selection changed. */
  armRetry(): void {
    if (this.disposed) return;
    if (!this.retryNeeded()) {
      this.stopRetrying();
      return;
    }
    if (this.retryTimer) return;
    this.retryTimer = setTimeout(() => void this.fireRetry(), listRetryDelay(this.retries));
  }

  /** Reloads what failed now rather than after the back-off. */
  connectionBack(): void {
    if (!this.retryNeeded()) return;
    this.stopRetrying();
    void this.reloadFailed();
  }

  /** Drops a saved project or task this workspace does not have, and saves the result if it differs. */
  private async reconcile(): Promise<void> {
    const { projectId } = this.main.selection.get().selection;
    if (projectId && this.state.projects.some((p) => p.id === projectId)) {
      await this.loadTasks(projectId, 'load');
    } else {
      this.setTasks([], true);
    }
    const s = this.state;
    const r = reconcileSelection(this.main.selection.get().selection, s.projects, s.tasks, s.tasksLoaded);
    if (r.dropped) {
      this.main.selection.replace(r.selection);
      logInfo(`selection.reset: dropped ${r.dropped} — not in this workspace`);
    }
    if (differsFromDefaults(r.selection, this.main.session.get().settings)) void this.main.selection.save();
  }

  private stopRetrying(): void {
    this.retries = 0;
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private async fireRetry(): Promise<void> {
    this.retryTimer = null;
    if (!pageHidden() && this.retryNeeded() && this.main.tracker.get().status?.sync_state !== 'offline') {
      this.retries = Math.min(this.retries + 1, 10);
      await this.reloadFailed();
    }
    this.armRetry();
  }

  private async reloadFailed(): Promise<void> {
    const s = this.state;
    const projectId = this.main.selection.get().selection.projectId;
    const jobs: Promise<void>[] = [];
    if (s.projectsError) jobs.push(this.loadProjects());
    else if (projectId && !s.tasksLoaded) jobs.push(this.loadTasks(projectId, 'load'));
    if (s.workspaceLabelFailed) jobs.push(this.loadWorkspaceLabel());
    await Promise.all(jobs);
  }
}
