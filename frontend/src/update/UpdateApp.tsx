import { useEffect, useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { formatSize } from '../shared/format';
import { translator } from '../shared/i18n';
import { useController, useStore } from '../shared/store';
import { IconCheck, IconDownload } from '../shared/ui/icons';
import type { UpdateController } from './controller';
import { notesFor } from './offer';

export function UpdateApp({ ctl }: { ctl: UpdateController }) {
  const state = useStore(ctl);
  const t = useMemo(() => translator(state.language), [state.language]);
  const content = useRef<HTMLElement>(null);

  useController(ctl);

  // Measured after the DOM holds the new content, so the window fits it; never while hidden,
  // where the page has no width and its content measures far too tall.
  useLayoutEffect(() => {
    if (state.resizeTick === 0 || !content.current || document.visibilityState === 'hidden') return;
    void ctl.resizeTo(content.current.scrollHeight);
  }, [state.resizeTick]);

  const { offer, loading } = state;

  // Shown, the window's first button takes the focus, so that Enter or Space answers at once.
  useEffect(() => {
    const box = content.current;
    if (loading || !box || document.visibilityState === 'hidden' || box.contains(document.activeElement)) return;
    box.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, [loading, offer.newVersion, state.resizeTick]);
  const working = offer.phase === 'downloading' || offer.phase === 'starting';
  const notes = notesFor(offer, state.language);
  const size = formatSize(offer.size);

  let body;
  if (loading) {
    body = (
      <p class="muted" data-testid="update-loading">
        {t('updateChecking')}
      </p>
    );
  } else if (!offer.newVersion) {
    body = (
      <div class="update-none" data-testid="update-none">
        <span class="badge-icon tone--green" aria-hidden="true">
          <IconCheck />
        </span>
        <h1 class="update-title">{t('updateNone')}</h1>
        <div class="update-actions">
          <button type="button" class="btn btn--secondary" data-testid="update-close" onClick={() => void ctl.dismiss()}>
            {t('close')}
          </button>
        </div>
      </div>
    );
  } else {
    body = (
      <div class="update-offer" data-testid="update-offer" data-phase={offer.phase}>
        <div class="update-head">
          <span class="badge-icon badge-icon--accent" aria-hidden="true">
            <IconDownload />
          </span>
          <h1 class="update-title">{t('updateTitle')}</h1>
        </div>
        <p class="versions" data-testid="update-versions">
          <span>{offer.currentVersion}</span>
          <span class="arrow" aria-hidden="true">
            →
          </span>
          <strong>{offer.newVersion}</strong>
          {size && (
            <span class="pill" data-testid="update-size">
              {size}
            </span>
          )}
        </p>
        {notes && (
          <section class="notes" aria-labelledby="notes-title">
            <h2 id="notes-title" class="notes-title">
              {t('updateNotes')}
            </h2>
            <div class="notes-text" tabIndex={0} data-testid="update-notes">
              {notes}
            </div>
          </section>
        )}
        <p class="keeps">
          <IconCheck class="ok-text" />
          <span>{t('updateKeepsData')}</span>
        </p>
        {offer.phase === 'failed' && offer.errorKey && (
          <p class="note note--error" role="alert" data-testid="update-error">
            {t(offer.errorKey)}
          </p>
        )}
        {working && (
          <div class="progress-block" data-testid="update-progress">
            <div class="progress" role="progressbar" aria-busy="true" aria-label={t(offer.phase === 'downloading' ? 'updateDownloading' : 'updateStarting')}>
              <div class="progress-bar" />
            </div>
            <p class="muted">{offer.phase === 'downloading' ? t('updateDownloading') : t('updateStarting')}</p>
          </div>
        )}
        <div class="update-actions">
          <button
            type="button"
            class="btn btn--primary"
            disabled={working || offer.phase !== 'available'}
            data-testid="update-install"
            onClick={() => void ctl.install()}
          >
            {t('updateInstallNow')}
          </button>
          <button type="button" class="btn btn--secondary" disabled={working} data-testid="update-later" onClick={() => void ctl.dismiss()}>
            {t('updateRemindLater')}
          </button>
          <button type="button" class="btn btn--ghost" disabled={working} data-testid="update-skip" onClick={() => void ctl.skip()}>
            {t('updateSkipVersion')}
          </button>
        </div>
      </div>
    );
  }

  return (
    <main class="update-dialog" ref={content} aria-busy={loading ? 'true' : 'false'}>
      {body}
    </main>
  );
}
