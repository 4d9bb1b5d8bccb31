import { useEffect, useRef } from 'preact/hooks';
import { formatTaskDate } from '../shared/format';
import type { Task } from '../shared/types';
import { IconPlay, IconPlus, IconRefresh, IconSearch } from '../shared/ui/icons';
import './TasksPanel.css';
import './fields.css';
import { useMain } from './context';
import { unavailableLine } from './listReason';
import { shortenDescription, statusKey, statusTone, TASK_STATUSES, visibleTasks, type StatusFilter } from './tasks';

const FILTERS: StatusFilter[] = ['all', 'todo', 'in_progress', 'done'];

/** When `node` goes away with the focus inside it (or nowhere), the focus moves to `fallbackId`. */
function useFocusBackTo<T extends HTMLElement>(fallbackId: string) {
  const node = useRef<T>(null);
  useEffect(() => {
    const el = node.current;
    return () => {
      const active = document.activeElement;
      if (!active || active === document.body || (el && el.contains(active)))
        // After the removal, and after the element that takes the focus is drawn.
        queueMicrotask(() => document.getElementById(fallbackId)?.focus());
    };
  }, []);
  return node;
}

export function TasksPanel() {
  const { ctl, state, t } = useMain();
  const sel = state.selection;
  const panel = useFocusBackTo<HTMLElement>('panel-toggle');
  return (
    <aside class="panel" id="tasks-panel" ref={panel} aria-labelledby="tasks-panel-title" data-testid="tasks-panel">
      <h2 class="panel-title" id="tasks-panel-title">
        {t('tasksPanel')}
      </h2>
      {!sel.projectId ? (
        <p class="muted" data-testid="pick-project-first">
          {t('pickProjectFirst')}
        </p>
      ) : (
        <>
          <div class="search-row">
            <label class="search">
              <IconSearch class="search-icon" />
              <input
                type="search"
                value={state.search}
                placeholder={t('searchTasks')}
                aria-label={t('searchTasks')}
                data-testid="task-search"
                onInput={(e) => ctl.panel.setSearch((e.currentTarget as HTMLInputElement).value)}
              />
            </label>
            <button
              type="button"
              class="icon-btn"
              title={t('refreshTasks')}
              aria-label={t('refreshTasks')}
              disabled={state.tasksLoading}
              data-testid="tasks-refresh"
              onClick={() => void ctl.lists.refreshTasks()}
            >
              <IconRefresh />
            </button>
          </div>
          <div class="chips" role="group" aria-label={t('statusFilters')}>
            {FILTERS.map((f) => (
              <button
                key={f}
                type="button"
                class={state.statusFilter === f ? 'chip chip--on' : 'chip'}
                aria-pressed={state.statusFilter === f}
                data-testid={`filter-${f}`}
                onClick={() => ctl.panel.setStatusFilter(f)}
              >
                {f === 'all' ? t('filterAll') : t(statusKey(f)!)}
              </button>
            ))}
          </div>
          {state.tasksError && state.tasks.length > 0 && (
            <p class="note note--error" data-testid="tasks-unavailable">
              {unavailableLine(t, 'tasksUnavailable', state.tasksError)}
            </p>
          )}
          <div class="task-scroll">
            <TaskListBody />
          </div>
        </>
      )}
      <NewTask />
    </aside>
  );
}

function TaskListBody() {
  const { state, t } = useMain();
  if (state.tasks.length === 0 && state.tasksLoading) {
    return (
      <div class="skeletons" aria-busy="true" data-testid="tasks-loading">
        <div class="skeleton" />
        <div class="skeleton" />
        <div class="skeleton" />
      </div>
    );
  }
  if (state.tasks.length === 0 && !state.tasksLoaded) {
    return (
      <p class="muted" data-testid="tasks-not-loaded">
        {state.status?.sync_state === 'offline' ? t('tasksNotLoadedOffline') : t('tasksNotLoaded')}
      </p>
    );
  }
  const visible = visibleTasks(state.tasks, state.statusFilter, state.search);
  if (visible.length === 0) {
    return (
      <p class="muted" data-testid="tasks-empty">
        {state.tasks.length === 0 ? t('noTasksYet') : t('noTasksMatch')}
      </p>
    );
  }
  return (
    <ul class="task-list" data-testid="task-list">
      {visible.map((task) => (
        <TaskRow key={task.id} task={task} />
      ))}
    </ul>
  );
}

