import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { failWith, installFakeBridge, settingsFixture, statusFixture, type FakeBridge, type Handler } from '../test/fakeBridge';
import { byTestId, choose, click, mountInto, press, queryTestId, settle, type, unmountFrom } from '../test/render';
import { App } from './App';
import { MainController } from './controller';

let container: HTMLElement | undefined;
let fake: FakeBridge;

async function show(overrides: Record<string, Handler> = {}): Promise<HTMLElement> {
  fake = installFakeBridge(overrides);
  container = await mountInto(<App ctl={new MainController()} />);
  return container;
}

const text = (id: string) => byTestId(container!, id).textContent;

beforeEach(() => window.localStorage.clear());
afterEach(async () => {
  await unmountFrom(container);
  container = undefined;
});

describe('main window', () => {
  it('shows only the unreachable card when the start-up calls fail; settings still open', async () => {
    await show({ cmd_has_token: failWith('bridge closed') });
    expect(text('unreachable-card')).toContain('Agent unreachable');
    expect(text('boot-error')).toBe('bridge closed');
    expect(queryTestId(container!, 'status-card')).toBeNull();
    expect(queryTestId(container!, 'today-total')).toBeNull();
    await click(byTestId(container!, 'tab-settings'));
    expect(queryTestId(container!, 'settings-tab')).not.toBeNull();
  });

  it('guides an unpaired agent: the setup card, and Start sends the user to Settings', async () => {
    await show({
      cmd_get_settings: () => settingsFixture({ workspace_id: null, default_project_id: 'p1' }),
      cmd_has_token: () => false,
    });
    expect(text('setup-workspace')).toContain('•');
    expect(text('setup-workspace')).toContain('— not set yet');
    expect(text('setup-api')).toContain('https://q.example.com/api');
    await click(byTestId(container!, 'start-button'));
    expect(text('toast')).toBe('Configure your workspace ID in Settings first.');
    expect(queryTestId(container!, 'settings-tab')).not.toBeNull();
  });

  it('shows the running session: elapsed time, assignment, idle in warning colour, sync badge', async () => {
    await show({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1', default_billable: true, default_description: 'Specs' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'Website' }],
      cmd_status: () =>
        statusFixture({
          running: true,
          started_at: new Date(Date.now() - 3_725_000).toISOString(),
          current_app: 'firefox',
          current_window: 'Docs — Firefox',
          idle_seconds: 125,
          is_idle: true,
          pending_count: 3,
          sync_state: 'retrying',
          last_sync_at: null,
        }),
    });
    expect(text('elapsed')).toMatch(/^01:02:0[5-6]$/);
    expect(text('assignment-line')).toBe('WebsiteBillable');
    expect(text('current-app')).toBe('firefox');
    expect(text('idle-value')).toBe('2m 05s (AFK)');
    expect(byTestId(container!, 'idle-value').className).toContain('warn');
    expect(text('pending-count')).toBe('3');
    expect(byTestId(container!, 'sync-badge').className).toContain('tone--amber');
    expect(text('sync-badge')).toBe('Sync pending · retrying');
    expect(text('last-sync')).toBe('No sync yet');
    expect(text('sync-notice')).toContain('Sync did not go through this time.');
    expect(queryTestId(container!, 'stop-button')).not.toBeNull();
    expect(queryTestId(container!, 'start-button')).toBeNull();
  });

  it.each([
    ['synced', 'tone--green'],
    ['pending', 'tone--amber'],
    ['serverUnavailable', 'tone--amber'],
    ['offline', 'tone--red'],
    ['authIssue', 'tone--red'],
    ['idle', 'tone--grey'],
    ['somethingNew', 'tone--grey'],
  ])('colours the %s badge with %s', async (state, tone) => {
    await show({ cmd_status: () => statusFixture({ sync_state: state, last_sync_at: '2026-03-01T10:00:00Z' }) });
    expect(byTestId(container!, 'sync-badge').className).toContain(tone);
    if (state === 'somethingNew') expect(text('sync-badge')).toBe('somethingNew');
  });

  it('reports stored, refused, recovered and damaged-database states', async () => {
    await show({
      cmd_status: () =>
        statusFixture({
          spool: { segments: 2, blocked: 4, screenshots: 1, app_usage: 3 },
          blocked_count: 1,
          recovered_segments: 1,
          recovered_seconds: 1234,
          local_db_state: 'recovered',
          local_db_salvaged: 7,
          last_error: 'buffer: disk full',
        }),
    });
    expect(text('waiting-line')).toBe('6 waiting to be sent');
    expect(text('blocked-line')).toMatch(/^4set aside after a server refusal/);
    expect(byTestId(container!, 'blocked-line').querySelector('br')).not.toBeNull();
    expect(text('recovered-line')).toBe('00:20 recovered after an interruption (crash or power cut) — kept, and synced automatically');
    expect(text('db-notice')).toContain('7 pending item(s) recovered from the old database');
    expect(text('last-error')).toBe('buffer: disk full');
  });

  it('says what the desktop session does not let it see, and nothing when it sees everything', async () => {
    await show({ cmd_status: () => statusFixture({ capture_unavailable: ['input', 'screenshots', 'future'] }) });
    expect(text('capture-unavailable')).toBe(
      'Not visible in this desktop session: keyboard and mouse activity, screenshots, future',
    );
    expect(text('capture-screenshots-hint')).toContain('through Quorvin’s shell extension');
    await unmountFrom(container);
    await show({ cmd_status: () => statusFixture({ capture_unavailable: ['input'] }) });
    expect(queryTestId(container!, 'capture-screenshots-hint')).toBeNull();
    await unmountFrom(container);
    await show({ cmd_status: () => statusFixture({}) });
    expect(queryTestId(container!, 'capture-unavailable')).toBeNull();
  });

  it('explains a refused project list with its status code', async () => {
    await show({ cmd_list_projects: failWith('HTTP 403 on GET /projects') });
    expect(text('projects-line')).toBe('Projects unavailable — refused by the server (HTTP 403)');
  });

  it('shows window titles, names and server texts as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    await show({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: evil }],
      cmd_list_tasks: () => [{ id: 't1', name: evil, description: evil, status: 'todo', project_id: 'p1', updated_at: null }],
      cmd_status: () => statusFixture({ running: true, current_window: evil, current_app: evil, last_error: evil }),
      cmd_workspace_label: () => ({ organization: evil, workspace: null }),
    });
    await click(byTestId(container!, 'panel-toggle'));
    expect(text('current-window')).toBe(evil);
    expect(text('last-error')).toBe(evil);
    expect(byTestId(container!, 'task-row').textContent).toContain(evil);
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('b')).toBeNull();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it('switches every visible text at once when another language is chosen, before the program confirms', async () => {
    let confirm: (v: null) => void = () => undefined;
    await show({ cmd_set_language: () => new Promise<null>((r) => (confirm = r)) });
    expect(text('tab-tracker')).toBe('Tracker');
    await click(byTestId(container!, 'tab-settings'));
    await click(byTestId(container!, 'lang-ko'));
    expect(text('tab-tracker')).toBe('추적');
    expect(text('tab-settings')).toBe('설정');
    expect(text('save-settings')).toBe('설정 저장');
    expect(byTestId(container!, 'lang-ko').getAttribute('aria-pressed')).toBe('true');
    expect(fake.callsOf('cmd_set_language')).toEqual([{ language: 'ko' }]);
    confirm(null);
    await settle();
    await click(byTestId(container!, 'tab-tracker'));
    expect(text('status-title')).toBe('중지됨');
    expect(byTestId(container!, 'start-button').textContent).toBe('추적 시작');
  });

  it('keeps the chosen language and shows the failure when it cannot be stored', async () => {
    await show({ cmd_set_language: failWith('writing settings.json.tmp') });
    await click(byTestId(container!, 'tab-settings'));
    await click(byTestId(container!, 'lang-ja'));
    expect(text('tab-settings')).toBe('設定');
    expect(text('toast')).toBe('writing settings.json.tmp');
    expect(byTestId(container!, 'toast').dataset.kind).toBe('err');
  });

  it('Escape closes the About box first, then the menu', async () => {
    await show();
    await click(byTestId(container!, 'menu-button'));
    expect(text('menu')).toContain('Ada');
    await click(byTestId(container!, 'menu-about'));
    expect(text('about-version')).toBe('0.1.12');
    expect(queryTestId(container!, 'menu')).toBeNull();
    await press('Escape');
    expect(queryTestId(container!, 'about-dialog')).toBeNull();
    await click(byTestId(container!, 'menu-button'));
    await press('Escape');
    expect(queryTestId(container!, 'menu')).toBeNull();
  });

  it("carries the tray's actions in the menu: start or stop as the run allows, and quit", async () => {
    let running = false;
    await show({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'Website' }],
      cmd_status: () => statusFixture({ running }),
      cmd_start: () => {
        running = true;
        return null;
      },
      cmd_stop: () => {
        running = false;
        return null;
      },
    });
    await click(byTestId(container!, 'menu-button'));
    expect(queryTestId(container!, 'menu-stop')).toBeNull();
    await click(byTestId(container!, 'menu-start'));
    expect(fake.callsOf('cmd_start')).toHaveLength(1);
    expect(queryTestId(container!, 'menu')).toBeNull();
    expect(queryTestId(container!, 'stop-button')).not.toBeNull();

    await click(byTestId(container!, 'menu-button'));
    expect(queryTestId(container!, 'menu-start')).toBeNull();
    await click(byTestId(container!, 'menu-stop'));
    expect(fake.callsOf('cmd_stop')).toHaveLength(1);
    expect(queryTestId(container!, 'start-button')).not.toBeNull();

    await click(byTestId(container!, 'menu-button'));
    expect(text('menu-quit')).toBe('Quit Quorvin');
    await click(byTestId(container!, 'menu-quit'));
    expect(fake.callsOf('cmd_quit')).toHaveLength(1);
  });

  it.each([
    ['fr', 'Démarrer le suivi', 'Quitter Quorvin'],
    ['ja', '記録を開始', 'Quorvin を終了'],
    ['ko', '추적 시작', 'Quorvin 종료'],
  ])('labels the menu in %s with the tray’s own words', async (language, start, quit) => {
    await show({ cmd_get_settings: () => settingsFixture({ language }) });
    await click(byTestId(container!, 'menu-button'));
    expect(text('menu-start')).toBe(start);
    expect(text('menu-quit')).toBe(quit);
  });

  it('saves the description on change, not on every key', async () => {
    await show({ cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }), cmd_list_projects: () => [{ id: 'p1', name: 'One' }] });
    const input = byTestId<HTMLInputElement>(container!, 'description-input');
    const before = fake.callsOf('cmd_set_assignment').length;
    input.value = 'Wri';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(fake.callsOf('cmd_set_assignment')).toHaveLength(before);
    await type(input, 'Writing');
    expect(fake.callsOf('cmd_set_assignment').at(-1)).toMatchObject({ description: 'Writing' });
  });
});

