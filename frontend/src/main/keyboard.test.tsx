import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, settingsFixture, statusFixture, type FakeBridge, type Handler } from '../test/fakeBridge';
import { byTestId, click, mountInto, press, queryTestId, settle, unmountFrom } from '../test/render';
import { indexAfterKey, HORIZONTAL, VERTICAL } from '../shared/ui/keys';
import { App } from './App';
import { MainController } from './controller';

let container: HTMLElement | undefined;
let fake: FakeBridge;

async function show(overrides: Record<string, Handler> = {}): Promise<HTMLElement> {
  fake = installFakeBridge(overrides);
  container = await mountInto(<App ctl={new MainController()} />);
  return container;
}

const el = (id: string) => byTestId(container!, id);
const focused = () => (document.activeElement as HTMLElement | null)?.dataset.testid;
/** A key pressed where the focus is, as the keyboard does. */
const key = (k: string) => press(k, document.activeElement ?? document);

beforeEach(() => window.localStorage.clear());
afterEach(async () => {
  await unmountFrom(container);
  container = undefined;
});

describe('keys that move along a row or column', () => {
  it.each([
    ['ArrowRight', 0, 3, HORIZONTAL, 1],
    ['ArrowRight', 2, 3, HORIZONTAL, 0],
    ['ArrowLeft', 0, 3, HORIZONTAL, 2],
    ['ArrowUp', -1, 4, VERTICAL, 3],
    ['ArrowDown', -1, 4, VERTICAL, 0],
    ['Home', 2, 4, VERTICAL, 0],
    ['End', 0, 4, VERTICAL, 3],
    ['ArrowDown', 0, 3, HORIZONTAL, null],
    ['Enter', 0, 3, VERTICAL, null],
    ['ArrowDown', -1, 0, VERTICAL, null],
  ] as const)('%s from %i of %i (%j) goes to %s', (k, at, count, arrows, next) => {
    expect(indexAfterKey(k, at, count, arrows)).toBe(next);
  });
});

describe('keyboard', () => {
  it('moves between the tabs with the arrows, Home and End; only the chosen tab is in the Tab order', async () => {
    await show();
    el('tab-tracker').focus();
    expect(el('tab-tracker').tabIndex).toBe(0);
    expect(el('tab-settings').tabIndex).toBe(-1);
    await key('ArrowRight');
    expect(focused()).toBe('tab-settings');
    expect(el('tab-settings').getAttribute('aria-selected')).toBe('true');
    expect(queryTestId(container!, 'settings-tab')).not.toBeNull();
    expect(el('tab-tracker').tabIndex).toBe(-1);
    await key('ArrowRight');
    expect(focused()).toBe('tab-tracker');
    await key('End');
    expect(focused()).toBe('tab-settings');
    await key('Home');
    expect(focused()).toBe('tab-tracker');
    expect(queryTestId(container!, 'status-card')).not.toBeNull();
  });

  it('runs the menu as a menu button: arrows inside, Tab and Escape close it and give the focus back', async () => {
    await show();
    await click(el('menu-button'));
    expect(el('menu-button').getAttribute('aria-expanded')).toBe('true');
    expect(focused()).toBe('menu-start');
    await key('ArrowUp');
    expect(focused()).toBe('menu-quit');
    await key('ArrowDown');
    expect(focused()).toBe('menu-start');
    await key('End');
    expect(focused()).toBe('menu-quit');
    await key('Tab');
    expect(queryTestId(container!, 'menu')).toBeNull();
    expect(focused()).toBe('menu-button');

    await click(el('menu-button'));
    await key('Escape');
    expect(queryTestId(container!, 'menu')).toBeNull();
    expect(focused()).toBe('menu-button');

    // The About box opens from the menu, which is gone by the time it closes.
    await click(el('menu-button'));
    await click(el('menu-about'));
    expect(focused()).toBe('about-close');
    await key('Escape');
    expect(queryTestId(container!, 'about-dialog')).toBeNull();
    expect(focused()).toBe('menu-button');
  });

  it('closes the new-task form, then the panel, with Escape, each time back to what opened it', async () => {
    await show({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
    });
    el('panel-toggle').focus();
    await click(el('panel-toggle'));
    await click(el('new-task-button'));
    expect(focused()).toBe('new-task-name');
    await key('Escape');
    await settle();
    expect(queryTestId(container!, 'new-task-form')).toBeNull();
    expect(focused()).toBe('new-task-button');
    await key('Escape');
    await settle();
    expect(queryTestId(container!, 'tasks-panel')).toBeNull();
    expect(el('panel-toggle').getAttribute('aria-expanded')).toBe('false');
    expect(focused()).toBe('panel-toggle');
  });

  it('leaves an open panel alone while Escape closes the menu above it', async () => {
    await show({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
    });
    await click(el('panel-toggle'));
    await click(el('menu-button'));
    await key('Escape');
    expect(queryTestId(container!, 'menu')).toBeNull();
    expect(queryTestId(container!, 'tasks-panel')).not.toBeNull();
  });
});