function TaskRow({ task }: { task: Task }) {
  const { ctl, state, t } = useMain();
  const selected = task.id === state.selection.taskId;
  const running = !!state.status?.running;
  const tracked = running && selected;
  const sKey = statusKey(task.status);
  const date = formatTaskDate(task.updated_at, state.language);
  const description = shortenDescription(task.description);
  const hasProject = !!(task.project_id || state.selection.projectId);
  const asking = state.pendingSwitch?.id === task.id;

  return (
    <li class={selected ? 'task task--selected' : 'task'} data-testid="task-row" data-task-id={task.id}>
      <div class="task-main">
        <button
          type="button"
          id={`task-${task.id}`}
          class="task-body"
          title={task.description || task.name}
          aria-current={selected ? 'true' : undefined}
          data-testid="task-select-row"
          onClick={() => void ctl.run.clickTask(task)}
        >
          <span class="task-head">
            <span class="task-name">{task.name}</span>
            <span class={`pill tone--${statusTone(task.status)}`}>{sKey ? t(sKey) : task.status}</span>
            {selected && <span class="tag">{t('activeTask')}</span>}
          </span>
          {description && <span class="task-desc">{description}</span>}
          {date && <span class="task-date">{`${t('updatedOn')} ${date}`}</span>}
        </button>
        {tracked ? (
          <span class="running-indicator" title={t('taskRunning')} aria-label={t('taskRunning')} role="img" data-testid="task-running">
            <span class="dot dot--green dot--pulse" />
          </span>
        ) : (
          <button
            type="button"
            class="icon-btn play"
            title={t('startThisTask')}
            aria-label={`${t('startThisTask')} — ${task.name}`}
            disabled={state.busy || !hasProject}
            data-testid="task-play"
            onClick={() => void ctl.run.playTask(task)}
          >
            <IconPlay />
          </button>
        )}
      </div>
      {asking && <SwitchQuestion taskId={task.id} />}
    </li>
  );
}

function SwitchQuestion({ taskId }: { taskId: string }) {
  const { ctl, state, t } = useMain();
  const confirm = useRef<HTMLButtonElement>(null);
  const box = useFocusBackTo<HTMLDivElement>(`task-${taskId}`);
  useEffect(() => confirm.current?.focus(), []);
  return (
    <div
      class="switch-question"
      ref={box}
      role="alertdialog"
      aria-labelledby="switch-title"
      aria-describedby="switch-body"
      data-testid="switch-dialog"
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          ctl.run.cancelSwitch();
        }
      }}
    >
      <strong id="switch-title">{t('switchTaskTitle')}</strong>
      <p id="switch-body">{t('switchTaskBody')}</p>
      <div class="row-actions">
        <button type="button" class="btn btn--secondary" data-testid="switch-cancel" onClick={() => ctl.run.cancelSwitch()}>
          {t('cancel')}
        </button>
        <button
          type="button"
          class="btn btn--primary"
          ref={confirm}
          disabled={state.busy}
          data-testid="switch-confirm"
          onClick={() => void ctl.run.confirmSwitch()}
        >
          {state.busy ? t('switching') : t('switchTaskConfirm')}
        </button>
      </div>
    </div>
  );
}

function NewTask() {
  const { state } = useMain();
  return state.newTaskOpen ? <NewTaskForm /> : <NewTaskButton />;
}

function NewTaskButton() {
  const { ctl, t } = useMain();
  return (
    <button
      type="button"
      id="new-task-button"
      class="btn btn--ghost new-task-btn"
      data-testid="new-task-button"
      onClick={() => ctl.newTask.open()}
    >
      <IconPlus />
      <span>{t('newTask')}</span>
    </button>
  );
}

function NewTaskForm() {
  const { ctl, state, t } = useMain();
  const name = useRef<HTMLInputElement>(null);
  const form = useFocusBackTo<HTMLFormElement>('new-task-button');
  useEffect(() => name.current?.focus(), []);

  return (
    <form
      class="new-task"
      ref={form}
      data-testid="new-task-form"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void ctl.newTask.submit();
      }}
    >
      <label class="field">
        <span class="field-label">{t('newTaskName')}</span>
        <input
          ref={name}
          type="text"
          required
          value={state.newTaskName}
          placeholder={t('newTaskNamePlaceholder')}
          data-testid="new-task-name"
          onInput={(e) => ctl.newTask.edit({ newTaskName: (e.currentTarget as HTMLInputElement).value })}
        />
      </label>
      <label class="field">
        <span class="field-label">{t('newTaskDescription')}</span>
        <textarea
          rows={2}
          value={state.newTaskDescription}
          data-testid="new-task-description"
          onInput={(e) => ctl.newTask.edit({ newTaskDescription: (e.currentTarget as HTMLTextAreaElement).value })}
        />
      </label>
      <label class="field">
        <span class="field-label">{t('newTaskStatus')}</span>
        <select
          value={state.newTaskStatus}
          data-testid="new-task-status"
          onChange={(e) => ctl.newTask.edit({ newTaskStatus: (e.currentTarget as HTMLSelectElement).value })}
        >
          {TASK_STATUSES.map((s) => (
            <option key={s.status} value={s.status}>
              {t(s.key)}
            </option>
          ))}
        </select>
      </label>
      {state.newTaskError && (
        <p class="note note--error" role="alert" data-testid="new-task-error">
          {state.newTaskError}
        </p>
      )}
      <div class="row-actions">
        <button type="button" class="btn btn--secondary" data-testid="new-task-cancel" onClick={() => ctl.newTask.cancel()}>
          {t('cancel')}
        </button>
        <button type="submit" class="btn btn--primary" disabled={state.creating} data-testid="new-task-submit">
          {state.creating ? t('creatingTask') : t('createTask')}
        </button>
      </div>
    </form>
  );
}
