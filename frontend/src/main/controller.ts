/**
 * State and behaviour of the main window: start-up, polling, the selection,
 * start/stop/switch, the menu, the tasks panel. Components render from the
 * state and call these methods; nothing here touches the DOM tree.
 */
import { innerSize, listen, openExternal, setWindowMinSize, setWindowSize } from '../shared/bridge';
import { commands } from '../shared/commands';
import { normaliseLanguage, translate, type Language, type TextKey } from '../shared/i18n';
import { errorMessage, errorText, logError, logInfo } from '../shared/log';
import { Store } from '../shared/store';
import {
  isUpdateAvailable,
  type AccountInfo,
  type AgentSettings,
  type AppInfo,
  type Project,
  type Task,
  type TrackerStatus,
  type UpdateCheck,
} from '../shared/types';
import { dashboardUrl } from './dashboard';
import { listRetryDelay, statusDelay, todayDelay } from './schedule';
import {
  differsFromDefaults,
  EMPTY_SELECTION,
  reconcileSelection,
  selectionFromSettings,
  toAssignment,
  type Selection,
} from './selection';
import { checkNewTask, withCreatedTask, type StatusFilter } from './tasks';
import { planClose, planOpen } from './windowSize';
import type { WindowSize } from '../shared/bridge';

export type Tab = 'main' | 'settings';

/** A toast either names a text key (re-rendered in the current language) or carries a text. */
export interface Toast {
  kind: 'ok' | 'err';
  key?: TextKey;
  text?: string;
  id: number;
}

export interface MainState {
  settings: AgentSettings | null;
  language: Language;
  hasToken: boolean;
  status: TrackerStatus | null;
  bootError: string | null;
  ready: boolean;
  tab: Tab;
  busy: boolean;
  actionError: string | null;
  toast: Toast | null;
  selection: Selection;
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
  todaySeconds: number | null;
  menuOpen: boolean;
  aboutOpen: boolean;
  account: AccountInfo | null;
  appInfo: AppInfo | null;
  updateCheck: UpdateCheck | null;
  updateOfferPending: boolean;
  panelOpen: boolean;
  search: string;
  statusFilter: StatusFilter;
  pendingSwitch: Task | null;
  newTaskOpen: boolean;
  newTaskName: string;
  newTaskDescription: string;
  newTaskStatus: string;
  newTaskError: string | null;
  creating: boolean;
}

export const PANEL_STORAGE_KEY = 'quorvin.tasksPanel.open';
export const TOAST_MS = 3_000;

const TROUBLED = new Set(['offline', 'retrying', 'serverUnavailable', 'authIssue']);
const HEALTHY = new Set(['synced', 'pending']);

const NEW_TASK_CLEARED = {
  newTaskOpen: false,
  newTaskName: '',
  newTaskDescription: '',
  newTaskStatus: 'todo',
  newTaskError: null,
} as const;

export function initialMainState(): MainState {
  return {
    settings: null,
    language: 'fr',
    hasToken: false,
    status: null,
    bootError: null,
    ready: false,
    tab: 'main',
    busy: false,
    actionError: null,
    toast: null,
    selection: EMPTY_SELECTION,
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
    todaySeconds: null,
    menuOpen: false,
    aboutOpen: false,
    account: null,
    appInfo: null,
    updateCheck: null,
    updateOfferPending: false,
    panelOpen: false,
    search: '',
    statusFilter: 'all',
    pendingSwitch: null,
    creating: false,
    ...NEW_TASK_CLEARED,
  };
}

export function isConfigured(s: MainState): boolean {
  return !!s.settings?.workspace_id && s.hasToken;
}

/** The panel shows only beside a working, configured tracker tab. */
export function isPanelVisible(s: MainState): boolean {
  return s.panelOpen && s.tab === 'main' && s.ready && !s.bootError && isConfigured(s);
}

export function spoolTotal(status: TrackerStatus | null): number {
  const sp = status?.spool;
  return (sp?.segments ?? 0) + (sp?.screenshots ?? 0) + (sp?.app_usage ?? 0);
}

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

