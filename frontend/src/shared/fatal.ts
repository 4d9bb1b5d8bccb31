/**
 * Last-resort reporting for both pages: a full-window overlay built with
 * plain DOM calls (it must work when the component tree itself is broken),
 * and the start-up sequence that decides when to show it.
 */
import { errorText, logError, logInfo } from './log';

export const FATAL_ID = 'boot-fatal';
export const FATAL_HEADING = 'Quorvin Desktop — interface failed to start';
export const FATAL_FOOTER =
  'The tracker itself keeps running in the system tray. This report was also written to ~/.local/share/logs/frontend.log, next to startup.log.';

function el<K extends keyof HTMLElementTagNameMap>(tag: K, text: string, css: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.textContent = text;
  node.style.cssText = css;
  return node;
}

/** Shows the overlay once; later calls keep the first report on screen. */
export function showBootFatal(message: string, detail?: string): void {
  if (document.getElementById(FATAL_ID)) return;
  const root = document.createElement('div');
  root.id = FATAL_ID;
  root.setAttribute('role', 'alert');
  root.setAttribute('data-testid', 'boot-fatal');
  root.style.cssText =
    'position:fixed;inset:0;z-index:2147483647;overflow:auto;padding:24px;box-sizing:border-box;' +
    'background:#1a1216;color:#f6e9ec;font:14px/1.5 system-ui,"Cantarell","Noto Sans",sans-serif;';
  root.append(
    el('h1', FATAL_HEADING, 'margin:0 0 12px;font-size:17px;color:#ff9aa8;'),
    el('p', message, 'margin:0 0 12px;font-weight:600;'),
  );
  if (detail) {
    root.append(
      el(
        'pre',
        detail,
        'margin:0 0 12px;padding:10px;white-space:pre-wrap;overflow-wrap:anywhere;' +
          'background:#2a1d22;border-radius:6px;font:12px/1.45 ui-monospace,"DejaVu Sans Mono",monospace;',
      ),
    );
  }
  root.append(el('p', FATAL_FOOTER, 'margin:0;color:#c9b4ba;font-size:12px;'));
  (document.body ?? document.documentElement).append(root);
}

export function installGlobalHandlers(): void {
  window.addEventListener('error', (ev: ErrorEvent) => {
    const text = errorText(ev.error ?? ev.message);
    logError(`window.onerror: ${text}`);
    showBootFatal('An unhandled error stopped the interface.', text);
  });
  window.addEventListener('unhandledrejection', (ev: PromiseRejectionEvent) => {
    const text = errorText(ev.reason);
    logError(`unhandledrejection: ${text}`);
    showBootFatal('A background request failed and was never handled.', text);
  });
}

export interface BootOptions {
  /** Id of the mount element and the page file that should carry it. */
  rootId: string;
  pageFile: string;
  mount(root: HTMLElement): void;
  mountedLog: string;
  mountFailedLog: string;
  mountFailedMessage: string;
  /** Delay after which an empty mount element counts as a silent failure. */
  watchdogMs?: number;
}

export const WATCHDOG_HINT =
  'This usually means the frontend bundle was built for the wrong target (server instead of browser). Rebuild the agent frontend and reinstall.';

export function bootPage(opts: BootOptions): void {
  installGlobalHandlers();
  const root = document.getElementById(opts.rootId);
  if (!root) {
    logError(`boot: missing #${opts.rootId} root in ${opts.pageFile}`);
    showBootFatal(
      'The page shipped without its mount point.',
      `${opts.pageFile} has no element with id "${opts.rootId}".`,
    );
    return;
  }
  try {
    opts.mount(root);
    logInfo(opts.mountedLog);
  } catch (e) {
    const text = errorText(e);
    logError(`${opts.mountFailedLog}: ${text}`);
    showBootFatal(opts.mountFailedMessage, text);
    return;
  }
  const delay = opts.watchdogMs;
  if (delay === undefined) return;
  setTimeout(() => {
    if (root.firstChild || document.getElementById(FATAL_ID)) return;
    const detail = `root #${opts.rootId} still empty after ${delay}ms`;
    logError(`boot.watchdog: ${detail}`);
    showBootFatal('The interface mounted without rendering anything.', `${detail}\n\n${WATCHDOG_HINT}`);
  }, delay);
}