describe('screen reader', () => {
  it.each([
    ['en', 'Tracking started', 'Tracking stopped'],
    ['fr', 'Suivi démarré', 'Suivi arrêté'],
  ])('announces in %s when the timer starts and stops, also when the tray did it', async (language, started, stopped) => {
    let running = false;
    await show({
      cmd_get_settings: () => settingsFixture({ language, default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_status: () => statusFixture({ running }),
      cmd_start: () => {
        running = true;
        return null;
      },
    });
    const announcer = el('announcer');
    expect(announcer.getAttribute('aria-live')).toBe('polite');
    expect(announcer.textContent).toBe('');
    await click(el('start-button'));
    expect(announcer.textContent).toBe(started);
    // Said once: the toast that shows the same news is outside every live region.
    const toast = el('toast');
    expect(toast.textContent).toBe(started);
    expect(toast.getAttribute('role')).toBeNull();
    expect(toast.closest('[aria-live]')?.getAttribute('aria-live')).toBe('off');
    // Stopped from the tray: the page hears it as a status event.
    running = false;
    fake.emit('tracker-status-changed', statusFixture({ running: false }));
    await settle();
    expect(announcer.textContent).toBe(stopped);
  });

  it.each(['fr', 'en', 'ko', 'ja'])('names every icon-only button and the panel’s filters in %s', async (language) => {
    await show({
      cmd_get_settings: () => settingsFixture({ language, default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_list_tasks: () => [{ id: 't1', name: 'Zeta', description: null, status: 'todo', project_id: 'p1', updated_at: null }],
    });
    await click(el('panel-toggle'));
    const unnamed = Array.from(container!.querySelectorAll<HTMLElement>('button, [role="group"], [role="img"]')).filter(
      (b) => !(b.getAttribute('aria-label') ?? b.textContent ?? '').trim(),
    );
    expect(unnamed.map((b) => b.outerHTML.slice(0, 80))).toEqual([]);
  });
});

describe('focus after start and stop', () => {
  it('moves from Start to Stop and back, and leaves a focus elsewhere alone', async () => {
    let running = false;
    await show({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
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
    el('start-button').focus();
    await click(el('start-button'));
    expect(focused()).toBe('stop-button');
    await click(el('stop-button'));
    expect(focused()).toBe('start-button');
    // The status says running before the start command has answered: Stop is still disabled,
    // and takes the focus once it is enabled.
    let answer: (v: null) => void = () => {};
    fake = installFakeBridge({
      cmd_get_settings: () => settingsFixture({ default_project_id: 'p1' }),
      cmd_list_projects: () => [{ id: 'p1', name: 'One' }],
      cmd_status: () => statusFixture({ running }),
      cmd_start: () => {
        running = true;
        return new Promise((resolve) => (answer = resolve));
      },
    });
    await unmountFrom(container);
    running = false;
    container = await mountInto(<App ctl={new MainController()} />);
    el('start-button').focus();
    await click(el('start-button'));
    fake.emit('tracker-status-changed', statusFixture({ running: true }));
    await settle();
    expect((el('stop-button') as HTMLButtonElement).disabled).toBe(true);
    answer(null);
    await settle();
    expect(focused()).toBe('stop-button');

    // Started from the tray while the focus is on a tab: it stays there.
    running = false;
    fake.emit('tracker-status-changed', statusFixture({ running: false }));
    await settle();
    el('tab-tracker').focus();
    running = true;
    fake.emit('tracker-status-changed', statusFixture({ running: true }));
    await settle();
    expect(queryTestId(container!, 'stop-button')).not.toBeNull();
    expect(focused()).toBe('tab-tracker');
  });
});
