/** The main window's controller on a fake bridge and fake timers, shared by the stores' tests. */
import { afterEach, beforeEach, vi } from 'vitest';
import type { Task } from '../shared/types';
import { MainController } from '../main/controller';
import { installFakeBridge, setVisibility, type FakeBridge, type Handler } from './fakeBridge';

export const MIN = 60_000;

// Live bindings: a test reads the controller and bridge of its own mount().
export let ctl: MainController;
export let fake: FakeBridge;

export async function flush(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
}

export async function mount(overrides: Record<string, Handler> = {}): Promise<void> {
  fake = installFakeBridge(overrides);
  ctl = new MainController();
  await ctl.mount();
  await flush();
}

export const count = (name: string) => fake.callsOf(name).length;

export const task = (id: string, name: string, projectId = 'p1'): Task => ({
  id,
  name,
  project_id: projectId,
  description: `about ${name}`,
  status: 'todo',
  updated_at: null,
});

/** Fake timers, a visible page and empty storage for every test of the calling file. */
export function useMainWindow(): void {
  beforeEach(() => {
    vi.useFakeTimers();
    setVisibility('visible');
    window.localStorage.clear();
  });

  afterEach(() => {
    ctl?.unmount();
    vi.useRealTimers();
  });
}