describe('settings tab', () => {
  async function openSettings(overrides: Record<string, Handler> = {}) {
    await show(overrides);
    await click(byTestId(container!, 'tab-settings'));
  }

  it('saves the six members with their minimums, stores a new token and refreshes the settings', async () => {
    await openSettings({ cmd_save_settings: () => null, cmd_set_token: () => null });
    await type(byTestId(container!, 'idle-threshold'), '45');
    await type(byTestId(container!, 'capture-interval'), '0');
    await type(byTestId(container!, 'sync-interval'), '99999');
    await type(byTestId(container!, 'token-input'), '  tok-123  ');
    await click(byTestId(container!, 'save-settings'));
    expect(fake.callsOf('cmd_save_settings')).toEqual([
      {
        settings: {
          api_base_url: 'https://q.example.com/api',
          workspace_id: 'ws-1',
          default_project_id: null,
          idle_threshold_seconds: 60,
          capture_interval_seconds: 2,
          sync_interval_seconds: 99999,
        },
      },
    ]);
    expect(fake.callsOf('cmd_set_token')).toEqual([{ token: 'tok-123' }]);
    expect(byTestId<HTMLInputElement>(container!, 'token-input').value).toBe('');
    expect(text('toast')).toBe('Settings saved');
  });

  it('leaves the stored token alone when the token field holds only spaces', async () => {
    await openSettings({ cmd_save_settings: () => null });
    await type(byTestId(container!, 'token-input'), '   ');
    await click(byTestId(container!, 'save-settings'));
    expect(fake.callsOf('cmd_set_token')).toEqual([]);
    expect(text('toast')).toBe('Settings saved');
  });

  it('stops at the first failure, shows it and keeps what was typed', async () => {
    await openSettings({ cmd_save_settings: failWith('parsing settings.json') });
    await type(byTestId(container!, 'token-input'), 'tok');
    await click(byTestId(container!, 'save-settings'));
    expect(text('toast')).toBe('parsing settings.json');
    expect(fake.callsOf('cmd_set_token')).toEqual([]);
    expect(byTestId<HTMLInputElement>(container!, 'token-input').value).toBe('tok');
  });

  it('rebuilds the form from the stored settings each time the tab opens', async () => {
    await openSettings();
    await type(byTestId(container!, 'api-base-url'), 'https://typed.example/api');
    await click(byTestId(container!, 'tab-tracker'));
    await click(byTestId(container!, 'tab-settings'));
    expect(byTestId<HTMLInputElement>(container!, 'api-base-url').value).toBe('https://q.example.com/api');
  });

  it('imports a connection code, then refreshes the settings and the token state', async () => {
    let paired = false;
    await openSettings({
      cmd_get_settings: () =>
        paired ? settingsFixture({ api_base_url: 'https://new.example/api', workspace_id: 'ws-9' }) : settingsFixture({ workspace_id: null }),
      cmd_has_token: () => paired,
      cmd_import_connection_code: () => {
        paired = true;
        return null;
      },
    });
    const importButton = byTestId<HTMLButtonElement>(container!, 'import-code');
    await type(byTestId(container!, 'connection-code'), '   ');
    expect(importButton.disabled).toBe(true);
    const code = '{"apiBaseUrl":"https://new.example/api","workspaceId":"ws-9","token":"t"}';
    await type(byTestId(container!, 'connection-code'), code);
    await click(importButton);
    expect(fake.callsOf('cmd_import_connection_code')).toEqual([{ code }]);
    expect(byTestId<HTMLTextAreaElement>(container!, 'connection-code').value).toBe('');
    expect(byTestId<HTMLInputElement>(container!, 'workspace-id').value).toBe('ws-9');
    expect(byTestId<HTMLInputElement>(container!, 'api-base-url').value).toBe('https://new.example/api');
    expect(text('token-status')).toContain('✓ Token stored in OS keyring');
    expect(text('toast')).toBe('Agent connection imported');
    // A new workspace: the lists are loaded for it.
    expect(fake.callsOf('cmd_list_projects').length).toBeGreaterThan(0);
  });

  it.each([
    ['on', false, 'Quorvin opens in the system tray when you log in to your desktop. Tracking does not start until you start it.'],
    ['off', false, 'Quorvin opens in the system tray when you log in to your desktop. Tracking does not start until you start it.'],
    ['unsupported', true, 'Not available on this system.'],
    ['weird', false, 'The start-at-login setting could not be read.'],
  ])('shows the autostart state %s', async (word, disabled, hint) => {
    await openSettings({ cmd_get_autostart: () => word });
    expect(byTestId<HTMLInputElement>(container!, 'autostart-checkbox').disabled).toBe(disabled);
    expect(byTestId<HTMLInputElement>(container!, 'autostart-checkbox').checked).toBe(word === 'on');
    expect(text('autostart-hint')).toBe(hint);
  });

  it('switches start at login on and off with the state the back end answers', async () => {
    await openSettings({
      cmd_get_autostart: () => 'off',
      cmd_set_autostart: (args) => ((args as { enabled: boolean }).enabled ? 'on' : 'off'),
    });
    const checkbox = byTestId<HTMLInputElement>(container!, 'autostart-checkbox');
    await click(checkbox);
    expect(fake.callsOf('cmd_set_autostart')).toEqual([{ enabled: true }]);
    expect(checkbox.checked).toBe(true);
    expect(text('toast')).toBe('Quorvin will start when you log in.');
    await click(checkbox);
    expect(fake.callsOf('cmd_set_autostart')).toEqual([{ enabled: true }, { enabled: false }]);
    expect(checkbox.checked).toBe(false);
    expect(text('toast')).toBe('Quorvin will no longer start when you log in.');
  });

  it.each([
    ['autostart.not_applied', 'The start-at-login setting could not be changed. The box shows the current setting.'],
    ['autostart.unsupported', 'Not available on this system.'],
  ])('explains a refused autostart change (%s) and shows the state read again', async (word, toast) => {
    await openSettings({ cmd_get_autostart: () => 'off', cmd_set_autostart: failWith(word) });
    await click(byTestId(container!, 'autostart-checkbox'));
    expect(text('toast')).toBe(toast);
    expect(byTestId<HTMLInputElement>(container!, 'autostart-checkbox').checked).toBe(false);
    expect(fake.callsOf('cmd_get_autostart')).toHaveLength(2);
  });

  it('clears the stored token', async () => {
    await openSettings({ cmd_clear_token: () => null });
    await click(byTestId(container!, 'clear-token'));
    expect(text('token-status')).toContain('⚠ No token configured');
    expect(queryTestId(container!, 'clear-token')).toBeNull();
  });
});

