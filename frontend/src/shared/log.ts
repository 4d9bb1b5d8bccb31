import { commands, type LogLevel } from './commands';

/** Text shown to the user: command failures are plain strings already. */
export function errorMessage(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** Text written to the log: the message, then the stack when there is one. */
export function errorText(e: unknown): string {
  const message = errorMessage(e);
  const stack = e instanceof Error ? e.stack : undefined;
  return stack ? `${message}\n${stack}` : message;
}

/** Sends one line to frontend.log; logging must never become a failure itself. */
export function logFrontend(level: LogLevel, message: string): void {
  try {
    commands.logFrontend(level, message).catch(() => undefined);
  } catch {
    // bridge missing: nothing to write to
  }
}

export const logInfo = (message: string) => logFrontend('info', message);
export const logError = (message: string) => logFrontend('error', message);
