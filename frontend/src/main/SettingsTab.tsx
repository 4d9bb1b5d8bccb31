import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { commands } from '../shared/commands';
import { LANGUAGES, type Language, type TextKey } from '../shared/i18n';
import { errorMessage } from '../shared/log';
import { FlagFR, FlagJP, FlagKR, FlagUK } from '../shared/ui/icons';
import './SettingsTab.css';
import './fields.css';
import { useMain } from './context';
import {
  buildSettingsUpdate,
  initialSettingsForm,
  normaliseAutostart,
  type AutostartView,
  type SettingsForm,
} from './settingsForm';

const FLAGS: Record<Language, () => JSX.Element> = { fr: FlagFR, en: FlagUK, ko: FlagKR, ja: FlagJP };

const CODE_PLACEHOLDER = '{\n  "apiBaseUrl": "https://…/api",\n  "workspaceId": "…",\n  "token": "…"\n}';

const AUTOSTART_HINT: Record<AutostartView, TextKey> = {
  on: 'autostartHint',
  off: 'autostartHint',
  disabled_in_windows: 'autostartDisabledInWindows',
  unsupported: 'autostartUnsupported',
  unknown: 'autostartReadError',
};

function Fieldset({ legend, children, testId }: { legend: string; children: ComponentChildren; testId?: string }) {
  return (
    <fieldset class="fieldset" data-testid={testId}>
      <legend>{legend}</legend>
      {children}
    </fieldset>
  );
}

