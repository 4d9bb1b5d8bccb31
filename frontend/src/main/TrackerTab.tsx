import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import type { TextKey } from '../shared/i18n';
import { DASH, formatElapsed, formatHoursMinutes, formatIdle, formatTimeOfDay } from '../shared/format';
import { IconChevron, IconList } from '../shared/ui/icons';
import './TrackerTab.css';
import './fields.css';
import { useMain } from './context';
import { isConfigured, spoolTotal } from './controller';
import { unavailableLine } from './listReason';

const SYNC_TEXT: Record<string, TextKey> = {
  idle: 'syncIdle',
  synced: 'syncSynced',
  pending: 'syncPending',
  offline: 'syncOffline',
  retrying: 'syncRetrying',
  serverUnavailable: 'syncServerUnavailable',
  authIssue: 'syncAuthIssue',
};

const SYNC_TONE: Record<string, string> = {
  synced: 'green',
  pending: 'amber',
  retrying: 'amber',
  serverUnavailable: 'amber',
  offline: 'red',
  authIssue: 'red',
  idle: 'grey',
};

const SYNC_NOTICE: Record<string, TextKey> = {
  offline: 'savedOffline',
  retrying: 'savedWhileRetrying',
  serverUnavailable: 'savedServerUnavailable',
  authIssue: 'savedAuthIssue',
};

export function TrackerTab() {
  const { state } = useMain();
  if (state.bootError) return <UnreachableCard text={state.bootError} />;
  if (!state.ready) return <div class="loading" aria-busy="true" />;
  return (
    <div class="stack">
      <DbNotice />
      {!isConfigured(state) && <SetupCard />}
      <TodayStrip />
      <StatusCard />
    </div>
  );
}

function UnreachableCard({ text }: { text: string }) {
  const { t } = useMain();
  return (
    <section class="card card--error" role="alert" data-testid="unreachable-card">
      <h2 class="card-title">
        <span class="dot dot--red" aria-hidden="true" />
        Agent unreachable
      </h2>
      <p class="error-text" data-testid="boot-error">
        {text}
      </p>
      <p class="hint">{t('bootFailedHint')}</p>
    </section>
  );
}

function DbNotice() {
  const { state, t } = useMain();
  const db = state.status?.local_db_state;
  if (db === 'recovered') {
    const salvaged = state.status?.local_db_salvaged ?? 0;
    return (
      <div class="notice tone--amber" role="status" data-testid="db-notice">
        <p>{t('localDbRecovered')}</p>
        {salvaged > 0 && <p>{`${salvaged} ${t('localDbSalvaged')}`}</p>}
      </div>
    );
  }
  if (db === 'unavailable') {
    return (
      <div class="notice tone--red" role="alert" data-testid="db-notice">
        <p>{t('localDbUnavailable')}</p>
      </div>
    );
  }
  return null;
}

function SetupCard() {
  const { ctl, state, t } = useMain();
  const url = state.settings?.api_base_url;
  const item = (ok: boolean, label: string, value: ComponentChildren, testId: string) => (
    <li class={ok ? 'check check--ok' : 'check'} data-testid={testId}>
      <span class="check-mark" aria-hidden="true">
        {ok ? '✓' : '•'}
      </span>
      <span class="check-text">
        <span class="check-label">{label}</span> <span class="check-value">{value}</span>
      </span>
    </li>
  );
  return (
    <section class="card card--setup" data-testid="setup-card" aria-labelledby="setup-title">
      <h2 class="card-title" id="setup-title">
        {t('setupTitle')}
      </h2>
      <p>{t('setupIntro')}</p>
      <ul class="checklist">
        {item(true, t('apiBaseUrl'), url ? <code>{url}</code> : DASH, 'setup-api')}
        {item(
          !!state.settings?.workspace_id,
          t('workspaceId'),
          state.settings?.workspace_id ? t('valueSet') : t('valueNotSet'),
          'setup-workspace',
        )}
        {item(state.hasToken, t('bearerToken'), state.hasToken ? t('tokenStored') : t('valueNotSet'), 'setup-token')}
      </ul>
      <p class="hint">{t('pairIntro')}</p>
      <p class="hint">{t('captureOffByDefault')}</p>
      <button type="button" class="btn btn--primary" data-testid="setup-open-settings" onClick={() => ctl.menu.setTab('settings')}>
        {t('openSettings')}
      </button>
    </section>
  );
}

function TodayStrip() {
  const { state, t } = useMain();
  return (
    <div class="today" role="group" aria-label={t('todayAriaLabel')}>
      <span class="today-label">{t('today')}</span>
      <span class="today-value" data-testid="today-total">
        {formatHoursMinutes(state.todaySeconds)}
      </span>
    </div>
  );
}

const CAPTURE_NEED: Record<string, TextKey> = {
  window: 'captureWindow',
  idle: 'captureIdle',
  input: 'captureInput',
  screenshots: 'captureScreenshots',
};

