// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { translator } from '../shared/i18n';
import type { Task } from '../shared/types';
import { dashboardUrl } from './dashboard';
import { listReason, listReasonText, unavailableLine } from './listReason';
import { listRetryDelay, statusDelay, todayDelay } from './schedule';
import { reconcileSelection, toAssignment, type Selection } from './selection';
import { buildSettingsUpdate, initialSettingsForm, normaliseAutostart } from './settingsForm';
import { checkNewTask, normaliseSearch, shortenDescription, visibleTasks, withCreatedTask } from './tasks';
import { planClose, planOpen } from './windowSize';

const MIN = 60_000;

describe('polling delays', () => {
  it('polls the status every second while tracking, every five seconds otherwise', () => {
    expect(statusDelay(true)).toBe(1_000);
    expect(statusDelay(false)).toBe(5_000);
  });

  it.each([
    // running, sync state, failures, delay
    [true, 'synced', 0, 1 * MIN],
    [false, 'synced', 0, 5 * MIN],
    [true, 'synced', 3, 8 * MIN],
    [true, 'synced', 4, 15 * MIN], // 16 min capped
    [false, 'synced', 1, 10 * MIN],
    [false, 'synced', 3, 15 * MIN], // 40 min capped
    [false, 'pending', 50, 15 * MIN], // failures clamped, still capped
    [true, 'offline', 0, 15 * MIN],
    [false, 'offline', 0, 15 * MIN],
  ])("today's total: running=%s %s after %i failure(s) → %i ms", (running, state, failures, delay) => {
    expect(todayDelay(running, state, failures)).toBe(delay);
  });

  it.each([
    [0, 30_000],
    [1, 60_000],
    [2, 120_000],
    [3, 240_000],
    [4, 300_000],
    [40, 300_000],
  ])('list retry after %i retries waits %i ms', (n, delay) => {
    expect(listRetryDelay(n)).toBe(delay);
  });
});

describe('dashboardUrl', () => {
  it.each([
    ['https://q.example.com/api', 'https://q.example.com'],
    ['https://q.example.com/API/', 'https://q.example.com'],
    ['https://q.example.com/tenant/api', 'https://q.example.com/tenant'],
    ['http://localhost:8080/api', 'http://localhost:8080'],
    ['https://q.example.com', 'https://q.example.com'],
    ['https://q.example.com//x//api//', 'https://q.example.com/x'],
    ['https://q.example.com/apis', 'https://q.example.com/apis'],
    ['ftp://q.example.com/api', null],
    ['not a url', null],
    ['', null],
    [null, null],
  ])('%s → %s', (base, url) => {
    expect(dashboardUrl(base)).toBe(url);
  });
});

describe('list reason', () => {
  const t = translator('en');
  it.each([
    ['HTTP 401 on GET /projects', 'listAuthIssue', undefined],
    ['HTTP 500 on GET /projects', 'listServerError', undefined],
    ['HTTP 503 on GET /projects: down', 'listServerError', undefined],
    ['HTTP 408 on GET /projects', 'listWillRetry', undefined],
    ['HTTP 429 on GET /projects', 'listWillRetry', undefined],
    ['HTTP 403 on GET /projects', 'listRefused', 403],
    ['HTTP 404 on GET /projects/x/tasks', 'listRefused', 404],
    ['network error on GET /projects: timed out', 'listWillRetry', undefined],
    ['no workspace configured', 'listWillRetry', undefined],
  ])('%s → %s', (text, key, code) => {
    expect(listReason(text)).toEqual(code === undefined ? { key } : { key, code });
  });

  it('appends the code of a plain refusal after the word HTTP', () => {
    expect(listReasonText(t, 'HTTP 403 on GET /projects')).toBe('refused by the server (HTTP 403)');
    expect(unavailableLine(t, 'projectsUnavailable', 'HTTP 403 on GET /projects')).toBe(
      'Projects unavailable — refused by the server (HTTP 403)',
    );
    expect(unavailableLine(t, 'projectsUnavailable', 'HTTP 401 on GET /projects')).toBe(
      'Projects unavailable — connection key refused — reconnect the agent from Settings',
    );
  });
});

