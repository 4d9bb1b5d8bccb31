import { useMemo, useRef } from 'preact/hooks';
import { translator } from '../shared/i18n';
import { useController, useStore } from '../shared/store';
import { IconDots } from '../shared/ui/icons';
import './App.css';
import { AboutBox, AccountMenu } from './Menu';
import { SettingsTab } from './SettingsTab';
import { TasksPanel } from './TasksPanel';
import { TrackerTab } from './TrackerTab';
import { MainContext, useMain } from './context';
import { isPanelVisible, type MainController } from './controller';

export function App({ ctl }: { ctl: MainController }) {
  const state = useStore(ctl);
  const t = useMemo(() => translator(state.language), [state.language]);

  useController(ctl);

  const wide = isPanelVisible(state);
  return (
    <MainContext.Provider value={{ ctl, state, t }}>
      <div class={wide ? 'shell shell--wide' : 'shell'}>
        <div class="main-col">
          <Header />
          <main
            class="content"
            id="tab-content"
            role="tabpanel"
            aria-labelledby={state.tab === 'main' ? 'tab-tracker' : 'tab-settings'}
          >
            {state.tab === 'main' ? <TrackerTab /> : <SettingsTab />}
          </main>
        </div>
        {wide && <TasksPanel />}
      </div>
      <ToastView />
      {state.aboutOpen && <AboutBox />}
    </MainContext.Provider>
  );
}

function Header() {
  const { ctl, state, t } = useMain();
  const menuButton = useRef<HTMLButtonElement>(null);
  const tab = (id: 'main' | 'settings', domId: string, testId: string, label: string) => (
    <button
      type="button"
      role="tab"
      id={domId}
      class={state.tab === id ? 'tab tab--active' : 'tab'}
      aria-selected={state.tab === id}
      aria-controls="tab-content"
      data-testid={testId}
      onClick={() => ctl.menu.setTab(id)}
    >
      {label}
    </button>
  );
  return (
    <header class="topbar">
      <div class="tabs" role="tablist">
        {tab('main', 'tab-tracker', 'tab-tracker', t('tabTracker'))}
        {tab('settings', 'tab-settings', 'tab-settings', t('tabSettings'))}
      </div>
      <div class="menu-anchor">
        <button
          type="button"
          ref={menuButton}
          class="icon-btn"
          aria-label={t('menuLabel')}
          title={t('menuLabel')}
          aria-haspopup="menu"
          aria-expanded={state.menuOpen}
          data-testid="menu-button"
          onClick={() => ctl.menu.toggle()}
        >
          <IconDots />
        </button>
        {state.menuOpen && <AccountMenu returnFocus={menuButton} />}
      </div>
    </header>
  );
}

function ToastView() {
  const { state, t } = useMain();
  const toast = state.toast;
  return (
    <div class="toast-region" aria-live="polite">
      {toast && (
        <div
          key={toast.id}
          class={toast.kind === 'ok' ? 'toast toast--ok' : 'toast toast--err'}
          role={toast.kind === 'err' ? 'alert' : 'status'}
          data-testid="toast"
          data-kind={toast.kind}
        >
          {toast.key ? t(toast.key) : toast.text}
        </div>
      )}
    </div>
  );
}
