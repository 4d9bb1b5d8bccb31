/**
 * Where a key moves the focus in a row or column of `count` items from `at` (-1: none has it):
 * the two arrows of its direction step round, Home and End go to the ends; null for other keys.
 */
export function indexAfterKey(
  key: string,
  at: number,
  count: number,
  arrows: readonly [back: string, forward: string],
): number | null {
  if (count === 0) return null;
  if (key === arrows[1]) return (at + 1) % count;
  if (key === arrows[0]) return at < 0 ? count - 1 : (at + count - 1) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

export const HORIZONTAL = ['ArrowLeft', 'ArrowRight'] as const;
export const VERTICAL = ['ArrowUp', 'ArrowDown'] as const;