type Timer = ReturnType<typeof setTimeout>;

export class MainController extends Store<MainState> {
  private statusTimer: Timer | null = null;
  private todayTimer: Timer | null = null;
  private retryTimer: Timer | null = null;
  private toastTimer: Timer | null = null;
  private todayFailures = 0;
  private retries = 0;
  private disposed = false;
  private cleanups: Array<() => void> = [];
  private loadedWorkspace: string | null = null;
  private projectsGen = 0;
  private tasksGen = 0;
  private toastSeq = 0;
  private offering = false;
  private savedSize: WindowSize | null = null;
  /** Assignment saves are chained so the program sees them in order. */
  private saveChain: Promise<void> = Promise.resolve();
  private resizeChain: Promise<void> = Promise.resolve();

  constructor() {
    super(initialMainState());
  }

  private t(key: TextKey): string {
    return translate(this.state.language, key);
  }

  private hidden(): boolean {
    return typeof document !== 'undefined' && document.visibilityState === 'hidden';
  }

  // ---------------------------------------------------------------- start-up

  async mount(): Promise<void> {
    let settings: AgentSettings;
    try {
      settings = await commands.getSettings();
      this.set({ settings, language: normaliseLanguage(settings.language) });
      const hasToken = await commands.hasToken();
      this.set({ hasToken });
      const status = await commands.status();
      this.set({ status });
    } catch (e) {
      this.set({ bootError: errorMessage(e) });
      logError(`app.onMount: ${errorText(e)}`);
      return;
    }
    if (this.disposed) return;

    const panelOpen = readPanelOpen();
    this.set({ selection: selectionFromSettings(settings), ready: true, panelOpen });
    if (panelOpen) void this.resizeForPanel(true);

    void this.refreshToday();
    this.armStatus();
    this.armToday();

    const onVisibility = () => this.onVisibilityChange();
    const onFocus = () => void this.offerUpdate();
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('focus', onFocus);
    const unlisten = listen('tracker-status-changed', () => void this.onStatusEvent());
    this.cleanups.push(
      () => document.removeEventListener('visibilitychange', onVisibility),
      () => window.removeEventListener('focus', onFocus),
      unlisten,
    );

    void this.checkUpdate();
    this.followWorkspace();
  }

  unmount(): void {
    this.disposed = true;
    for (const timer of [this.statusTimer, this.todayTimer, this.retryTimer, this.toastTimer]) {
      if (timer) clearTimeout(timer);
    }
    this.statusTimer = this.todayTimer = this.retryTimer = this.toastTimer = null;
    for (const fn of this.cleanups.splice(0)) fn();
  }

  /** Loads the lists once the page is usable, and again when the workspace changes. */
  private followWorkspace(): void {
    if (!this.state.ready || !isConfigured(this.state)) return;
    const ws = this.state.settings?.workspace_id ?? null;
    if (ws === this.loadedWorkspace) return;
    this.loadedWorkspace = ws;
    void this.loadProjects();
    void this.loadWorkspaceLabel();
  }

  // ---------------------------------------------------------------- polling

  private armStatus(): void {
    if (this.statusTimer) clearTimeout(this.statusTimer);
    this.statusTimer = null;
    if (this.disposed || this.hidden()) return;
    this.statusTimer = setTimeout(async () => {
      this.statusTimer = null;
      await this.refreshStatus();
      this.armStatus();
    }, statusDelay(!!this.state.status?.running));
  }

  private armToday(): void {
    if (this.todayTimer) clearTimeout(this.todayTimer);
    this.todayTimer = null;
    if (this.disposed || this.hidden()) return;
    const delay = todayDelay(!!this.state.status?.running, this.state.status?.sync_state, this.todayFailures);
    this.todayTimer = setTimeout(async () => {
      this.todayTimer = null;
      await this.refreshToday();
      this.armToday();
    }, delay);
  }

  private rearmPolling(): void {
    this.armStatus();
    this.armToday();
  }