/** What the desktop session hides from the agent: said, so that nobody reads it as zero. */
function CaptureUnavailable({ needs }: { needs: string[] }) {
  const { t } = useMain();
  if (needs.length === 0) return null;
  const names = needs.map((need) => (CAPTURE_NEED[need] ? t(CAPTURE_NEED[need]) : need));
  return (
    <>
      <p class="note" data-testid="capture-unavailable">
        {`${t('captureUnavailable')} ${names.join(', ')}`}
      </p>
      {needs.includes('screenshots') && (
        <p class="hint" data-testid="capture-screenshots-hint">
          {t('captureScreenshotsHint')}
        </p>
      )}
    </>
  );
}

function StatusCard() {
  const { state, t } = useMain();
  const status = state.status;
  const running = !!status?.running;
  const total = spoolTotal(status);
  const blocked = Math.max(status?.blocked_count ?? 0, status?.spool?.blocked ?? 0);
  const syncState = status?.sync_state ?? 'idle';
  const notice = SYNC_NOTICE[syncState];
  // Start and Stop take each other's place: the focus the one had goes to the other, once that
  // one is enabled (it is not while the command that swapped them finishes).
  const wasRunning = useRef(running);
  const handOver = useRef(false);
  useEffect(() => {
    const lost = !document.activeElement || document.activeElement === document.body;
    if (running !== wasRunning.current) handOver.current = lost;
    wasRunning.current = running;
    const next = document.getElementById(running ? 'stop-button' : 'start-button') as HTMLButtonElement | null;
    if (handOver.current && lost && next && !next.disabled) {
      next.focus();
      handOver.current = false;
    }
  }, [running, state.busy]);
  return (
    <section class="card status-card" data-testid="status-card" aria-labelledby="status-title">
      <h2 class="status-title" id="status-title" data-testid="status-title" data-running={running ? 'true' : 'false'}>
        <span class={running ? 'dot dot--green dot--pulse' : 'dot dot--grey'} aria-hidden="true" />
        {running ? t('tracking') : t('stopped')}
      </h2>

      {running && <RunningDetails />}

      {(running || !!status?.last_sync_at || total > 0) && (
        <div class="sync-row">
          <span class={`badge tone--${SYNC_TONE[syncState] ?? 'grey'}`} data-testid="sync-badge" data-state={syncState}>
            {SYNC_TEXT[syncState] ? t(SYNC_TEXT[syncState]) : syncState}
          </span>
          <span class="muted" data-testid="last-sync">
            {status?.last_sync_at ? `${t('lastSync')} ${formatTimeOfDay(status.last_sync_at)}` : t('noSyncYet')}
          </span>
        </div>
      )}

      <CaptureUnavailable needs={status?.capture_unavailable ?? []} />
      {(status?.recovered_segments ?? 0) > 0 && (
        <p class="note" data-testid="recovered-line">
          {`${formatHoursMinutes(status?.recovered_seconds ?? 0)} ${t('recoveredAfterInterruption')}`}
        </p>
      )}
      {!running && total > 0 && (
        <p class="note" data-testid="waiting-line">
          {`${total} ${t('waitingToSync')}`}
        </p>
      )}
      {notice && (
        <p class="note note--warn" data-testid="sync-notice">
          {t(notice)}
        </p>
      )}
      {blocked > 0 && (
        <p class="note note--error" data-testid="blocked-line">
          <strong>{blocked}</strong>
          <br />
          {t('refusedKept')}
        </p>
      )}
      {status?.last_error && (
        <p class="note note--error" data-testid="last-error">
          {status.last_error}
        </p>
      )}

      {running ? <StopButton /> : <AssignmentForm />}
      <PanelToggle />
      {state.actionError && (
        <p class="note note--error" role="alert" data-testid="action-error">
          {state.actionError}
        </p>
      )}
    </section>
  );
}

function RunningDetails() {
  const { state, t } = useMain();
  const status = state.status!;
  const sel = state.selection;
  const project = state.projects.find((p) => p.id === sel.projectId);
  const projectName = project ? project.name : sel.projectId ? t('savedProjectOffline') : t('noProject');
  const task = state.tasks.find((x) => x.id === sel.taskId);
  const taskName = task ? task.name : sel.taskId && !state.tasksLoaded ? t('savedTaskNotLoaded') : null;
  return (
    <div class="running">
      <div class="elapsed" data-testid="elapsed">
        {formatElapsed(status.started_at, Date.now())}
      </div>
      <div class="muted">
        {t('since')} <span data-testid="started-at">{formatTimeOfDay(status.started_at)}</span>
      </div>
      <div class="assignment-line" data-testid="assignment-line">
        <span>{taskName ? `${projectName} · ${taskName}` : projectName}</span>
        {sel.billable && <span class="pill">{t('billable')}</span>}
      </div>
      {sel.description && <div class="description">{sel.description}</div>}
      <dl class="grid">
        <dt>{t('currentApp')}</dt>
        <dd data-testid="current-app">{status.current_app || DASH}</dd>
        <dt>{t('window')}</dt>
        <dd data-testid="current-window" title={status.current_window ?? undefined}>
          {status.current_window || DASH}
        </dd>
        <dt>{t('idle')}</dt>
        <dd data-testid="idle-value" class={status.is_idle ? 'warn' : undefined}>
          {status.is_idle ? `${formatIdle(status.idle_seconds)} ${t('afk')}` : formatIdle(status.idle_seconds)}
        </dd>
        <dt>{t('pending')}</dt>
        <dd data-testid="pending-count">{status.pending_count ?? 0}</dd>
      </dl>
    </div>
  );
}

