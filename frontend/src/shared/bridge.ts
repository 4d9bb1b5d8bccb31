/**
 * The page's only way out: the object the desktop shell injects as
 * `window.quorvin` before any page script runs.
 *
 * Every member the pages use (the shell implements exactly these):
 *
 *   window.quorvin.invoke(name: string, args?: object): Promise<unknown>
 *       Runs the named command with its JSON arguments. Resolves with the
 *       command's JSON answer; rejects with the error text (a string).
 *   window.quorvin.listen(event: string, cb: (payload: unknown) => void): void
 *       Subscribes to an event sent by the program ("tracker-status-changed"
 *       to the main window, "update-offer" to the update window).
 *   window.quorvin.window.innerSize(): Promise<{ width: number; height: number }>
 *       Inner size of the calling page's window, in logical pixels.
 *   window.quorvin.window.setSize(width: number, height: number): Promise<void>
 *       Resizes the calling page's window (logical pixels).
 *   window.quorvin.window.setMinSize(width: number, height: number): Promise<void>
 *       Sets the minimum size of the calling page's window (logical pixels).
 *   window.quorvin.openExternal(url: string): Promise<void>
 *       Opens an http(s) address in the user's default browser.
 *
 * The window members and openExternal may also return synchronously; a
 * rejection or a throw is treated as a failure and only logged.
 * Window visibility and focus come from the DOM (visibilitychange, focus).
 */

export interface WindowSize {
  width: number;
  height: number;
}

export interface QuorvinWindowApi {
  innerSize(): Promise<WindowSize> | WindowSize;
  setSize(width: number, height: number): Promise<void> | void;
  setMinSize(width: number, height: number): Promise<void> | void;
}

export interface QuorvinBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): void;
  window?: QuorvinWindowApi;
  openExternal?(url: string): Promise<void> | void;
}

declare global {
  interface Window {
    quorvin?: QuorvinBridge;
  }
}

export const BRIDGE_MISSING = 'desktop bridge unavailable (window.quorvin is missing)';

function bridge(): QuorvinBridge {
  const b = typeof window !== 'undefined' ? window.quorvin : undefined;
  if (!b) throw new Error(BRIDGE_MISSING);
  return b;
}

/** Bridge rejections carry the error text; keep it a plain string. */
function asErrorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export async function invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  try {
    return (await b.invoke(name, args ?? {})) as T;
  } catch (e) {
    throw asErrorText(e);
  }
}

/**
 * The shell's listen() has no way to unsubscribe, so each event gets one
 * bridge subscription that fans out to the handlers currently registered.
 */
const handlers = new Map<string, Set<(payload: unknown) => void>>();

export function listen(event: string, cb: (payload: unknown) => void): () => void {
  let set = handlers.get(event);
  if (!set) {
    const fresh = new Set<(payload: unknown) => void>();
    handlers.set(event, fresh);
    set = fresh;
    bridge().listen(event, (payload) => {
      for (const h of [...fresh]) h(payload);
    });
  }
  set.add(cb);
  return () => {
    set.delete(cb);
  };
}

function windowApi(): QuorvinWindowApi {
  const w = bridge().window;
  if (!w) throw new Error('window facilities unavailable');
  return w;
}

export async function innerSize(): Promise<WindowSize> {
  return await windowApi().innerSize();
}

export async function setWindowSize(width: number, height: number): Promise<void> {
  await windowApi().setSize(width, height);
}

export async function setWindowMinSize(width: number, height: number): Promise<void> {
  await windowApi().setMinSize(width, height);
}

export async function openExternal(url: string): Promise<void> {
  const open = bridge().openExternal;
  if (!open) throw new Error('link opening unavailable');
  await open.call(window.quorvin, url);
}

/** Test hook: forget the fan-out subscriptions between fake bridges. */
export function resetBridgeSubscriptions(): void {
  handlers.clear();
}