const task = (id: string, name: string, status = 'todo', description: string | null = null): Task => ({
  id,
  name,
  status,
  description,
  project_id: 'p1',
  updated_at: null,
});

describe('task list', () => {
  const tasks = [
    task('1', 'Zeta', 'done'),
    task('2', 'Étude de marché', 'in_progress'),
    task('3', 'beta', 'todo', 'Revue du café'),
    task('4', 'Alpha', 'todo'),
    task('5', 'alpha bis', 'in_progress'),
  ];

  it('groups by status in todo, in progress, done order, then by name ignoring case', () => {
    expect(visibleTasks(tasks, 'all', '').map((t) => t.name)).toEqual([
      'Alpha',
      'beta',
      'alpha bis',
      'Étude de marché',
      'Zeta',
    ]);
  });

  it.each([
    ['etude', 'all', ['2']],
    ['  ÉTUDE ', 'all', ['2']],
    ['cafe', 'all', ['3']], // found in the description
    ['alpha', 'in_progress', ['5']],
    ['', 'done', ['1']],
    ['nothing', 'all', []],
  ] as const)('search %j with filter %s', (search, filter, ids) => {
    expect(visibleTasks(tasks, filter, search).map((t) => t.id)).toEqual(ids);
  });

  it('normalises search text', () => {
    expect(normaliseSearch('  Crème BRÛLÉE ')).toBe('creme brulee');
  });

  it('a created task replaces a loaded one with the same id and goes last', () => {
    const created = task('2', 'Étude v2');
    expect(withCreatedTask(tasks, created).map((t) => t.name)).toEqual(['Zeta', 'beta', 'Alpha', 'alpha bis', 'Étude v2']);
  });
});

describe('shortenDescription', () => {
  const words = (n: number) => Array.from({ length: n }, (_, i) => `word${String(i).padStart(2, '0')}`).join(' ');

  it.each([
    ['short  text\n  on lines ', 'short text on lines'],
    [null, ''],
    ['x'.repeat(80), 'x'.repeat(80)],
    // no space after the 48th character: a hard cut at 80
    ['x'.repeat(100), `${'x'.repeat(80)}…`],
    [`${'a'.repeat(40)} ${'b'.repeat(60)}`, `${'a'.repeat(40)} ${'b'.repeat(39)}…`],
    // the last space inside the first 80 lies after the 48th character: cut there
    [words(20), `${words(11)}…`],
  ])('%j', (input, out) => {
    expect(shortenDescription(input)).toBe(out);
  });

  it('does not split a character made of two code units', () => {
    const text = '😀'.repeat(90);
    expect(shortenDescription(text)).toBe(`${'😀'.repeat(80)}…`);
  });
});

describe('checkNewTask', () => {
  it.each([
    ['  Write report ', ' notes ', 'todo', { ok: true, name: 'Write report', description: 'notes', status: 'todo' }],
    ['Plan', '   ', 'done', { ok: true, name: 'Plan', description: null, status: 'done' }],
    ['   ', '', 'todo', { ok: false, error: 'taskNameRequired' }],
    ['x'.repeat(500), '', 'todo', { ok: true, name: 'x'.repeat(500), description: null, status: 'todo' }],
    ['x'.repeat(501), '', 'todo', { ok: false, error: 'taskNameTooLong' }],
    ['Plan', '', 'doing', { ok: false, error: 'taskNameRequired' }],
  ])('%j', (name, description, status, result) => {
    expect(checkNewTask(name, description, status)).toEqual(result);
  });
});