  /** Reads the status; a failure keeps the last one on screen. */
  async refreshStatus(): Promise<void> {
    try {
      this.applyStatus(await commands.status());
    } catch {
      // polling failures are silent
    }
  }

  private applyStatus(status: TrackerStatus): void {
    const before = this.state.status?.sync_state;
    this.set({ status });
    const after = status.sync_state;
    if (before && TROUBLED.has(before) && HEALTHY.has(after) && this.retryNeeded()) {
      // The connection is back: reload what failed now rather than after the back-off.
      this.retries = 0;
      if (this.retryTimer) clearTimeout(this.retryTimer);
      this.retryTimer = null;
      void this.reloadFailedLists();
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

  private onVisibilityChange(): void {
    if (this.hidden()) {
      this.rearmPolling();
      return;
    }
    void Promise.all([this.refreshStatus(), this.refreshToday()]).then(() => this.rearmPolling());
  }

  private async onStatusEvent(): Promise<void> {
    await this.refreshStatus();
    this.rearmPolling();
  }

  // ---------------------------------------------------------------- lists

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
    this.armListRetry();
  }

  private async reconcile(): Promise<void> {
    const { projectId } = this.state.selection;
    if (projectId && this.state.projects.some((p) => p.id === projectId)) {
      await this.loadTasks(projectId, 'load');
    } else {
      this.setTasks([], true);
    }
    const s = this.state;
    const r = reconcileSelection(s.selection, s.projects, s.tasks, s.tasksLoaded);
    if (r.dropped) {
      this.set({ selection: r.selection });
      logInfo(`selection.reset: dropped ${r.dropped} — not in this workspace`);
    }
    if (differsFromDefaults(r.selection, s.settings)) void this.saveSelection();
  }

  private setTasks(tasks: Task[], loaded: boolean): void {
    this.tasksGen += 1;
    this.set({ tasks, tasksLoaded: loaded, tasksLoading: false, tasksError: null });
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
    this.armListRetry();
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
    this.armListRetry();
  }

  retryNeeded(): boolean {
    const s = this.state;
    return (
      s.ready &&
      isConfigured(s) &&
      (!!s.projectsError || s.workspaceLabelFailed || (!!s.selection.projectId && !s.tasksLoaded))
    );
  }

  private armListRetry(): void {
    if (this.disposed) return;
    if (!this.retryNeeded()) {
      this.retries = 0;
      if (this.retryTimer) clearTimeout(this.retryTimer);
      this.retryTimer = null;
      return;
    }
    if (this.retryTimer) return;
    this.retryTimer = setTimeout(() => void this.fireListRetry(), listRetryDelay(this.retries));
  }

  private async fireListRetry(): Promise<void> {
    this.retryTimer = null;
    if (!this.hidden() && this.retryNeeded() && this.state.status?.sync_state !== 'offline') {
      this.retries = Math.min(this.retries + 1, 10);
      await this.reloadFailedLists();
    }
    this.armListRetry();
  }

  private async reloadFailedLists(): Promise<void> {
    const s = this.state;
    const jobs: Promise<void>[] = [];
    if (s.projectsError) jobs.push(this.loadProjects());
    else if (s.selection.projectId && !s.tasksLoaded) jobs.push(this.loadTasks(s.selection.projectId, 'load'));
    if (s.workspaceLabelFailed) jobs.push(this.loadWorkspaceLabel());
    await Promise.all(jobs);
  }

  // ---------------------------------------------------------------- selection

  saveSelection(): Promise<void> {
    const selection = this.state.selection;
    this.saveChain = this.saveChain.then(async () => {
      try {
        await commands.setAssignment(toAssignment(selection));
        // Keep the copy in step with what the program now holds.
        const settings = this.state.settings;
        if (settings) {
          this.set({
            settings: {
              ...settings,
              default_project_id: selection.projectId || null,
              default_task_id: selection.taskId || null,
              default_description: selection.description || null,
              default_billable: selection.billable,
            },
          });
        }
      } catch (e) {
        logError(`assignment.save failed: ${errorText(e)}`);
      }
    });
    return this.saveChain;
  }

  selectProject(projectId: string): void {
    this.set({
      selection: { ...this.state.selection, projectId, taskId: '' },
      search: '',
      statusFilter: 'all',
      pendingSwitch: null,
      ...NEW_TASK_CLEARED,
    });
    if (projectId) {
      this.setTasks([], false);
      void this.loadTasks(projectId, 'load');
    } else {
      this.setTasks([], true);
      this.armListRetry();
    }
    void this.saveSelection();
  }

  selectTask(taskId: string): void {
    this.set({ selection: { ...this.state.selection, taskId } });
    void this.saveSelection();
  }

  /** Typing only updates the field; the save happens on change. */
  typeDescription(description: string): void {
    this.set({ selection: { ...this.state.selection, description } });
  }

  commitDescription(description: string): void {
    this.typeDescription(description);
    void this.saveSelection();
  }

  setBillable(billable: boolean): void {
    this.set({ selection: { ...this.state.selection, billable } });
    void this.saveSelection();
  }

  // ---------------------------------------------------------------- start / stop

  async start(): Promise<void> {
    const s = this.state;
    if (s.busy) return;
    if (!s.settings?.workspace_id) {
      this.toastErrKey('needWorkspace');
      this.setTab('settings');
      return;
    }
    if (!s.hasToken) {
      this.toastErrKey('needToken');
      this.setTab('settings');
      return;
    }
    const sel = s.selection;
    if (!sel.projectId) {
      this.toastErrKey('needProject');
      return;
    }
    if (s.projectsLoaded && !s.projects.some((p) => p.id === sel.projectId)) {
      this.toastErrKey('projectNotHere');
      this.set({ selection: { ...sel, projectId: '', taskId: '' } });
      this.setTasks([], true);
      void this.saveSelection();
      return;
    }
    if (s.tasksLoaded && sel.taskId && !s.tasks.some((t) => t.id === sel.taskId)) {
      this.toastErrKey('taskNotHere');
      this.set({ selection: { ...sel, taskId: '' } });
      void this.saveSelection();
      return;
    }

    this.set({ busy: true, actionError: null });
    try {
      // The run is filed under the last saved assignment: let pending saves land first.
      await this.saveChain;
      await commands.start();
      await this.refreshStatus();
      this.toastOkKey('trackingStarted');
    } catch (e) {
      this.set({ actionError: errorMessage(e) });
      logError(`tracker.start failed: ${errorText(e)}`);
      this.toastErr(errorMessage(e));
    } finally {
      this.set({ busy: false });
      this.rearmPolling();
    }
  }

  async stop(): Promise<void> {
    if (this.state.busy) return;
    this.set({ busy: true, actionError: null });
    try {
      await commands.stop();
      await this.refreshStatus();
      await this.refreshToday();
      this.toastOkKey('trackingStopped');
    } catch (e) {
      this.set({ actionError: errorMessage(e) });
      logError(`tracker.stop failed: ${errorText(e)}`);
      this.toastErr(errorMessage(e));
    } finally {
      this.set({ busy: false });
      this.rearmPolling();
    }
  }

  // ---------------------------------------------------------------- tasks panel

  togglePanel(): void {
    const open = !this.state.panelOpen;
    this.set({ panelOpen: open });
    writePanelOpen(open);
    const s = this.state;
    if (open && s.selection.projectId && s.tasks.length === 0 && !s.tasksLoading) void this.refreshTasks();
    void this.resizeForPanel(open);
  }

  private resizeForPanel(open: boolean): Promise<void> {
    this.resizeChain = this.resizeChain.then(async () => {
      try {
        const current = await innerSize();
        const plan = open ? planOpen(current, this.savedSize) : planClose(current, this.savedSize);
        this.savedSize = plan.saved;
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

  async refreshTasks(): Promise<void> {
    const { projectId } = this.state.selection;
    if (!projectId) {
      this.setTasks([], true);
      return;
    }
    await this.loadTasks(projectId, 'refresh');
  }

  setSearch(search: string): void {
    this.set({ search });
  }

  setStatusFilter(statusFilter: StatusFilter): void {
    this.set({ statusFilter });
  }

  /** Files the selection under a task; its project follows when the task names one. */
  private async adoptTask(task: Task): Promise<void> {
    const sel = this.state.selection;
    const projectId = task.project_id?.trim() ? task.project_id : sel.projectId;
    const projectChanged = projectId !== sel.projectId;
    this.set({
      selection: { ...sel, projectId, taskId: task.id, description: (task.description ?? '').trim() },
    });
    if (projectChanged) {
      logInfo('task.adopt: project follows the task');
      void this.loadTasks(projectId, 'load');
    }
    await this.saveSelection();
  }

  async clickTask(task: Task): Promise<void> {
    const s = this.state;
    if (!s.selection.projectId) {
      this.toastErrKey('needProject');
      return;
    }
    if (s.status?.running) {
      if (task.id !== s.selection.taskId) this.set({ pendingSwitch: task });
      return;
    }
    await this.adoptTask(task);
    this.toastOkKey('taskSelected');
  }

  async playTask(task: Task): Promise<void> {
    if (this.state.status?.running) return this.clickTask(task);
    if (!(task.project_id || this.state.selection.projectId)) {
      this.toastErrKey('needProject');
      return;
    }
    await this.adoptTask(task);
    await this.start();
  }

  cancelSwitch(): void {
    this.set({ pendingSwitch: null });
  }

  async confirmSwitch(): Promise<void> {
    const task = this.state.pendingSwitch;
    if (!task || this.state.busy) return;
    this.set({ pendingSwitch: null, busy: true, actionError: null });
    try {
      await commands.stop();
      await this.refreshStatus();
      await this.refreshToday();
      await this.adoptTask(task);
      await commands.start();
      await this.refreshStatus();
      this.toastOkKey('switchedTask');
    } catch (e) {
      this.set({ actionError: errorMessage(e) });
      logError(`tasks.switch failed: ${errorText(e)}`);
      this.toastErr(errorMessage(e));
      await this.refreshStatus();
    } finally {
      this.set({ busy: false });
      this.rearmPolling();
    }
  }

  openNewTask(): void {
    this.set({ ...NEW_TASK_CLEARED, newTaskOpen: true });
  }

  cancelNewTask(): void {
    this.set({ newTaskOpen: false, newTaskError: null });
  }

  editNewTask(patch: Partial<Pick<MainState, 'newTaskName' | 'newTaskDescription' | 'newTaskStatus'>>): void {
    this.set(patch);
  }

  async submitNewTask(): Promise<void> {
    if (this.state.creating) return;
    this.set({ newTaskError: null });
    const s = this.state;
    const projectId = s.selection.projectId;
    if (!projectId) {
      this.set({ newTaskError: this.t('needProject') });
      return;
    }
    const check = checkNewTask(s.newTaskName, s.newTaskDescription, s.newTaskStatus);
    if (!check.ok) {
      this.set({ newTaskError: this.t(check.error) });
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
      this.set({ tasks: withCreatedTask(this.state.tasks, created), ...NEW_TASK_CLEARED });
      if (!this.state.status?.running) {
        this.set({ selection: { ...this.state.selection, taskId: created.id } });
        void this.saveSelection();
      }
      this.toastOkKey('taskCreated');
      logInfo('tasks.create ok');
    } catch (e) {
      this.set({ newTaskError: errorMessage(e) });
      logError(`tasks.create failed: ${errorText(e)}`);
    } finally {
      this.set({ creating: false });
    }
  }

  // ---------------------------------------------------------------- menu, about

  toggleMenu(): void {
    const open = !this.state.menuOpen;
    this.set({ menuOpen: open });
    if (!open) return;
    if (!this.state.appInfo) void this.loadAppInfo();
    if (!this.state.account && this.state.hasToken) void this.loadAccount(true);
  }

  closeMenu(): void {
    this.set({ menuOpen: false });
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

  dashboardAddress(): string | null {
    return dashboardUrl(this.state.settings?.api_base_url);
  }

  async openDashboard(): Promise<void> {
    this.closeMenu();
    const url = this.dashboardAddress();
    if (!url) {
      this.toastErrKey('dashboardUnavailable');
      return;
    }
    try {
      await openExternal(url);
    } catch (e) {
      logError(`dashboard.open failed: ${errorText(e)}`);
      this.toastErrKey('dashboardOpenFailed');
    }
  }

  async startFromMenu(): Promise<void> {
    this.closeMenu();
    await this.start();
  }

  async stopFromMenu(): Promise<void> {
    this.closeMenu();
    await this.stop();
  }

  /** Stops tracking and ends the program, as the tray's quit item does. */
  async quit(): Promise<void> {
    this.closeMenu();
    try {
      logInfo('app.quit from the menu');
      await commands.quit();
    } catch (e) {
      logError(`app.quit failed: ${errorText(e)}`);
      this.toastErr(errorMessage(e));
    }
  }

  async refreshData(): Promise<void> {
    this.closeMenu();
    const jobs: Promise<void>[] = [this.refreshToday()];
    if (this.state.ready && isConfigured(this.state)) {
      jobs.push(this.loadProjects(), this.loadWorkspaceLabel());
      if (this.state.panelOpen) jobs.push(this.refreshTasks());
    }
    await Promise.all(jobs);
    await this.loadAccount(false);
    this.toastOkKey('dataRefreshed');
  }

  openAbout(): void {
    this.set({ menuOpen: false, aboutOpen: true });
  }

  closeAbout(): void {
    this.set({ aboutOpen: false });
  }

  /** Escape closes the About box first, then the menu. */
  escape(): void {
    if (this.state.aboutOpen) this.closeAbout();
    else if (this.state.menuOpen) this.closeMenu();
  }

  // ---------------------------------------------------------------- updates

  private async checkUpdate(): Promise<void> {
    try {
      const check = await commands.checkUpdate();
      this.set({ updateCheck: check, updateOfferPending: isUpdateAvailable(check) });
      await this.offerUpdate();
    } catch (e) {
      logInfo(`update.check failed: ${errorText(e)}`);
    }
  }

  /** Asks for the update window until the program says it was shown. */
  async offerUpdate(): Promise<void> {
    const { updateOfferPending, updateCheck } = this.state;
    if (!updateOfferPending || !updateCheck || this.offering) return;
    this.offering = true;
    try {
      if ((await commands.showUpdateWindow(updateCheck)) === true) this.set({ updateOfferPending: false });
    } catch (e) {
      logInfo(`update.offer failed: ${errorText(e)}`);
    } finally {
      this.offering = false;
    }
  }

  // ---------------------------------------------------------------- shell, settings tab

  setTab(tab: Tab): void {
    this.set({ tab, menuOpen: false });
  }

  setLanguage(language: Language): void {
    this.set({ language });
  }

  setSettings(settings: AgentSettings): void {
    this.set({ settings });
    this.followWorkspace();
  }

  setHasToken(hasToken: boolean): void {
    this.set({ hasToken });
    this.followWorkspace();
  }

  toastOk(text: string): void {
    this.showToast({ kind: 'ok', text });
  }

  toastErr(text: string): void {
    this.showToast({ kind: 'err', text });
  }

  toastOkKey(key: TextKey): void {
    this.showToast({ kind: 'ok', key });
  }

  toastErrKey(key: TextKey): void {
    this.showToast({ kind: 'err', key });
  }

  private showToast(toast: Omit<Toast, 'id'>): void {
    if (this.toastTimer) clearTimeout(this.toastTimer);
    this.set({ toast: { ...toast, id: ++this.toastSeq } });
    this.toastTimer = setTimeout(() => {
      this.toastTimer = null;
      this.set({ toast: null });
    }, TOAST_MS);
  }
}