export function SettingsTab() {
  const { ctl, state, t } = useMain();
  // Built from the stored settings each time the tab opens; typed values are not kept.
  const [form, setForm] = useState<SettingsForm>(() => initialSettingsForm(state.settings));
  const [code, setCode] = useState('');
  const [busyWith, setBusyWith] = useState<'import' | 'save' | 'clear' | null>(null);
  const busy = busyWith !== null;
  const [autostart, setAutostart] = useState<AutostartView | null>(null);
  const [autostartBusy, setAutostartBusy] = useState(false);

  const field = (key: keyof SettingsForm) => ({
    value: form[key],
    onInput: (e: Event) => {
      const value = (e.currentTarget as HTMLInputElement).value;
      setForm((f) => ({ ...f, [key]: value }));
    },
  });

  const readAutostart = async () => {
    try {
      setAutostart(normaliseAutostart(await commands.getAutostart()));
    } catch {
      setAutostart('unknown');
    }
  };

  useEffect(() => {
    void readAutostart();
  }, []);

  const patchSettings = (patch: Partial<NonNullable<typeof state.settings>>) => {
    const current = ctl.get().settings;
    if (current) ctl.setSettings({ ...current, ...patch });
  };

  const chooseLanguage = async (language: Language) => {
    ctl.setLanguage(language);
    try {
      await commands.setLanguage(language);
      patchSettings({ language });
    } catch (e) {
      ctl.toasts.err(errorMessage(e));
    }
  };

  /** One save, import or clear at a time; any failure stops the sequence and is toasted. */
  const runBusy = async (kind: NonNullable<typeof busyWith>, steps: () => Promise<void>) => {
    setBusyWith(kind);
    try {
      await steps();
    } catch (e) {
      ctl.toasts.err(errorMessage(e));
    } finally {
      setBusyWith(null);
    }
  };

  const importCode = () =>
    runBusy('import', async () => {
      await commands.importConnectionCode(code);
      setCode('');
      const fresh = await commands.getSettings();
      ctl.setSettings(fresh);
      setForm((f) => ({ ...f, api_base_url: fresh.api_base_url ?? '', workspace_id: fresh.workspace_id ?? '' }));
      ctl.setHasToken(await commands.hasToken());
      ctl.toasts.okKey('connectionImported');
    });

  const save = () =>
    runBusy('save', async () => {
      await commands.saveSettings(buildSettingsUpdate(form));
      ctl.setSettings(await commands.getSettings());
      const token = form.token.trim();
      if (token) {
        await commands.setToken(token);
        ctl.setHasToken(true);
        setForm((f) => ({ ...f, token: '' }));
      }
      ctl.toasts.okKey('settingsSaved');
    });

  const clearToken = () =>
    runBusy('clear', async () => {
      await commands.clearToken();
      ctl.setHasToken(false);
      ctl.toasts.okKey('settingsSaved');
    });

  const changeAutostart = async (enabled: boolean) => {
    setAutostartBusy(true);
    try {
      const next = normaliseAutostart(await commands.setAutostart(enabled));
      setAutostart(next);
      patchSettings({ autostart: next === 'on' });
      ctl.toasts.okKey(next === 'on' ? 'autostartEnabled' : 'autostartDisabled');
    } catch (e) {
      ctl.toasts.errKey(errorMessage(e).includes('autostart.unsupported') ? 'autostartUnsupported' : 'autostartError');
      await readAutostart();
    } finally {
      setAutostartBusy(false);
    }
  };

  return (
    <form
      class="settings"
      data-testid="settings-tab"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy) void save();
      }}
    >
      <h1 class="page-title">{t('settingsTitle')}</h1>

      <Fieldset legend={t('language')}>
        <div class="lang-row">
          {LANGUAGES.map(({ code: lang, nameKey }) => {
            const Flag = FLAGS[lang];
            const on = state.language === lang;
            return (
              <button
                key={lang}
                type="button"
                lang={lang}
                class={on ? 'lang lang--on' : 'lang'}
                aria-pressed={on}
                data-testid={`lang-${lang}`}
                onClick={() => void chooseLanguage(lang)}
              >
                <Flag />
                <span>{t(nameKey)}</span>
              </button>
            );
          })}
        </div>
        <p class="hint">{t('languageHint')}</p>
      </Fieldset>

      <Fieldset legend={t('connectionCode')}>
        <textarea
          rows={6}
          spellcheck={false}
          value={code}
          placeholder={CODE_PLACEHOLDER}
          aria-label={t('connectionCode')}
          class="code-input"
          data-testid="connection-code"
          onInput={(e) => setCode((e.currentTarget as HTMLTextAreaElement).value)}
        />
        <p class="hint">{t('connectionCodeHint')}</p>
        <button
          type="button"
          class="btn btn--secondary"
          disabled={busy || code.trim() === ''}
          data-testid="import-code"
          onClick={() => void importCode()}
        >
          {busyWith === 'import' ? t('importing') : t('importCode')}
        </button>
      </Fieldset>

      <Fieldset legend={t('apiConnection')}>
        <label class="field">
          <span class="field-label">{t('apiBaseUrl')}</span>
          <input type="url" placeholder={t('apiBaseUrlPlaceholder')} data-testid="api-base-url" {...field('api_base_url')} />
          <span class="hint">{t('apiBaseUrlHint')}</span>
        </label>
        <label class="field">
          <span class="field-label">{t('workspaceId')}</span>
          <input type="text" placeholder={t('workspaceIdPlaceholder')} data-testid="workspace-id" {...field('workspace_id')} />
        </label>
        <label class="field">
          <span class="field-label">{t('defaultProjectId')}</span>
          <input
            type="text"
            placeholder={t('defaultProjectPlaceholder')}
            data-testid="default-project-id"
            {...field('default_project_id')}
          />
        </label>
        <label class="field">
          <span class="field-label">{t('bearerToken')}</span>
          <input
            type="password"
            autocomplete="off"
            placeholder={state.hasToken ? t('tokenPlaceholderSet') : t('tokenPlaceholderEmpty')}
            data-testid="token-input"
            {...field('token')}
          />
        </label>
        <div class="token-status" data-testid="token-status">
          <span class="field-label">{t('tokenStatus')}</span>
          <span class={state.hasToken ? 'ok-text' : 'warn-text'}>
            {state.hasToken ? t('tokenStatusStored') : t('tokenStatusMissing')}
          </span>
        </div>
        {state.hasToken && (
          <button type="button" class="link-btn" disabled={busy} data-testid="clear-token" onClick={() => void clearToken()}>
            {t('clearToken')}
          </button>
        )}
      </Fieldset>

      <Fieldset legend={t('capture')}>
        <label class="field">
          <span class="field-label">{t('idleThreshold')}</span>
          <input type="number" min={60} step={30} data-testid="idle-threshold" {...field('idle_threshold_seconds')} />
          <span class="hint">{t('idleThresholdHint')}</span>
        </label>
        <label class="field">
          <span class="field-label">{t('captureInterval')}</span>
          <input type="number" min={2} max={600} data-testid="capture-interval" {...field('capture_interval_seconds')} />
          <span class="hint">{t('captureIntervalHint')}</span>
        </label>
        <label class="field">
          <span class="field-label">{t('syncInterval')}</span>
          <input type="number" min={10} max={3600} data-testid="sync-interval" {...field('sync_interval_seconds')} />
          <span class="hint">{t('syncIntervalHint')}</span>
        </label>
      </Fieldset>

      <Fieldset legend={t('startup')}>
        <label class="check-field">
          <input
            type="checkbox"
            checked={autostart === 'on'}
            disabled={autostartBusy || autostart === null || autostart === 'unsupported'}
            data-testid="autostart-checkbox"
            onChange={(e) => void changeAutostart((e.currentTarget as HTMLInputElement).checked)}
          />
          <span>{t('autostart')}</span>
        </label>
        <p class="hint" data-testid="autostart-hint">
          {t(autostart ? AUTOSTART_HINT[autostart] : 'autostartHint')}
        </p>
        {state.status?.capture_unavailable?.includes('window') && (
          <p class="hint" data-testid="capture-window-hint">
            {t('captureWindowHint')}
          </p>
        )}
      </Fieldset>

      <button type="submit" class="btn btn--primary btn--block" disabled={busy} data-testid="save-settings">
        {busyWith === 'save' ? t('saving') : t('saveSettings')}
      </button>
    </form>
  );
}
