import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { translator } from '../shared/i18n';
import { useController, useStore } from '../shared/store';
import { IconDots } from '../shared/ui/icons';
import { HORIZONTAL, indexAfterKey } from '../shared/ui/keys';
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
      <Announcer />
      {state.aboutOpen && <AboutBox />}
    </MainContext.Provider>
  );
}

const TABS = [
  { id: 'main', domId: 'tab-tracker' },
  { id: 'settings', domId: 'tab-settings' },
] as const;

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
      tabIndex={state.tab === id ? 0 : -1}
      data-testid={testId}
      onClick={() => ctl.menu.setTab(id)}
    >
      {label}
    </button>
  );
  // Tabs follow the arrow keys and are chosen as the focus moves; Tab leaves the tab list.
  const onTabKey = (e: KeyboardEvent) => {
    const at = TABS.findIndex((x) => x.id === state.tab);
    const next = indexAfterKey(e.key, at, TABS.length, HORIZONTAL);
    if (next === null) return;
    e.preventDefault();
    ctl.menu.setTab(TABS[next].id);
    document.getElementById(TABS[next].domId)?.focus();
  };
  return (
    <header class="topbar">
      <div class="tabs" role="tablist" onKeyDown={onTabKey}>
        {tab('main', 'tab-tracker', 'tab-tracker', t('tabTracker'))}
        {tab('settings', 'tab-settings', 'tab-settings', t('tabSettings'))}
      </div>
      <div class="menu-anchor">
        <button
          type="button"
          ref={menuButton}
          id="menu-button"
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

/** The toasts whose news the announcer already gives: their region stays quiet for them. */
const ANNOUNCED_KEYS: ReadonlySet<string> = new Set(['trackingStarted', 'trackingStopped']);

/** Says to screen readers when the timer starts or stops, from the page or from the tray. */
function Announcer() {
  const { state, t } = useMain();
  const running = state.ready ? !!state.status?.running : null;
  const before = useRef(running);
  const [text, setText] = useState('');
  useEffect(() => {
    if (before.current !== null && running !== null && running !== before.current)
      setText(t(running ? 'trackingStarted' : 'trackingStopped'));
    before.current = running;
  }, [running]);
  return (
    <div class="sr-only" role="status" aria-live="polite" data-testid="announcer">
      {text}
    </div>
  );
}

function ToastView() {
  const { state, t } = useMain();
  const toast = state.toast;
  const quiet = !!toast?.key && ANNOUNCED_KEYS.has(toast.key);
  return (
    <div class="toast-region" aria-live={quiet ? 'off' : 'polite'}>
      {toast && (
        <div
          key={toast.id}
          class={toast.kind === 'ok' ? 'toast toast--ok' : 'toast toast--err'}
          role={quiet ? undefined : toast.kind === 'err' ? 'alert' : 'status'}
          data-testid="toast"
          data-kind={toast.kind}
        >
          {toast.key ? t(toast.key) : toast.text}
        </div>
      )}
    </div>
  );
}