describe('reconcileSelection', () => {
  const projects = [{ id: 'p1', name: 'One' }];
  const tasks = [task('t1', 'Task one')];
  const sel = (projectId: string, taskId: string): Selection => ({ projectId, taskId, description: 'd', billable: true });

  it.each([
    ['kept', sel('p1', 't1'), true, sel('p1', 't1'), null],
    ['project gone', sel('p9', ''), true, sel('', ''), 'project'],
    ['project gone with its task', sel('p9', 't1'), true, sel('', ''), 'project+task'],
    ['task gone', sel('p1', 't9'), true, sel('p1', ''), 'task'],
    ['task unknown while tasks not loaded', sel('p1', 't9'), false, sel('p1', 't9'), null],
    ['nothing selected', sel('', ''), true, sel('', ''), null],
  ])('%s', (_name, input, loaded, selection, dropped) => {
    expect(reconcileSelection(input, projects, tasks, loaded)).toEqual({ selection, dropped });
  });

  it('sends empty texts as null', () => {
    expect(toAssignment({ projectId: '', taskId: '', description: '', billable: false })).toEqual({
      projectId: null,
      taskId: null,
      description: null,
      billable: false,
    });
  });
});

describe('panel window sizes', () => {
  it('widens a 380 × 640 window and restores it on close', () => {
    const open = planOpen({ width: 380, height: 640 }, null);
    expect(open).toEqual({ minSize: { width: 880, height: 480 }, size: { width: 880, height: 700 }, saved: { width: 380, height: 640 } });
    const close = planClose({ width: 880, height: 700 }, open.saved);
    expect(close).toEqual({ minSize: { width: 320, height: 480 }, size: { width: 380, height: 640 }, saved: null });
  });

  it('leaves a large window alone on open and goes back to the default on close', () => {
    const open = planOpen({ width: 1000, height: 800 }, null);
    expect(open.size).toBeNull();
    expect(open.saved).toBeNull();
    expect(planClose({ width: 1000, height: 800 }, open.saved).size).toEqual({ width: 380, height: 640 });
  });

  it.each([
    [{ width: 500, height: 900 }, { width: 500, height: 640 }],
    [{ width: 300, height: 500 }, { width: 380, height: 640 }],
  ])('closing after opening on %j restores %j', (before, after) => {
    const open = planOpen(before, null);
    expect(planClose({ width: 880, height: 900 }, open.saved).size).toEqual(after);
  });

  it('does not resize when the target is the current size', () => {
    expect(planClose({ width: 380, height: 640 }, null).size).toBeNull();
  });
});

describe('settings form', () => {
  const form = (patch: Partial<ReturnType<typeof initialSettingsForm>>) => ({ ...initialSettingsForm(null), ...patch });

  it('starts from the development address and the default timings', () => {
    expect(initialSettingsForm(null)).toMatchObject({
      api_base_url: 'http://localhost:8080/api',
      idle_threshold_seconds: '300',
      capture_interval_seconds: '10',
      sync_interval_seconds: '60',
      token: '',
    });
  });

  it.each([
    [{ idle_threshold_seconds: '45' }, { idle_threshold_seconds: 60 }],
    [{ idle_threshold_seconds: '90.7' }, { idle_threshold_seconds: 90 }],
    [{ capture_interval_seconds: '0' }, { capture_interval_seconds: 2 }],
    [{ capture_interval_seconds: '' }, { capture_interval_seconds: 2 }],
    [{ sync_interval_seconds: '99999' }, { sync_interval_seconds: 99999 }],
    [{ sync_interval_seconds: 'abc' }, { sync_interval_seconds: 10 }],
    [{ workspace_id: '  ws  ', default_project_id: '   ' }, { workspace_id: 'ws', default_project_id: null }],
    [{ api_base_url: ' https://x/api ' }, { api_base_url: 'https://x/api' }],
  ])('%j saves %j', (patch, expected) => {
    const out = buildSettingsUpdate(form(patch));
    expect(out).toMatchObject(expected);
    expect(Object.keys(out).sort()).toEqual([
      'api_base_url',
      'capture_interval_seconds',
      'default_project_id',
      'idle_threshold_seconds',
      'sync_interval_seconds',
      'workspace_id',
    ]);
  });

  it.each([
    ['on', 'on'],
    ['disabled_in_windows', 'disabled_in_windows'],
    ['unsupported', 'unsupported'],
    ['maybe', 'unknown'],
    [null, 'unknown'],
  ])('autostart word %j → %s', (word, state) => {
    expect(normaliseAutostart(word)).toBe(state);
  });
});
