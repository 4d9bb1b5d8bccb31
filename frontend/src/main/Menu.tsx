import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { DASH } from '../shared/format';
import { indexAfterKey, VERTICAL } from '../shared/ui/keys';
import './Menu.css';
import { useMain } from './context';

/** Focus the first control on open and give it back to the opener (else the menu button) on close. */
function useFocusOnOpen(first: RefObject<HTMLElement>, returnTo?: RefObject<HTMLElement>) {
  useEffect(() => {
    const opener = returnTo?.current ?? (document.activeElement as HTMLElement | null);
    first.current?.focus();
    return () => {
      const back = opener && opener.isConnected ? opener : document.getElementById('menu-button');
      back?.focus();
    };
  }, []);
}

function accountScope(org: string | null, ws: string | null): string {
  const parts: string[] = [];
  for (const p of [org, ws]) {
    const v = (p ?? '').trim();
    if (v && !parts.includes(v)) parts.push(v);
  }
  return parts.join(' · ');
}

export function AccountMenu({ returnFocus }: { returnFocus: RefObject<HTMLButtonElement> }) {
  const { ctl, state, t } = useMain();
  const first = useRef<HTMLButtonElement>(null);
  useFocusOnOpen(first, returnFocus);
  const account = state.account;
  const known = !!(account?.name || account?.email);
  const scope = accountScope(account?.organization ?? null, account?.workspace ?? null);
  const running = !!state.status?.running;

  const onKeyDown = (e: KeyboardEvent) => {
    // Tab leaves the menu: it closes and the focus goes back to its button.
    if (e.key === 'Tab') {
      e.preventDefault();
      ctl.menu.close();
      return;
    }
    const items = Array.from((e.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role="menuitem"]'));
    const next = indexAfterKey(e.key, items.indexOf(document.activeElement as HTMLElement), items.length, VERTICAL);
    if (next === null) return;
    items[next]?.focus();
    e.preventDefault();
  };

  return (
    <>
      <div class="backdrop backdrop--clear" data-testid="menu-backdrop" onClick={() => ctl.menu.close()} />
      <div class="menu" role="menu" aria-label={t('menuLabel')} data-testid="menu" onKeyDown={onKeyDown}>
        <div class="menu-account">
          <div class="menu-label">{t('signedInAs')}</div>
          {known ? (
            <>
              {account?.name && <div class="menu-name">{account.name}</div>}
              {account?.email && (
                <div class="menu-email" title={account.email}>
                  {account.email}
                </div>
              )}
              {scope && <div class="menu-scope">{scope}</div>}
            </>
          ) : (
            <div class="menu-muted">{t('accountNotLoaded')}</div>
          )}
        </div>
        <div class="menu-sep" role="separator" />
        {/* The tray's items live here too, so that a desktop without a tray loses nothing. */}
        {running ? (
          <button type="button" role="menuitem" tabIndex={-1} ref={first} data-testid="menu-stop" onClick={() => void ctl.menu.stopTracking()}>
            {t('stopTracking')}
          </button>
        ) : (
          <button type="button" role="menuitem" tabIndex={-1} ref={first} data-testid="menu-start" onClick={() => void ctl.menu.startTracking()}>
            {t('startTracking')}
          </button>
        )}
        <div class="menu-sep" role="separator" />
        <button type="button" role="menuitem" tabIndex={-1} data-testid="menu-open-dashboard" onClick={() => void ctl.menu.openDashboard()}>
          {t('openDashboard')}
        </button>
        <button type="button" role="menuitem" tabIndex={-1} data-testid="menu-refresh" onClick={() => void ctl.menu.refreshData()}>
          {t('refreshData')}
        </button>
        <button type="button" role="menuitem" tabIndex={-1} data-testid="menu-about" onClick={() => ctl.menu.openAbout()}>
          {t('about')}
        </button>
        <div class="menu-sep" role="separator" />
        <button type="button" role="menuitem" tabIndex={-1} data-testid="menu-quit" onClick={() => void ctl.menu.quit()}>
          {t('quitApp')}
        </button>
      </div>
    </>
  );
}

export function AboutBox() {
  const { ctl, state, t } = useMain();
  const close = useRef<HTMLButtonElement>(null);
  useFocusOnOpen(close);
  const url = ctl.menu.dashboardAddress();

  // Keep Tab inside the dialog while it is open.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Tab') return;
    const box = e.currentTarget as HTMLElement;
    const focusables = Array.from(box.querySelectorAll<HTMLElement>('button, a[href]'));
    if (focusables.length === 0) return;
    const firstEl = focusables[0];
    const lastEl = focusables[focusables.length - 1];
    if (e.shiftKey && document.activeElement === firstEl) {
      lastEl.focus();
      e.preventDefault();
    } else if (!e.shiftKey && document.activeElement === lastEl) {
      firstEl.focus();
      e.preventDefault();
    }
  };

  return (
    <>
      <div class="backdrop" data-testid="about-backdrop" onClick={() => ctl.menu.closeAbout()} />
      <div
        class="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="about-title"
        data-testid="about-dialog"
        onKeyDown={onKeyDown}
      >
        <h2 id="about-title" class="dialog-title">
          {t('aboutTitle')}
        </h2>
        <p class="muted">{t('aboutTagline')}</p>
        <dl class="kv">
          <dt>{t('aboutVersion')}</dt>
          <dd data-testid="about-version">{state.appInfo?.version || DASH}</dd>
          <dt>{t('aboutPlatform')}</dt>
          <dd data-testid="about-platform">{state.appInfo?.platform || DASH}</dd>
        </dl>
        {url && (
          <p>
            <a
              href={url}
              class="link"
              data-testid="about-dashboard-link"
              onClick={(e) => {
                e.preventDefault();
                void ctl.menu.openDashboard();
              }}
            >
              {url}
            </a>
          </p>
        )}
        <div class="dialog-actions">
          <button type="button" class="btn btn--secondary" ref={close} data-testid="about-close" onClick={() => ctl.menu.closeAbout()}>
            {t('close')}
          </button>
        </div>
      </div>
    </>
  );
}
