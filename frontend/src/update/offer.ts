import type { TextKey } from '../shared/i18n';
import { isUpdateAvailable } from '../shared/types';

export type Phase = 'hidden' | 'available' | 'downloading' | 'starting' | 'failed';

export interface OfferState {
  phase: Phase;
  currentVersion: string;
  newVersion: string | null;
  releaseNotes: string | null;
  releaseNotesByLanguage: Record<string, string>;
  downloadUrl: string | null;
  sha256: string | null;
  size: number | null;
  errorKey: TextKey | null;
}

export const HIDDEN_OFFER: OfferState = {
  phase: 'hidden',
  currentVersion: '',
  newVersion: null,
  releaseNotes: null,
  releaseNotesByLanguage: {},
  downloadUrl: null,
  sha256: null,
  size: null,
  errorKey: null,
};

/** An update check becomes an offer only when it says what to fetch and how to verify it. */
export function offerFromCheck(check: unknown): OfferState {
  if (!check || typeof check !== 'object') return HIDDEN_OFFER;
  const c = check as Parameters<typeof isUpdateAvailable>[0];
  if (!isUpdateAvailable(c)) return HIDDEN_OFFER;
  return {
    phase: 'available',
    currentVersion: c.currentVersion ?? '',
    newVersion: c.newVersion,
    releaseNotes: c.releaseNotes ?? null,
    releaseNotesByLanguage: c.releaseNotesByLanguage ?? {},
    downloadUrl: c.downloadUrl,
    sha256: c.sha256,
    size: c.size ?? null,
    errorKey: null,
  };
}

/** Notes in the UI language when there are some, else the general notes, else none. */
export function notesFor(offer: OfferState, language: string): string | null {
  const own = offer.releaseNotesByLanguage[language];
  if (typeof own === 'string' && own.trim() !== '') return own.trim();
  const general = offer.releaseNotes?.trim();
  return general ? general : null;
}

/** Maps the program's dotted failure codes to what the user can do about them. */
export function installErrorKey(errorText: string): TextKey {
  if (errorText.includes('download.digest')) return 'updateErrorDigest';
  if (errorText.includes('install.not_appimage')) return 'updateErrorPackaged';
  if (errorText.includes('install.not_writable')) return 'updateErrorNotWritable';
  return 'updateError';
}

export const UPDATE_WIDTH = 520;
export const MIN_HEIGHT = 260;
export const MAX_HEIGHT = 640;

export function clampHeight(contentHeight: number): number {
  return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, Math.ceil(contentHeight)));
}