function StopButton() {
  const { ctl, state, t } = useMain();
  return (
    <button
      type="button"
      id="stop-button"
      class="btn btn--danger btn--block"
      disabled={state.busy}
      data-testid="stop-button"
      onClick={() => void ctl.run.stop()}
    >
      {t('stopTracking')}
    </button>
  );
}

function AssignmentForm() {
  const { ctl, state, t } = useMain();
  const sel = state.selection;
  const org = state.organization;
  const ws = state.workspace;
  const showTaskSelect = !!sel.projectId && (state.tasks.length > 0 || (!!sel.taskId && !state.tasksLoaded));
  const taskMissing = !!sel.taskId && !state.tasks.some((x) => x.id === sel.taskId);

  let projectsLine: string | null = null;
  if (state.projectsError) projectsLine = unavailableLine(t, 'projectsUnavailable', state.projectsError);
  else if (state.projectsLoading) projectsLine = t('loadingProjects');
  else if (state.projectsLoaded && state.projects.length === 0) projectsLine = t('noProjectsYet');
  else if (!sel.projectId) projectsLine = t('filedWithoutProject');

  return (
    <form
      class="assignment"
      data-testid="assignment-form"
      onSubmit={(e) => {
        e.preventDefault();
        void ctl.run.start();
      }}
    >
      <div class="org" data-testid="org-line">
        <span class="field-label">{t('organization')}</span>
        <span class="org-name">{org || ws || t('workspaceNotLoaded')}</span>
        {org && ws && org !== ws && <span class="org-sub">{ws}</span>}
      </div>

      <label class="field">
        <span class="field-label">{t('project')}</span>
        <select
          value={sel.projectId}
          data-testid="project-select"
          onChange={(e) => ctl.selection.selectProject((e.currentTarget as HTMLSelectElement).value)}
        >
          <option value="">{t('noProject')}</option>
          {!state.projectsLoaded && sel.projectId && <option value={sel.projectId}>{t('savedProjectOffline')}</option>}
          {state.projects.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </label>

      {showTaskSelect && (
        <label class="field">
          <span class="field-label">{t('task')}</span>
          <select
            value={sel.taskId}
            data-testid="task-select"
            onChange={(e) => ctl.selection.selectTask((e.currentTarget as HTMLSelectElement).value)}
          >
            <option value="">{t('noTask')}</option>
            {taskMissing && <option value={sel.taskId}>{t('savedTaskNotLoaded')}</option>}
            {state.tasks.map((x) => (
              <option key={x.id} value={x.id}>
                {x.name}
              </option>
            ))}
          </select>
        </label>
      )}

      <label class="field">
        <span class="field-label">{t('workingOn')}</span>
        <input
          type="text"
          value={sel.description}
          placeholder={t('descriptionPlaceholder')}
          data-testid="description-input"
          onInput={(e) => ctl.selection.typeDescription((e.currentTarget as HTMLInputElement).value)}
          onChange={(e) => ctl.selection.commitDescription((e.currentTarget as HTMLInputElement).value)}
        />
      </label>

      <label class="switch">
        <input
          type="checkbox"
          role="switch"
          checked={sel.billable}
          aria-checked={sel.billable}
          data-testid="billable-switch"
          onChange={(e) => ctl.selection.setBillable((e.currentTarget as HTMLInputElement).checked)}
        />
        <span class="switch-track" aria-hidden="true" />
        <span>{t('billable')}</span>
      </label>

      {projectsLine && (
        <p class={state.projectsError ? 'note note--error' : 'note'} data-testid="projects-line">
          {projectsLine}
        </p>
      )}

      <button
        type="submit"
        id="start-button"
        class="btn btn--primary btn--block"
        disabled={state.busy || !sel.projectId}
        data-testid="start-button"
      >
        {state.busy ? t('starting') : t('startTracking')}
      </button>
    </form>
  );
}

function PanelToggle() {
  const { ctl, state, t } = useMain();
  const count = state.tasks.length;
  return (
    <button
      type="button"
      class={state.panelOpen ? 'panel-toggle panel-toggle--open' : 'panel-toggle'}
      title={state.panelOpen ? t('hideTasks') : t('showTasks')}
      aria-expanded={state.panelOpen}
      aria-controls="tasks-panel"
      id="panel-toggle"
      data-testid="panel-toggle"
      onClick={() => ctl.panel.toggle()}
    >
      <IconList />
      <span>{t('tasksPanel')}</span>
      {count > 0 && <span class="count">{count}</span>}
      <IconChevron class="chevron" />
    </button>
  );
}
