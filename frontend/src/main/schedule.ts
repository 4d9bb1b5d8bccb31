/** Delays of the main window's timers, in milliseconds. */

export const STATUS_RUNNING_MS = 1_000;
export const STATUS_STOPPED_MS = 5_000;
export const TODAY_RUNNING_MS = 60_000;
export const TODAY_STOPPED_MS = 5 * 60_000;
export const TODAY_CAP_MS = 15 * 60_000;
export const LIST_RETRY_BASE_MS = 30_000;
export const LIST_RETRY_CAP_MS = 300_000;
const MAX_DOUBLINGS = 10;

const clampDoublings = (n: number) => Math.min(Math.max(Math.floor(n), 0), MAX_DOUBLINGS);

export function statusDelay(running: boolean): number {
  return running ? STATUS_RUNNING_MS : STATUS_STOPPED_MS;
}

/**
 * Today's total changes slowly and costs a server round trip: back off on
 * failures, and stay at the cap while the agent knows it is offline.
 */
export function todayDelay(running: boolean, syncState: string | undefined, failures: number): number {
  if (syncState === 'offline') return TODAY_CAP_MS;
  const base = running ? TODAY_RUNNING_MS : TODAY_STOPPED_MS;
  return Math.min(base * 2 ** clampDoublings(failures), Math.max(base, TODAY_CAP_MS));
}

export function listRetryDelay(retries: number): number {
  return Math.min(LIST_RETRY_BASE_MS * 2 ** clampDoublings(retries), LIST_RETRY_CAP_MS);
}