describe('tasks panel', () => {
  const tasks = [
    { id: 't1', name: 'Zeta', description: null, status: 'done', project_id: 'p1', updated_at: '2026-03-05T12:00:00Z' },
    { id: 't2', name: 'Étude', description: 'Market  study\nfor Q3', status: 'todo', project_id: 'p1', updated_at: null },
  ];

  async function openPanel(overrides: Record<string, Handler> = {}) {
    await show({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_list_tasks: () => tasks,
      ...overrides,
    });
    await click(byTestId(container!, 'panel-toggle'));
  }

  const rows = () => Array.from(container!.querySelectorAll('[data-testid="task-row"]')).map((r) => r.getAttribute('data-task-id'));

  it('lists, filters and searches the tasks', async () => {
    await openPanel();
    expect(rows()).toEqual(['t2', 't1']);
    expect(byTestId(container!, 'task-row').textContent).toContain('Market study for Q3');
    await type(byTestId(container!, 'task-search'), 'etude');
    expect(rows()).toEqual(['t2']);
    await type(byTestId(container!, 'task-search'), '');
    await click(byTestId(container!, 'filter-done'));
    expect(rows()).toEqual(['t1']);
    await type(byTestId(container!, 'task-search'), 'nothing');
    expect(text('tasks-empty')).toBe('No task matches this search.');
  });

  it('asks before switching a running session, and Cancel leaves it alone', async () => {
    await openPanel({ cmd_status: () => statusFixture({ running: true }) });
    await click(container!.querySelector<HTMLElement>('[data-task-id="t1"] [data-testid="task-select-row"]')!);
    expect(text('switch-dialog')).toContain('Switch to this task?');
    await click(byTestId(container!, 'switch-cancel'));
    expect(queryTestId(container!, 'switch-dialog')).toBeNull();
    expect(fake.callsOf('cmd_stop')).toEqual([]);
    // The focus the question had goes back to the task it was about.
    expect(document.activeElement?.id).toBe('task-t1');
  });

  it('shows the picker hint and sends no request without a project', async () => {
    await show();
    await click(byTestId(container!, 'panel-toggle'));
    expect(text('pick-project-first')).toBe('Choose a project to see its tasks.');
    expect(fake.callsOf('cmd_list_tasks')).toEqual([]);
  });

  it('clears the task when the project changes in the form', async () => {
    await openPanel({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1', default_task_id: 't2' }),
      cmd_list_projects: () => [
        { id: 'p1', name: 'One' },
        { id: 'p2', name: 'Two' },
      ],
    });
    await type(byTestId(container!, 'task-search'), 'zeta');
    await choose(byTestId(container!, 'project-select'), 'p2');
    expect(fake.callsOf('cmd_set_assignment').at(-1)).toMatchObject({ projectId: 'p2', taskId: null });
    expect(byTestId<HTMLInputElement>(container!, 'task-search').value).toBe('');
  });
});
