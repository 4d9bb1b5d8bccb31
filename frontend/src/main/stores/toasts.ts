import type { TextKey } from '../../shared/i18n';
import { Store } from '../../shared/store';
import type { Timer } from './hub';

/** A toast either names a text key (re-rendered in the current language) or carries a text. */
export interface Toast {
  kind: 'ok' | 'err';
  key?: TextKey;
  text?: string;
  id: number;
}

export interface ToastState {
  toast: Toast | null;
}

export const TOAST_MS = 3_000;

/** One toast at a time: a new one replaces the last and restarts its clock. */
export class ToastStore extends Store<ToastState> {
  private timer: Timer | null = null;
  private seq = 0;

  constructor() {
    super({ toast: null });
  }

  ok(text: string): void {
    this.show({ kind: 'ok', text });
  }

  err(text: string): void {
    this.show({ kind: 'err', text });
  }

  okKey(key: TextKey): void {
    this.show({ kind: 'ok', key });
  }

  errKey(key: TextKey): void {
    this.show({ kind: 'err', key });
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private show(toast: Omit<Toast, 'id'>): void {
    if (this.timer) clearTimeout(this.timer);
    this.set({ toast: { ...toast, id: ++this.seq } });
    this.timer = setTimeout(() => {
      this.timer = null;
      this.set({ toast: null });
    }, TOAST_MS);
  }
}
