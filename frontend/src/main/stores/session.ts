import { commands } from '../../shared/commands';
import { normaliseLanguage, translate, type Language, type TextKey } from '../../shared/i18n';
import { Store } from '../../shared/store';
import type { AgentSettings } from '../../shared/types';
import type { Selection } from '../selection';

export interface SessionState {
  settings: AgentSettings | null;
  language: Language;
  hasToken: boolean;
  bootError: string | null;
  ready: boolean;
}

export function isConfigured(s: Pick<SessionState, 'settings' | 'hasToken'>): boolean {
  return !!s.settings?.workspace_id && s.hasToken;
}

/** The program's settings as the window knows them, the pairing, and whether start-up went through. */
export class SessionStore extends Store<SessionState> {
  constructor() {
    super({ settings: null, language: 'fr', hasToken: false, bootError: null, ready: false });
  }

  /** Reads the settings and the pairing; throws when the program cannot be reached. */
  async load(): Promise<AgentSettings> {
    const settings = await commands.getSettings();
    this.set({ settings, language: normaliseLanguage(settings.language) });
    this.set({ hasToken: await commands.hasToken() });
    return settings;
  }

  failed(error: string): void {
    this.set({ bootError: error });
  }

  markReady(): void {
    this.set({ ready: true });
  }

  configured(): boolean {
    return isConfigured(this.state);
  }

  /** True once the page is up and paired: the lists can be loaded. */
  usable(): boolean {
    return this.state.ready && isConfigured(this.state);
  }

  t(key: TextKey): string {
    return translate(this.state.language, key);
  }

  setLanguage(language: Language): void {
    this.set({ language });
  }

  setSettings(settings: AgentSettings): void {
    this.set({ settings });
  }

  setHasToken(hasToken: boolean): void {
    this.set({ hasToken });
  }

  /** Keeps the copy in step with the assignment the program now holds. */
  assignmentSaved(selection: Selection): void {
    const settings = this.state.settings;
    if (!settings) return;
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
}
