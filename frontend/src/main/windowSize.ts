import type { WindowSize } from '../shared/bridge';

export const NARROW: WindowSize = { width: 380, height: 640 };
export const WIDE: WindowSize = { width: 880, height: 700 };
export const NARROW_MIN: WindowSize = { width: 320, height: 480 };
export const WIDE_MIN: WindowSize = { width: 880, height: 480 };

export interface ResizePlan {
  minSize: WindowSize;
  /** New window size, or null to leave it. */
  size: WindowSize | null;
  /** What to remember for the closing resize. */
  saved: WindowSize | null;
}

/** Opening the panel widens a small window and remembers its size. */
export function planOpen(current: WindowSize, saved: WindowSize | null): ResizePlan {
  if (current.width < WIDE.width || current.height < WIDE.height) {
    return {
      minSize: WIDE_MIN,
      size: { width: Math.max(current.width, WIDE.width), height: Math.max(current.height, WIDE.height) },
      saved: current,
    };
  }
  return { minSize: WIDE_MIN, size: null, saved };
}

/** Closing goes back to the remembered size when it was a narrow one, else to the default. */
export function planClose(current: WindowSize, saved: WindowSize | null): ResizePlan {
  const width = !saved || saved.width >= WIDE.width ? NARROW.width : Math.max(saved.width, NARROW.width);
  const height = !saved || saved.height >= WIDE.height ? NARROW.height : Math.max(saved.height, NARROW.height);
  const same = width === current.width && height === current.height;
  return { minSize: NARROW_MIN, size: same ? null : { width, height }, saved: null };
}
