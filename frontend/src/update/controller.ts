import { listen, setWindowSize } from '../shared/bridge';
import { commands } from '../shared/commands';
import { normaliseLanguage, type Language } from '../shared/i18n';
import { errorMessage, errorText, logError, logInfo } from '../shared/log';
import { Store } from '../shared/store';
import { clampHeight, HIDDEN_OFFER, installErrorKey, offerFromCheck, UPDATE_WIDTH, type OfferState } from './offer';

export interface UpdateState {
  offer: OfferState;
  loading: boolean;
  language: Language;
  /** Bumped whenever the content changed in a way that calls for a new window height. */
  resizeTick: number;
}

const BUSY_PHASES = new Set(['downloading', 'starting']);

export class UpdateController extends Store<UpdateState> {
  private cleanups: Array<() => void> = [];

  constructor() {
    super({ offer: HIDDEN_OFFER, loading: true, language: 'fr', resizeTick: 0 });
  }

  private requestResize(): void {
    this.set({ resizeTick: this.state.resizeTick + 1 });
  }

  private setOffer(offer: OfferState): void {
    this.set({ offer });
  }

  async mount(): Promise<void> {
    // A hidden window has no viewport to measure against; it is fitted when it comes up.
    const onVisibility = () => {
      if (document.visibilityState === 'visible') this.requestResize();
    };
    document.addEventListener('visibilitychange', onVisibility);
    this.cleanups.push(
      () => document.removeEventListener('visibilitychange', onVisibility),
      listen('update-offer', (payload) => {
        this.set({ offer: offerFromCheck(payload), loading: false });
        this.requestResize();
      }),
    );
    try {
      const settings = await commands.getSettings();
      this.set({ language: normaliseLanguage(settings.language) });
    } catch (e) {
      logInfo(`update.window language: ${errorText(e)}`);
    }
    try {
      const pending = await commands.pendingUpdate();
      // Never reset an install that an early offer event already started.
      if (pending !== null && pending !== undefined && !BUSY_PHASES.has(this.state.offer.phase)) {
        this.setOffer(offerFromCheck(pending));
      }
    } catch (e) {
      logInfo(`update.window pending: ${errorText(e)}`);
      if (!BUSY_PHASES.has(this.state.offer.phase)) this.setOffer(HIDDEN_OFFER);
    }
    this.set({ loading: false });
    this.requestResize();
  }

  unmount(): void {
    for (const fn of this.cleanups.splice(0)) fn();
  }

  async resizeTo(contentHeight: number): Promise<void> {
    try {
      await setWindowSize(UPDATE_WIDTH, clampHeight(contentHeight));
    } catch (e) {
      logInfo(`update.window resize: ${errorText(e)}`);
    }
  }

  async install(): Promise<void> {
    const offer = this.state.offer;
    if (offer.phase !== 'available' || !offer.downloadUrl || !offer.sha256) return;
    this.setOffer({ ...offer, phase: 'downloading', errorKey: null });
    this.requestResize();
    try {
      const path = await commands.downloadUpdate(offer.downloadUrl, offer.sha256, offer.size);
      this.setOffer({ ...this.state.offer, phase: 'starting' });
      this.requestResize();
      await commands.installUpdate(path);
    } catch (e) {
      this.setOffer({ ...this.state.offer, phase: 'failed', errorKey: installErrorKey(errorMessage(e)) });
      logError(`update.install: ${errorText(e)}`);
      this.requestResize();
    }
  }

  async dismiss(): Promise<void> {
    try {
      await commands.dismissUpdate();
    } catch (e) {
      logInfo(`update.dismiss: ${errorText(e)}`);
    }
  }

  async skip(): Promise<void> {
    const version = this.state.offer.newVersion;
    if (!version) return this.dismiss();
    try {
      await commands.skipUpdate(version);
    } catch (e) {
      logInfo(`update.skip: ${errorText(e)}`);
      await this.dismiss();
    }
  }

  /** Escape closes the window, except mid-download where the answer would be lost. */
  escape(): void {
    if (this.state.offer.phase !== 'downloading') void this.dismiss();
  }
}
