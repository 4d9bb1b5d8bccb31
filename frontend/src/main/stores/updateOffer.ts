import { commands } from '../../shared/commands';
import { errorText, logInfo } from '../../shared/log';
import { Store } from '../../shared/store';
import { isUpdateAvailable, type UpdateCheck } from '../../shared/types';

export interface UpdateOfferState {
  updateCheck: UpdateCheck | null;
  updateOfferPending: boolean;
}

/** The update check at start-up, and the request for the update window until it was shown. */
export class UpdateOfferStore extends Store<UpdateOfferState> {
  private offering = false;

  constructor() {
    super({ updateCheck: null, updateOfferPending: false });
  }

  async check(): Promise<void> {
    try {
      const check = await commands.checkUpdate();
      this.set({ updateCheck: check, updateOfferPending: isUpdateAvailable(check) });
      await this.offer();
    } catch (e) {
      logInfo(`update.check failed: ${errorText(e)}`);
    }
  }

  /** Asks for the update window until the program says it was shown. */
  async offer(): Promise<void> {
    const { updateOfferPending, updateCheck } = this.state;
    if (!updateOfferPending || !updateCheck || this.offering) return;
    this.offering = true;
    try {
      if ((await commands.showUpdateWindow(updateCheck)) === true) this.set({ updateOfferPending: false });
    } catch (e) {
      logInfo(`update.offer failed: ${errorText(e)}`);
    } finally {
      this.offering = false;
    }
  }
}
